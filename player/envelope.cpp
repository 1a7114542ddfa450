#include "player/envelope.h"

#include <cmath>
#include <cstdint>

#include "player/maths.h"

namespace {

constexpr double VIBRATO_SINE_FACTOR = 0.02454368770122528;   // pi/128 in single precision

// 32-bit wrap-around without undefined behaviour: envelope values above 32767 do not fit the
// 16.16 format, and they wrap as they would in 32-bit registers.
int32_t wrap32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// Point count that may be read: never beyond the stored points, whatever the file said.
int32_t usablePointCount(const EnvelopeShape& shape) {
    return shape.pointCount < ENVELOPE_STORED_POINTS ? shape.pointCount : ENVELOPE_STORED_POINTS;
}

int32_t vibratoWave(uint8_t type, int64_t pos) {
    switch (type) {
    case 0: return static_cast<int32_t>(std::nearbyint(sineHelper(static_cast<double>(pos) * VIBRATO_SINE_FACTOR) * 64.0));
    case 1: return pos < 128 ? 64 : -64;
    case 2: return static_cast<int32_t>((128 - ((pos + 128) & 255)) >> 1);
    case 3: return static_cast<int32_t>((128 - ((384 - pos) & 255)) >> 1);
    default: return 0;   // our choice: unknown waveform types give no vibrato
    }
}

}  // namespace

EnvelopeState volumeEnvelopeState(Channel* channel) {
    return {&channel->volEnvPoint, &channel->volEnvTick,  &channel->volEnvFrac,
            &channel->volEnvStep,  &channel->volEnvValue, &channel->volEnvStopped};
}

EnvelopeState panEnvelopeState(Channel* channel) {
    return {&channel->panEnvPoint, &channel->panEnvTick,  &channel->panEnvFrac,
            &channel->panEnvStep,  &channel->panEnvValue, &channel->panEnvStopped};
}

EnvelopeShape volumeEnvelopeShape(const Instrument* instrument) {
    return {instrument->volumeFlags,    instrument->volumePointCount, instrument->volumePoints,
            instrument->volumeLoopEnd,  instrument->volumeLoopStart,  instrument->volumeSustain};
}

EnvelopeShape panEnvelopeShape(const Instrument* instrument) {
    return {instrument->panFlags,   instrument->panPointCount, instrument->panPoints,
            instrument->panLoopEnd, instrument->panLoopStart,  instrument->panSustain};
}

void stepEnvelope(Channel* channel, EnvelopeState state, const EnvelopeShape& shape, uint8_t updateBit) {
    const int32_t n = usablePointCount(shape);
    const EnvPoint* points = shape.points;
    int32_t& point = *state.point;
    int32_t& tick = *state.tick;
    int32_t& frac = *state.frac;
    int32_t& step = *state.step;

    if (point >= 0 && point < n) {
        // Deliberate: a point counts only on exact tick equality, so a counter past it never meets it.
        if (tick == points[point].tick) {
            // Our choice: a loop whose start lies beyond the stored points is not taken.
            if ((shape.flags & ENVELOPE_LOOP) && point == shape.loopEnd && shape.loopStart < n) {
                point = shape.loopStart;
                tick = points[point].tick;
            }
            if (point == n - 1) {
                *state.value = points[point].value;
                *state.stopped = 1;
                channel->updateFlags |= updateBit;
                return;
            }
            if ((shape.flags & ENVELOPE_SUSTAIN) && point == shape.sustain && channel->keyOff == 0) {
                *state.value = points[point].value;
                channel->updateFlags |= updateBit;
                return;
            }
            const EnvPoint& from = points[point];
            const EnvPoint& to = points[point + 1];
            if (to.tick == from.tick) {
                step = 0;
            } else {
                const int64_t rise = static_cast<int64_t>(to.value) * 65536 - static_cast<int64_t>(from.value) * 65536;
                step = wrap32(rise / (static_cast<int32_t>(to.tick) - static_cast<int32_t>(from.tick)));
            }
            frac = wrap32(static_cast<int64_t>(from.value) * 65536);
            point = point + 1;
        } else {
            frac = wrap32(static_cast<int64_t>(frac) + step);
        }
    }
    *state.value = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(frac) >> 16));
    tick = wrap32(static_cast<int64_t>(tick) + 1);
    channel->updateFlags |= updateBit;
}

void runEnvelopeStage(Channel* channel, const Instrument* instrument, bool rowTick) {
    if (!instrument) instrument = &dummyInstrument;
    if (instrument->volumeFlags & ENVELOPE_ON) {
        if (channel->volEnvStopped == 0) {
            stepEnvelope(channel, volumeEnvelopeState(channel), volumeEnvelopeShape(instrument), UPDATE_VOLUME);
        }
    } else if (rowTick && channel->keyOff) {
        channel->volEnvValue = 0;   // key-off without a volume envelope cuts the note at once
    }
    if ((instrument->panFlags & ENVELOPE_ON) && channel->panEnvStopped == 0) {
        stepEnvelope(channel, panEnvelopeState(channel), panEnvelopeShape(instrument), UPDATE_PAN);
    }
    if (channel->keyOff) {
        const int64_t level = static_cast<int64_t>(channel->fadeoutVolume) - instrument->fadeout;
        channel->fadeoutVolume = level < 0 ? 0 : wrap32(level);
        channel->updateFlags |= UPDATE_VOLUME;
    }
}

void instrumentVibrato(Channel* channel, const Instrument* instrument) {
    if (!instrument) instrument = &dummyInstrument;
    const int32_t pos = channel->autoVibratoPos;
    const int32_t sweep = instrument->vibratoSweep;
    int64_t sweepPos = channel->autoVibratoSweepPos;

    int64_t d = static_cast<int64_t>(vibratoWave(instrument->vibratoType, pos)) * instrument->vibratoDepth;
    if (sweep != 0) d = (d * sweepPos) / sweep;
    // d >> 6 rounds down, as the shift of a negative value does.
    channel->periodDelta = wrap32(static_cast<int64_t>(channel->periodDelta) + (d >> 6));

    sweepPos = sweepPos + 1 > sweep ? sweep : sweepPos + 1;
    channel->autoVibratoSweepPos = static_cast<int32_t>(sweepPos);
    int32_t next = wrap32(static_cast<int64_t>(pos) + instrument->vibratoRate);
    if (next > 255) next -= 256;
    channel->autoVibratoPos = next;
    channel->updateFlags |= UPDATE_PITCH;
}
