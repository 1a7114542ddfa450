#pragma once
#include <cstdint>

#include "player/play_state.h"
#include "song/song.h"

// Plays `frames` frames of `song` from where `state` stands and adds them to `out` (stereo floats;
// the caller clears them first): whenever the frames of the current tick are used up it runs the
// next tick, then mixes up to the next tick or the end. Notes where the song has played through
// once, or after its repeats (state->endFrame). The same frames come out however a stretch is cut
// into calls only if the calls are the same: callers keep to blocks of one length.
void playFrames(const Song* song, PlayState* state, float* out, int32_t frames);
// The same without mixing: the voices are only advanced, exactly as mixing would leave them, so a
// block skipped so is followed by the very frames a mixed one would be.
void skipPlayFrames(const Song* song, PlayState* state, int32_t frames);
