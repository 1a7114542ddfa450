// Loads arbitrary bytes as an XM module and, when that succeeds, renders a little over two seconds of
// it through the block path of playback (100 blocks), then releases the song. The render is made
// twice, from a fresh load each time: on the scalar mixing path and on one of the wider paths this
// processor has (chosen by the input's bytes, so all of them get their share); the two must give the
// same frames to the bit: the paths are one arithmetic in different widths.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/byte_stream.h"
#include "mixer/voice.h"
#include "playback/output.h"
#include "playback/render.h"
#include "player/duration.h"
#include "song/loader.h"

namespace {

constexpr int32_t FUZZ_PLAY_BLOCKS = 100;

// The frames of FUZZ_PLAY_BLOCKS blocks of `song`, appended to `frames`; false when the render
// cannot start (out of memory is not expected here).
bool renderBlocks(Song* song, std::vector<int16_t>& frames)
{
    if (!renderStart(song))
        return false;
    std::vector<int16_t> block(size_t(outputBlockFrames()) * 2);
    for (int32_t i = 0; i < FUZZ_PLAY_BLOCKS; i++) {
        if (renderNextBlock(block.data()) < 0)
            __builtin_trap();  // a running render always yields a block
        frames.insert(frames.end(), block.begin(), block.end());
    }
    renderStop();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const MixPath widest = mixCurrentPath();
    static std::vector<int16_t> reference, frames;
    MixPath wide[MIX_PATH_COUNT];
    int32_t wideCount = 0;
    for (int32_t p = MIX_PATH_SCALAR + 1; p < MIX_PATH_COUNT; p++)
        if (mixPathAvailable(MixPath(p)))
            wide[wideCount++] = MixPath(p);
    uint32_t sum = 0;
    for (size_t i = 0; i < size; i++)
        sum += data[i];
    const MixPath paths[2] = {MIX_PATH_SCALAR, wideCount > 0 ? wide[sum % uint32_t(wideCount)] : MIX_PATH_SCALAR};
    reference.clear();
    bool referenceRendered = false;
    for (int32_t n = 0; n < (wideCount > 0 ? 2 : 1); n++) {
        const MixPath p = paths[n];
        if (!mixSetPath(p))
            __builtin_trap();   // only available paths are asked for
        installByteStream(data, size);
        Song* song = songLoad(nullptr, nullptr);
        if (song == nullptr)
            break;
        if (p == MIX_PATH_SCALAR) {
            // The duration scan always ends within its bounds, and leaves the song as the render needs it.
            static SongDuration duration;
            if (songScanDuration(song, &duration) &&
                (duration.rows < 0 || duration.rows > SONG_END_ROW_LIMIT || duration.frames < 0))
                __builtin_trap();
        }
        frames.clear();
        bool rendered = renderBlocks(song, p == MIX_PATH_SCALAR ? reference : frames);
        songFree(song);
        if (p == MIX_PATH_SCALAR)
            referenceRendered = rendered;
        else if (rendered != referenceRendered || (rendered && frames != reference))
            __builtin_trap();   // a path that differs from the scalar one
    }
    mixSetPath(widest);
    return 0;
}
