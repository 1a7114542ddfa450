#pragma once
// Test-only: a song rendered block by block through the offline render, as playback would play it.
#include <cstdint>
#include <vector>

#include "song/song.h"

struct RenderedSong {
    std::vector<int16_t> frames;   // interleaved stereo, block after block
    std::vector<int32_t> orders;   // the timing-table order of each block
};

// Renders `blocks` blocks from the song's start; empty when the render cannot start.
RenderedSong renderSong(Song* song, int32_t blocks);
