/*
 * Renders one input on the scalar mixing path and then, if one exists, on a wider path chosen by
 * `choice`, and traps unless both give the same frames. Each pass reloads the song from the byte
 * stream. The duration scan runs only in the first pass, before its render.
 */
#include "render_paths.h"

#include <cstdio>
#include <vector>

#include "support/byte_stream.h"
#include "mixer/voice.h"
#include "player/duration.h"
#include "quillmere/quillmere.h"
#include "song/loader.h"

namespace {

// Says which check failed, then stops the fuzzer with a report.
[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "render_paths: %s\n", what);
    __builtin_trap();
}

// The frames of `blocks` blocks of `song` in `frames`; false when the render cannot start.
bool renderBlocks(Song* song, int32_t blocks, std::vector<int16_t>& frames)
{
    frames.clear();
    if (!renderStart(song))
        return false;
    std::vector<int16_t> block(size_t(QUILLMERE_BLOCK_FRAMES) * 2);
    for (int32_t i = 0; i < blocks; i++) {
        if (renderNextBlock(block.data()) < 0)
            fail("a running render gave no block");
        frames.insert(frames.end(), block.begin(), block.end());
    }
    renderStop();
    return true;
}

}  // namespace

bool renderOnTwoPaths(const uint8_t* data, size_t size, uint32_t choice, int32_t blocks)
{
    // Static, so it holds the path in force at the first call, and every return restores that
    // path.
    static const MixPath usual = mixCurrentPath();
    static std::vector<int16_t> frames[2];
    MixPath wide[MIX_PATH_COUNT];
    uint32_t wideCount = 0;
    for (int32_t p = MIX_PATH_SCALAR + 1; p < MIX_PATH_COUNT; p++)
        if (mixPathAvailable(MixPath(p)))
            wide[wideCount++] = MixPath(p);
    // With wide paths {A, B}, choice 7 picks B (7 % 2 = 1). With none, both entries are scalar and
    // only one pass runs.
    const MixPath paths[2] = {MIX_PATH_SCALAR, wideCount > 0 ? wide[choice % wideCount] : MIX_PATH_SCALAR};
    bool rendered[2] = {false, false};
    for (int32_t n = 0; n < (wideCount > 0 ? 2 : 1); n++) {
        if (!mixSetPath(paths[n]))
            fail("an available mixing path could not be chosen");
        installByteStream(data, size);
        Song* song = songLoad(nullptr, nullptr);
        // A failed load returns false before anything renders, and the caller decides whether that
        // is an error.
        if (song == nullptr) {
            mixSetPath(usual);
            return false;
        }
        if (n == 0) {
            // The duration scan always ends within its bounds, and leaves the song as the render needs it.
            static SongDuration duration;
            if (songScanDuration(song, &duration) &&
                (duration.rows < 0 || duration.rows > SONG_END_ROW_LIMIT || duration.frames < 0))
                fail("the duration scan went past its bounds");
        }
        rendered[n] = renderBlocks(song, blocks, frames[n]);
        songFree(song);
        // A pass that cannot start leaves its frames empty, so a start that succeeds on only one
        // path fails here as well.
        if (n == 1 && (rendered[1] != rendered[0] || frames[1] != frames[0])) {
            std::fprintf(stderr, "render_paths: path %s\n", mixPathName(paths[1]));
            fail("a wider path rendered other frames than the scalar path (or a song sounds different after another)");
        }
    }
    mixSetPath(usual);
    return true;
}
