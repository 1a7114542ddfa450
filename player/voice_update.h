#pragma once
#include <cstdint>

#include "player/channel.h"

// Hands a channel's pitch, volume and pan to its mixer voice; starts notes on the twin voice.
void updateVoice(Channel* channel, Sample* sample, const Song* song);
int32_t amigaPeriod(int32_t note, int32_t finetune);
