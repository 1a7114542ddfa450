#pragma once
#include <cstdint>

#include "player/play_state.h"

// The frames of one tick at tempo `bpm`, into the play state's clock.
void setBpm(PlayState* state, int32_t bpm);
