#pragma once
#include <cstdint>

#include "player/channel.h"

// Starts an envelope from its first point with `value` showing until the first step.
void resetEnvelope(EnvelopeState* state, int32_t value);

// One tick of one envelope; sets `updateBit` in the channel's flags.
void stepEnvelope(Channel* channel, EnvelopeState* state, const Envelope& envelope, uint8_t updateBit);

// Moves an envelope to tick `tick`, as if it had run there (Lxx).
void seekEnvelope(EnvelopeState* state, const Envelope& envelope, int32_t tick);

// Volume envelope, pan envelope and fadeout of one tick. On the row tick a key-off without
// a volume envelope also silences the channel.
void runEnvelopeStage(Channel* channel, const Instrument* instrument, bool rowTick);

void instrumentVibrato(Channel* channel, const Instrument* instrument);
