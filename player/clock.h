#pragma once
#include <cstdint>

#include "player/channel.h"
#include "player/play_state.h"
#include "player/tempo.h"
#include "song/song.h"

// The song clock: ticks, rows and orders, and the tempo that sets the frames of a tick.

// Puts `state` at the song's start, played by `behaviour` until the next start: speed, tempo and
// global volume from the file, order 0, row 0, every channel cleared and tied to its voice, every
// voice at rest, finetunes as loaded, nothing muted, nothing played yet.
void resetSongState(const Song* song, const Behaviour& behaviour, PlayState* state);
// One tick of the song: a row on tick 0, effects on the others, then the move to the next row or
// order.
void xmTick(const Song* song, PlayState* state);
