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
int32_t usablePointCount(const Envelope& envelope) {
    return envelope.pointCount < ENVELOPE_MAX_POINTS ? envelope.pointCount : ENVELOPE_MAX_POINTS;
}

int32_t vibratoSineComputed(int64_t pos) {
    return static_cast<int32_t>(std::nearbyint(sineHelper(static_cast<double>(pos) * VIBRATO_SINE_FACTOR) * 64.0));
}

// The exact sine once per position, on first use (as the effects' wave table): a slot holds the
// value plus 65, so 0 marks one not yet filled.
constexpr int64_t VIBRATO_TABLE_SIZE = 256;
int32_t vibratoSineTable[VIBRATO_TABLE_SIZE];

int32_t vibratoSine(int64_t pos) {
    return keptValue<int32_t, 0, 65>(vibratoSineTable, pos, vibratoSineComputed);
}

int32_t vibratoWave(uint8_t waveform, int64_t pos) {
    switch (waveform) {
    case AUTO_VIBRATO_SINE: return vibratoSine(pos);
    case AUTO_VIBRATO_SQUARE: return pos < 128 ? 64 : -64;
    case AUTO_VIBRATO_RAMP_DOWN: return static_cast<int32_t>((128 - ((pos + 128) & 255)) >> 1);
    case AUTO_VIBRATO_RAMP_UP: return static_cast<int32_t>((128 - ((384 - pos) & 255)) >> 1);
    default: return 0;   // our choice: unknown waveforms give no vibrato
    }
}

constexpr int32_t AUTO_VIBRATO_AMPLITUDE_SHIFT = 8;   // the FT2 set's amplitude: depth in 1/256

}  // namespace

bool envelopeOn(const Envelope& envelope, const Behaviour& behaviour) {
    // The loader keeps the file's flag for one point; the exact set plays such an envelope as none.
    return (envelope.flags & ENVELOPE_ON) && envelope.pointCount >= (behaviour.onePointEnvelopes ? 1 : 2);
}

void resetEnvelope(EnvelopeState* state, int32_t value) {
    state->value = value;
    state->point = 0;
    state->tick = 0;
    state->step = 0;
    state->stopped = 0;
}

