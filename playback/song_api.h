#pragma once
#include <cstdint>

#include "quillmere/quillmere.h"

#include "player/play_state.h"

// What the 1.0 calls offer beyond the public header, for the tests and tools of this project.

// renderStart with the song played by the behaviour set `compat` (BehaviourSet); renderStart plays
// by the exact set.
bool renderStartWith(Song* song, int32_t compat);
// The play state of the song the 1.0 calls play or render; null without one.
const PlayState* songSessionState();
