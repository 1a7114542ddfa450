// Loads arbitrary bytes as an XM module and, when that succeeds, scans its duration and renders a
// little over two seconds of it (100 blocks) on the scalar mixing path and on a wider one, which must
// agree to the bit (render_paths.h), then releases the song.
#include <cstddef>
#include <cstdint>

#include "render_paths.h"

namespace {

constexpr int32_t FUZZ_PLAY_BLOCKS = 100;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint32_t sum = 0;   // picks the wider path: any byte of the input moves it
    for (size_t i = 0; i < size; i++)
        sum += data[i];
    renderOnTwoPaths(data, size, sum, FUZZ_PLAY_BLOCKS);
    return 0;
}
