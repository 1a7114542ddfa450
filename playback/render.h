#pragma once
#include <cstdint>

#include "quillmere/quillmere.h"

#include "song/song.h"

// Offline rendering: the very blocks that playback would hand to the device, from block 0 on,
// made by the same fillBlock, without a device or a thread. It uses the output state, so any
// playback stops when a render starts, and a render ends when playback starts.

// Stops any playback and prepares `song` as songPlay would; false for a null song.
bool renderStart(Song* song);
// The same with the song played by the behaviour set `compat` (BehaviourSet); renderStart plays by
// the exact set.
bool renderStartWith(Song* song, int32_t compat);
// Fills the next block into `out` (blockFrames stereo frames, see outputBlockFrames) and returns
// its timing-table order; -1 when no render is running.
int32_t renderNextBlock(int16_t* out);
// Releases the render's buffers; nothing happens without a render.
void renderStop();
