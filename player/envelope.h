#pragma once
#include <cstdint>

#include "player/channel.h"

// One envelope of one channel: the six channel fields it runs on.
struct EnvelopeState {
    int32_t* point;
    int32_t* tick;
    int32_t* frac;
    int32_t* step;
    int32_t* value;
    uint8_t* stopped;
};

// One envelope of an instrument, read only.
struct EnvelopeShape {
    uint8_t flags;
    uint8_t pointCount;
    const EnvPoint* points;
    uint8_t loopEnd;
    uint8_t loopStart;
    uint8_t sustain;
};

EnvelopeState volumeEnvelopeState(Channel* channel);
EnvelopeState panEnvelopeState(Channel* channel);
EnvelopeShape volumeEnvelopeShape(const Instrument* instrument);
EnvelopeShape panEnvelopeShape(const Instrument* instrument);

void stepEnvelope(Channel* channel, EnvelopeState state, const EnvelopeShape& shape, uint8_t updateBit);

// Volume envelope, pan envelope and fadeout of one tick. On the row tick a key-off without
// a volume envelope also silences the channel.
void runEnvelopeStage(Channel* channel, const Instrument* instrument, bool rowTick);

void instrumentVibrato(Channel* channel, const Instrument* instrument);
