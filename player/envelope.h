#pragma once
#include <cstdint>

#include "player/behaviour.h"
#include "player/channel.h"

// Whether an instrument's envelope plays: its flag is on and it has two points, or (onePointEnvelopes)
// one.
bool envelopeOn(const Envelope& envelope, const Behaviour& behaviour);

// Starts an envelope from its first point with `value` showing until the first step.
void resetEnvelope(EnvelopeState* state, int32_t value);

// One tick of one envelope; sets `updateBit` in the channel's flags. With `holdAtSustain` an
// envelope that reaches its sustain point before the key-off stays at it for good.
void stepEnvelope(Channel* channel, EnvelopeState* state, const Envelope& envelope, uint8_t updateBit,
                  bool holdAtSustain);

// Moves an envelope to tick `tick`, as if it had run there (Lxx).
// With `meetPoint` a tick on a point leaves the envelope at that point, so that the next step meets
// it (and holds at its sustain); otherwise it goes on towards the next.
void seekEnvelope(EnvelopeState* state, const Envelope& envelope, int32_t tick, bool meetPoint);

// Volume envelope, pan envelope and fadeout of one tick. On the row tick a key-off without
// a volume envelope also silences the channel.
// By the FT2 set (keyOffFt2) a key-off has already lowered the volume instead, and
// (panEnvelopeSustainHolds) a pan envelope held at its sustain point before the key-off stays there.
void runEnvelopeStage(Channel* channel, const Instrument* instrument, bool rowTick, const Behaviour& behaviour);
void runEnvelopeStage(Channel* channel, const Instrument* instrument, bool rowTick);   // the exact set

// The instrument's vibrato of one tick, added to the channel's period offset. By the FT2 set
// (autoVibratoFt2) the position moves first and the sweep grows an amplitude until the key-off.
void instrumentVibrato(Channel* channel, const Instrument* instrument, const Behaviour& behaviour);
void instrumentVibrato(Channel* channel, const Instrument* instrument);   // the exact set
