#pragma once
#include <cstdint>

#include "player/behaviour.h"
#include "player/channel.h"

// Continuous XM effects on one channel; each marks what it changed in updateFlags.
void tonePortamento(Channel* channel);
// By the FT2 set: in the direction set with the target; reaching it from below (in pitch) turns it
// downwards, so a later slide from below the target clamps to it at once.
void tonePortamentoFt2(Channel* channel);
void vibrato(Channel* channel);
void vibratoTick(Channel* channel);
// With `ft2Waveforms` waveform 3 is a square and the ramp turns with the vibrato position.
void tremolo(Channel* channel, bool ft2Waveforms);
void tremor(Channel* channel);
// Tremor by the FT2 set, on the ticks after the first: each phase counts down from x or y.
void tremorFt2(Channel* channel);
// FT2 set: a note that tremor muted stays silent until a volume command (TremorRecover).
void tremorMuteFt2(Channel* channel);
// Rxy by the FT2 set: one tick counted; at the interval the note is struck again with the volume
// change x.
void multiRetrigCount(Channel* channel);
// Rxy's volume change x applied to `volume` (0..64).
int32_t retrigVolume(int32_t volume, uint8_t mode);
void applyVolumeColumn(Channel* channel, VolumeCommand command, uint8_t value);
// The volume column on a row's first tick by `behaviour` (volumeColumnSlidesFt2: its slides wait
// for the later ticks).
void applyVolumeColumnRow(Channel* channel, VolumeCommand command, uint8_t value, const Behaviour& behaviour);
// The note falls silent at once (its volume is 0; a later volume brings it back).
void noteCut(Channel* channel);

// A period slid up (the pitch rises) or down by `amount`: by the exact set kept within +-2^30
// (saturateUnbounded). With periodWrapFt2 the period is FT2's 16-bit register, compared as a
// signed value: a slide up stops at 1..31999; a slide down stops at 31999 only where the sum
// reads 32000..32767, and past that reads negative, goes on and wraps at 65536. The result is
// kept as 0..65535.
constexpr int32_t FT2_PERIOD_LOWEST = 1;
constexpr int32_t FT2_PERIOD_HIGHEST = 31999;
int32_t periodSlideUp(int32_t period, int64_t amount, const Behaviour& behaviour);
int32_t periodSlideDown(int32_t period, int64_t amount, const Behaviour& behaviour);

// Waveform value 0..256 for a position -32..31 and selector 0..3 (vibrato or tremolo table).
int32_t vibratoWaveform(int32_t selector, int32_t position);
int32_t tremoloWaveform(int32_t selector, int32_t position);
