#pragma once
// Test-only modules of the digest corpus beside the render corpus: a busy one and seeded random ones.
#include <cstdint>

#include "support/xm_builder.h"

// Thirty-two channels sounding all the time: the mixer's busiest case.
XmModule busyChannelsModule();

// A well-formed random module from `seed` (the same bytes on every system and compiler): 1 to 32
// channels, either pitch scale, 8- and 16-bit samples with every loop kind, envelopes, and any
// effect with any parameter.
XmModule randomModule(uint64_t seed);
