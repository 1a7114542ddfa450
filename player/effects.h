#pragma once
#include <cstdint>

#include "player/channel.h"

// Continuous XM effects on one channel; each marks what it changed in updateFlags.
void tonePortamento(Channel* channel);
void vibrato(Channel* channel);
void vibratoTick(Channel* channel);
void tremolo(Channel* channel);
void tremor(Channel* channel);
void applyVolumeColumn(Channel* channel, uint8_t volumeColumn);

// Waveform value 0..256 for a position -32..31 and selector 0..3 (vibrato or tremolo table).
int32_t vibratoWaveform(int32_t selector, int32_t position);
int32_t tremoloWaveform(int32_t selector, int32_t position);
