#pragma once
// Builder modules that reach the floating-point paths which could differ between systems, and one
// where every channel is busy. Test-only, like the builder.
#include "support/xm_builder.h"

// Linear scale: pitch effects, every LFO waveform, arpeggio, portamento and instrument vibrato.
XmModule linearPitchModule();
// Amiga scale: envelopes, key-off and fadeout, tempo changes, pattern loops, note delay, retrigger, tremor.
XmModule amigaEnvelopeModule();
// Eight loud channels past the 16-bit range: clipping, global volume, pan slides, offsets, jumps.
XmModule loudMixModule();
// Thirty-two channels sounding all the time: the mixer's busiest case.
XmModule busyChannelsModule();

// A well-formed random module from `seed` (the same bytes on every system and compiler): 1 to 32
// channels, either pitch scale, 8- and 16-bit samples with every loop kind, envelopes, and any
// effect with any parameter.
XmModule randomModule(uint64_t seed);
