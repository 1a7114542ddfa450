#include "player/effects.h"
void tonePortamento(Channel*) {}
void vibrato(Channel*) {}
void vibratoTick(Channel*) {}
void tremolo(Channel*) {}
void tremor(Channel*) {}
void applyVolumeColumn(Channel*, uint8_t) {}
int32_t vibratoWaveform(int32_t, int32_t) { return 0; }
int32_t tremoloWaveform(int32_t, int32_t) { return 0; }
