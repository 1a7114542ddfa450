// Loads arbitrary bytes as an XM module and, when that succeeds, renders a little over two seconds of
// it through the block path of playback (100 blocks), then releases the song.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/byte_stream.h"
#include "playback/output.h"
#include "playback/render.h"
#include "player/duration.h"
#include "song/loader.h"

namespace {

constexpr int32_t FUZZ_PLAY_BLOCKS = 100;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    installByteStream(data, size);
    Song* song = songLoad(nullptr, nullptr);
    if (song == nullptr)
        return 0;
    // The duration scan always ends within its bounds, and leaves the song as the render needs it.
    static SongDuration duration;
    if (songScanDuration(song, &duration) &&
        (duration.rows < 0 || duration.rows > SONG_END_ROW_LIMIT || duration.frames < 0))
        __builtin_trap();
    if (renderStart(song)) {
        std::vector<int16_t> block(size_t(outputBlockFrames()) * 2);
        for (int32_t i = 0; i < FUZZ_PLAY_BLOCKS; i++)
            if (renderNextBlock(block.data()) < 0)
                __builtin_trap();  // a running render always yields a block
        renderStop();
    }
    songFree(song);
    return 0;
}
