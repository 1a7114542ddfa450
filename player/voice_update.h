#pragma once
#include <cstdint>

#include "player/channel.h"
#include "player/play_state.h"

// Hands a channel's pitch, volume and pan to its mixer voice; a struck note starts on the voice the
// pool hands out.
void updateVoice(PlayState* state, Channel* channel, const Sample* sample, const Song* song);
// Sets the mute mask and brings every channel's current voice in line with it at once.
void applyChannelMute(PlayState* state, uint32_t mask);
int32_t amigaPeriod(int32_t note, int32_t finetune);
// The mixer step (32.32 frames per output frame) of an Amiga period by amigaFrequencyExact:
// 8363 * 1712 / period Hz at `rate`, rounded down once, with no whole-hertz step between. False,
// `step` untouched, for a period at or below 0, or whose frequency lies below 100 Hz or at or
// above the mixer's limit of 256 times the rate (the ordinary path floors and limits those).
bool amigaStepExact(int64_t period, uint64_t rate, uint64_t* step);

// The linear-scale frequency of offset = 4608 - period + periodDelta, before the 100 Hz floor and
// the mixer's limit: 8363 * 2^(offset / 768) rounded, from a table over the offsets any keyboard
// reaches, filled on first use, and computed outside it. The Computed forms skip the tables; a test
// holds the two equal over every slot.
constexpr int64_t LINEAR_TABLE_FIRST = -8192;
constexpr int64_t LINEAR_TABLE_END = 12288;   // from 5 Hz to far beyond the mixer's limit
int64_t linearFrequency(int64_t offset);
int64_t linearFrequencyComputed(int64_t offset);
// The frequency in Hz of a linear period (period - periodDelta) by FT2's table (periodWrapFt2):
// the ordinary frequency for periods -2303..9216; outside them the period is read mod 65536 and
// FT2's shift count wraps mod 32, no floor.
int64_t linearFrequencyFt2(int64_t period);
// The Amiga period of a note without finetune (13.375 * 2^((132 - note) / 12) rounded), likewise.
constexpr int64_t AMIGA_TABLE_FIRST = -256;
constexpr int64_t AMIGA_TABLE_END = 512;
int32_t amigaNotePeriod(int64_t note);
int32_t amigaNotePeriodComputed(int64_t note);