void stepEnvelope(Channel* channel, EnvelopeState* state, const Envelope& envelope, uint8_t updateBit,
                  bool holdAtSustain) {
    const int32_t n = usablePointCount(envelope);
    const EnvPoint* points = envelope.points;
    int32_t& point = state->point;
    int32_t& tick = state->tick;
    int32_t& frac = state->frac;
    int32_t& step = state->step;

    if (point >= 0 && point < n) {
        // Deliberate: a point counts only on exact tick equality, so a counter past it never meets it.
        if (tick == points[point].tick) {
            const bool held = (envelope.flags & ENVELOPE_SUSTAIN) && channel->keyOff == 0;
            // While the key is held a sustain loop of more than one point goes back to its start
            // before the ordinary loop is looked at; one of a single point holds below.
            if (held && point == envelope.sustainEnd && envelope.sustainStart < envelope.sustainEnd) {
                point = envelope.sustainStart;
                tick = points[point].tick;
            } else if ((envelope.flags & ENVELOPE_LOOP) && point == envelope.loopEnd && envelope.loopStart < n) {
                // Our choice: a loop whose start lies beyond the stored points is not taken.
                point = envelope.loopStart;
                tick = points[point].tick;
            }
            if (point == n - 1) {
                state->value = points[point].value;
                state->stopped = 1;
                channel->updateFlags |= updateBit;
                return;
            }
            if (held && point == envelope.sustainEnd) {
                state->value = points[point].value;
                channel->updateFlags |= updateBit;
                if (holdAtSustain) {
                    // Counting on past the point, the envelope never meets it again: it stays.
                    step = 0;
                    frac = wrap32(static_cast<int64_t>(points[point].value) * 65536);
                    tick = wrap32(static_cast<int64_t>(tick) + 1);
                }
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
    state->value = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(frac) >> 16));
    tick = wrap32(static_cast<int64_t>(tick) + 1);
    channel->updateFlags |= updateBit;
}

void seekEnvelope(EnvelopeState* state, const Envelope& envelope, int32_t p, bool meetPoint) {
    if (!(envelope.flags & ENVELOPE_ON))
        return;
    const int32_t n = usablePointCount(envelope);
    if (n < 1)
        return;
    const EnvPoint* points = envelope.points;
    int32_t j = 0;
    while (j <= n - 2 && p > points[j + 1].tick)
        j++;
    if (j > n - 2) {
        state->point = n - 1;
        state->value = points[n - 1].value;
        state->stopped = 1;
        return;
    }
    if (meetPoint && p == points[j].tick) {
        state->stopped = 0;
        state->tick = p;
        state->point = j;
        state->step = 0;
        state->frac = wrap32(static_cast<int64_t>(points[j].value) * 65536);
        state->value = points[j].value;
        return;
    }
    int64_t t0 = points[j].tick, y0 = points[j].value;
    int64_t t1 = points[j + 1].tick, y1 = points[j + 1].value;
    state->stopped = 0;
    state->tick = p;
    // Wide arithmetic: identical for values up to 64, defined for any stored value.
    state->step = t1 == t0 ? 0 : static_cast<int32_t>((y1 * 65536 - y0 * 65536) / (t1 - t0));
    state->frac = static_cast<int32_t>(y0 * 65536 + (p - t0) * static_cast<int64_t>(state->step));
    state->point = j + 1;
    state->value = state->frac >> 16;
}

void runEnvelopeStage(Channel* channel, const Instrument* instrument, bool rowTick) {
    runEnvelopeStage(channel, instrument, rowTick, behaviourExact());
}

void runEnvelopeStage(Channel* channel, const Instrument* instrument, bool rowTick, const Behaviour& behaviour) {
    if (!instrument) instrument = &dummyInstrument;
    if (envelopeOn(instrument->volumeEnvelope, behaviour)) {
        if (channel->volEnv.stopped == 0) {
            stepEnvelope(channel, &channel->volEnv, instrument->volumeEnvelope, UPDATE_VOLUME, false);
        }
    } else if (rowTick && channel->keyOff && !behaviour.keyOffFt2) {
        channel->volEnv.value = 0;   // key-off without a volume envelope cuts the note at once
    }
    if (envelopeOn(instrument->panEnvelope, behaviour) && channel->panEnv.stopped == 0) {
        stepEnvelope(channel, &channel->panEnv, instrument->panEnvelope, UPDATE_PAN, behaviour.panEnvelopeSustainHolds);
    }
    if (channel->keyOff) {
        const int64_t level = static_cast<int64_t>(channel->fadeoutVolume) - instrument->fadeout;
        channel->fadeoutVolume = level < 0 ? 0 : wrap32(level);
        channel->updateFlags |= UPDATE_VOLUME;
    }
}

void instrumentVibrato(Channel* channel, const Instrument* instrument) {
    instrumentVibrato(channel, instrument, behaviourExact());
}

void instrumentVibrato(Channel* channel, const Instrument* instrument, const Behaviour& behaviour) {
    if (!instrument) instrument = &dummyInstrument;
    if (behaviour.autoVibratoFt2) {
        const AutoVibrato& vibrato = instrument->vibrato;
        const int32_t pos = (channel->autoVibratoPos + vibrato.rate) & 255;
        channel->autoVibratoPos = pos;
        const int32_t full = int32_t{vibrato.depth} << AUTO_VIBRATO_AMPLITUDE_SHIFT;
        int32_t amplitude = channel->autoVibratoAmplitude;
        if (vibrato.sweep == 0) {
            amplitude = full;
        } else if (!channel->autoVibratoSwept) {
            const int32_t step = full / vibrato.sweep;
            if (channel->keyOff) {
                amplitude = step;   // released mid-sweep: one step's depth, and no more growth
            } else {
                amplitude += step;
                if ((amplitude >> AUTO_VIBRATO_AMPLITUDE_SHIFT) > vibrato.depth) {
                    amplitude = full;
                    channel->autoVibratoSwept = 1;
                }
                channel->autoVibratoAmplitude = amplitude;
            }
        }
        const int64_t d = static_cast<int64_t>(vibratoWave(vibrato.waveform, pos)) * amplitude;
        // >> rounds down, as the shift of a negative value does.
        channel->periodDelta = wrap32(static_cast<int64_t>(channel->periodDelta) + (d >> (6 + AUTO_VIBRATO_AMPLITUDE_SHIFT)));
        channel->updateFlags |= UPDATE_PITCH;
        return;
    }
    const int32_t pos = channel->autoVibratoPos;
    const AutoVibrato& vibrato = instrument->vibrato;
    const int32_t sweep = vibrato.sweep;
    int64_t sweepPos = channel->autoVibratoSweepPos;

    int64_t d = static_cast<int64_t>(vibratoWave(vibrato.waveform, pos)) * vibrato.depth;
    if (sweep != 0) d = (d * sweepPos) / sweep;
    // d >> 6 rounds down, as the shift of a negative value does.
    channel->periodDelta = wrap32(static_cast<int64_t>(channel->periodDelta) + (d >> 6));

    sweepPos = sweepPos + 1 > sweep ? sweep : sweepPos + 1;
    channel->autoVibratoSweepPos = static_cast<int32_t>(sweepPos);
    int32_t next = wrap32(static_cast<int64_t>(pos) + vibrato.rate);
    if (next > 255) next -= 256;
    channel->autoVibratoPos = next;
    channel->updateFlags |= UPDATE_PITCH;
}
