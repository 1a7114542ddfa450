#pragma once
#include <cstdint>

#include "quillmere/quillmere.h"

#include "player/behaviour.h"

// The behaviour sets a module is scanned by and a player plays by, numbered as the public header
// numbers them: 0 up to PLAYBACK_SET_COUNT - 1. A further set is one more in player/behaviour.h.
constexpr int32_t PLAYBACK_SET_COUNT = BEHAVIOUR_SET_COUNT;   // the player's sets, each public
static_assert(int32_t{BEHAVIOUR_EXACT} == int32_t{QUILLMERE_COMPAT_EXACT} && int32_t{BEHAVIOUR_FT2} == int32_t{QUILLMERE_COMPAT_FT2},
              "the public behaviour set numbers");
static_assert(QUILLMERE_COMPAT_EXACT < PLAYBACK_SET_COUNT && QUILLMERE_COMPAT_FT2 < PLAYBACK_SET_COUNT,
              "every public set is counted");

// True when `compat` names a set.
constexpr bool playbackSetKnown(int32_t compat) { return compat >= 0 && compat < PLAYBACK_SET_COUNT; }
// `compat` where it names a set, else the exact set.
constexpr int32_t playbackSet(int32_t compat) { return playbackSetKnown(compat) ? compat : int32_t{BEHAVIOUR_EXACT}; }
