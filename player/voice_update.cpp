#include "player/voice_update.h"

#include <cmath>
#include <cstdint>

#include "mixer/voice.h"
#include "player/maths.h"
#include "player/voice_pool.h"

namespace {

constexpr double PITCH_LINEAR_BASE_FREQUENCY = 8363.0;
constexpr int64_t PITCH_LINEAR_CENTRE_PERIOD = 4608;
constexpr double PITCH_LINEAR_SCALE = 0.0013020833721384406;   // 1/768 in single precision
constexpr int64_t PITCH_AMIGA_CONSTANT = 14317056;   // deliberate: not 14317456
constexpr uint64_t FT2_AMIGA_CONSTANT = 14317456;     // 8363 * 1712 (amigaFrequencyExact)
constexpr double PITCH_AMIGA_BASE = 13.375;
constexpr int32_t PITCH_AMIGA_BASE_NOTE = 132;
constexpr double PITCH_AMIGA_TWELFTH = 0.0833333358168602;      // 1/12 in single precision
constexpr int64_t PITCH_LOWEST_FREQUENCY = 100;
// FT2's linear table (see periodWrapFt2): X = (FT2_TURN_PERIOD - period) & 0xFFFF reads entry
// X mod 768, 8363 * 2^((FT2_TABLE_OFFSET + entry) / 768) Hz, shifted right by
// (FT2_SHIFT_BASE - X / 768) mod 32. The shift is 0..14 for periods -2303..9216: the ordinary
// frequency but for the bits the shift drops, so those periods keep the exact value.
constexpr int64_t FT2_TURN_PERIOD = 9216;
constexpr int32_t FT2_SHIFT_BASE = 14;
constexpr int64_t FT2_TABLE_OFFSET = 6144;   // 8 octaves: the table is 256 times 8363 Hz and up
constexpr int64_t FT2_ORDINARY_LOWEST_PERIOD = FT2_TURN_PERIOD - (FT2_SHIFT_BASE + 1) * 768 + 1;   // -2303
constexpr double VOLUME_SCALE = 255.0 / 34359738368.0;           // 255 / 2^35

// Bounds that only hostile data reach: they keep every conversion and product inside its type.
constexpr double VOLUME_LIMIT = 16777216.0;
constexpr int32_t VOICE_STEP_WHOLE_LIMIT = 256;

// The square-root pan law in integers, the same everywhere: round(65536 * sqrt(n / 256)) for
// n = 0..256, which is round(4096 * sqrt(n)).
constexpr uint64_t integerSqrt(uint64_t x) {
    uint64_t r = 0;
    for (uint64_t bit = uint64_t{1} << 62; bit != 0; bit >>= 2) {
        if (x >= r + bit) {
            x -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
    }
    return r;
}
struct PanLawTable {
    int32_t gain[257];
};
constexpr PanLawTable makePanLaw() {
    PanLawTable t{};
    // floor(4096 * sqrt(n) + 1/2) = floor((isqrt(4 * 4096^2 * n) + 1) / 2)
    for (uint64_t n = 0; n <= 256; n++)
        t.gain[n] = static_cast<int32_t>((integerSqrt(n * 4 * 4096 * 4096) + 1) / 2);
    return t;
}
constexpr PanLawTable PAN_LAW = makePanLaw();
static_assert(PAN_LAW.gain[256] == 65536 && PAN_LAW.gain[128] == 46341 && PAN_LAW.gain[0] == 0, "the pan law");

// Mended: pan 0 is hard left and 255 hard right, as stored files expect.
void setStereo(Voice* v, int32_t pan, int32_t volume, bool squareRootLaw) {
    if (squareRootLaw) {
        // FT2 set: never quite silent on the left, full on the right at 255.
        pan = pan < 0 ? 0 : pan > 255 ? 255 : pan;
        v->leftVolume = static_cast<int32_t>((static_cast<int64_t>(volume) * PAN_LAW.gain[256 - pan]) >> 16);
        v->rightVolume = static_cast<int32_t>((static_cast<int64_t>(volume) * PAN_LAW.gain[pan]) >> 16);
        return;
    }
    v->leftVolume = static_cast<int32_t>((static_cast<int64_t>(255 - pan) * volume) / 255);
    v->rightVolume = static_cast<int32_t>((static_cast<int64_t>(pan) * volume) / 255);
}

int32_t channelVolume(const Channel* channel, const PlayState* state) {
    double product = static_cast<double>(static_cast<int64_t>(channel->volume) + channel->volumeDelta);
    product *= channel->volEnv.value;
    product *= channel->fadeoutVolume;
    product *= state->globalVolume;
    double vol = std::nearbyint(product * VOLUME_SCALE);
    // In-range channels give 0..510 at most; the clamp only guards the integer conversion.
    if (vol > VOLUME_LIMIT) vol = VOLUME_LIMIT;
    if (vol < -VOLUME_LIMIT) vol = -VOLUME_LIMIT;
    return static_cast<int32_t>(vol);
}

int32_t channelPan(const Channel* channel) {
    const int64_t pan = channel->pan;
    const int64_t distance = pan >= 128 ? pan - 128 : 128 - pan;
    // The division comes first: the envelope swing is 0..4 steps for pans in 0..255.
    const int64_t factor = (128 - distance) / 32;
    int64_t p = pan + factor * (static_cast<int64_t>(channel->panEnv.value) - 32);
    if (p < 0) p = 0;
    if (p > 255) p = 255;
    return static_cast<int32_t>(p);
}

// Frequencies and periods by the integer they depend on, each computed once from powHelper on first
// use: the exact power costs microseconds, and a song asks for the same few values on every tick.
// Kept by keptValue (maths.h). Plain zeroed arrays, so they take no room in the program file.
int64_t linearTable[LINEAR_TABLE_END - LINEAR_TABLE_FIRST];
int64_t amigaTable[AMIGA_TABLE_END - AMIGA_TABLE_FIRST];   // the period plus 1

// Frequency in Hz of the channel's period, floored at 100 (but a linear song's by the FT2 set)
// and kept below 256 times the mix rate, so that the mixer's step stays within its 8.24
// fixed-point range.
int64_t channelFrequency(const Channel* channel, const Song* song, const Behaviour& behaviour) {
    int64_t f = 0;
    if (song->linearPeriods) {
        if (behaviour.periodWrapFt2)
            f = linearFrequencyFt2(int64_t{channel->period} - channel->periodDelta);
        else
            f = linearFrequency(PITCH_LINEAR_CENTRE_PERIOD - channel->period + channel->periodDelta);
    } else {
        const int64_t divisor = static_cast<int64_t>(channel->period) + channel->periodDelta;
        f = PITCH_AMIGA_CONSTANT / divisor;   // the caller has ruled out 0
    }
    if (f < PITCH_LOWEST_FREQUENCY && !(behaviour.periodWrapFt2 && song->linearPeriods))
        f = PITCH_LOWEST_FREQUENCY;
    // Mended: a step of 256 or more would overflow the mixer's end search.
    const int64_t highest = static_cast<int64_t>(VOICE_STEP_WHOLE_LIMIT) * mixRate - 1;
    if (f > highest) f = highest;
    return f;
}

}  // namespace

bool amigaStepExact(int64_t period, uint64_t rate, uint64_t* step) {
    // Between the 100 Hz floor and the mixer's limit the step is exact; outside them the caller's
    // frequency path floors or limits as before.
    if (period <= 0 || rate == 0 || static_cast<uint64_t>(period) * PITCH_LOWEST_FREQUENCY > FT2_AMIGA_CONSTANT ||
        FT2_AMIGA_CONSTANT >= (VOICE_STEP_WHOLE_LIMIT * rate - 1) * static_cast<uint64_t>(period))
        return false;
    // 14317456 * 2^32 < 2^64, and the divisor is below 143175 * rate: no overflow.
    *step = (FT2_AMIGA_CONSTANT << 32) / (static_cast<uint64_t>(period) * rate);
    return true;
}

int64_t linearFrequencyComputed(int64_t offset) {
    const double power = powHelper(2.0, static_cast<double>(offset) * PITCH_LINEAR_SCALE);
    const double exact = std::nearbyint(PITCH_LINEAR_BASE_FREQUENCY * power);
    return exact > 4.0e9 ? INT64_C(4000000000) : static_cast<int64_t>(exact);
}

int64_t linearFrequency(int64_t offset) {
    return keptValue<int64_t, LINEAR_TABLE_FIRST, 0>(linearTable, offset, linearFrequencyComputed);
}

int64_t linearFrequencyFt2(int64_t period) {
    if (period >= FT2_ORDINARY_LOWEST_PERIOD && period <= FT2_TURN_PERIOD)
        return linearFrequency(PITCH_LINEAR_CENTRE_PERIOD - period);
    // Two's complement, as FT2's 16-bit register holds it.
    const uint32_t x = static_cast<uint32_t>(static_cast<uint64_t>(FT2_TURN_PERIOD - period) & 0xFFFF);
    // The table's 768 steps of the octave above 8363 * 256 Hz: 8363 * 2^((6144 + step) / 768).
    const int64_t table = linearFrequency(FT2_TABLE_OFFSET + x % 768);
    // An x86 shift takes its count mod 32; a C++ shift by a negative or too large count is undefined.
    const uint32_t count = static_cast<uint32_t>(FT2_SHIFT_BASE - static_cast<int32_t>(x / 768)) & 31u;
    return table >> count;
}

int32_t amigaNotePeriodComputed(int64_t note) {
    const double exponent = static_cast<double>(PITCH_AMIGA_BASE_NOTE - note) *
                            PITCH_AMIGA_TWELFTH;
    double period = std::nearbyint(PITCH_AMIGA_BASE * powHelper(2.0, exponent));
    // Only notes far outside any keyboard get here; keep them representable.
    if (period > 1.0e9) period = 1.0e9;
    return static_cast<int32_t>(period);
}

int32_t amigaNotePeriod(int64_t note) {
    return static_cast<int32_t>(keptValue<int64_t, AMIGA_TABLE_FIRST, 1>(
        amigaTable, note, [](int64_t n) { return int64_t{amigaNotePeriodComputed(n)}; }));
}


void applyChannelMute(PlayState* state, uint32_t mask) {
    state->muteMask = mask;
    for (int32_t n = 0; n < CHANNEL_TABLE_SIZE; n++) {
        Voice* v = channelVoice(state, &state->channels[n]);
        if (v == nullptr) continue;
        // The voice's actual volume and pan always give its stereo volumes, so unmuting restores them.
        if (mask & (1u << n)) {
            v->leftVolume = 0;
            v->rightVolume = 0;
        } else {
            setStereo(v, v->actualPan, v->actualVolume, state->behaviour.ft2PanLaw);
        }
    }
}

void updateVoice(PlayState* state, Channel* channel, const Sample* sample, const Song* song) {
    if (state->timingOnly) return;
    Voice* v = channelVoice(state, channel);
    // An Amiga period of 0 has no frequency. FT2's linear table (periodWrapFt2) reads any period,
    // and its periodDelta counts the other way: an arpeggio may well make period + delta 0.
    const bool anyPeriodSounds = song->linearPeriods && state->behaviour.periodWrapFt2;
    if (!anyPeriodSounds && static_cast<int64_t>(channel->period) + channel->periodDelta == 0) {
        channel->updateFlags &= static_cast<uint8_t>(~UPDATE_PITCH);
    }
    if (!v) return;   // an unbound channel has nothing to hand over

    if (channel->updateFlags & UPDATE_TRIGGER) {
        v = voiceForNewNote(state, channel, v);
        v->sample = sample;
        if (!sample || v->startOffset >= static_cast<uint64_t>(sample->loopStart) + sample->loopLength) {
            v->startOffset = 0;
        }
        v->position = static_cast<int32_t>(v->startOffset);
        v->positionFrac = 0;
        v->direction = DIR_FORWARD;
        v->startOffset = 0;
        v->rampLeft = 0;
        v->rampRight = 0;
        v->rampFramesLeft = 0;
    }

    if (channel->updateFlags & UPDATE_VOLUME) {
        const int32_t vol = channelVolume(channel, state);
        v->actualVolume = vol;
        setStereo(v, v->actualPan, vol, state->behaviour.ft2PanLaw);
    }

    if (channel->updateFlags & UPDATE_PAN) {
        const int32_t p = channelPan(channel);
        v->actualPan = p;
        setStereo(v, p, v->actualVolume, state->behaviour.ft2PanLaw);
    }

    if (channel->updateFlags & UPDATE_PITCH) {
        const uint64_t rate = static_cast<uint64_t>(mixRate);
        uint64_t step = 0;
        if (!song->linearPeriods && state->behaviour.amigaFrequencyExact &&
            amigaStepExact(int64_t{channel->period} + channel->periodDelta, rate, &step)) {
            v->stepWhole = static_cast<int32_t>(step >> 32);
            v->stepFrac = static_cast<uint32_t>(step);
        } else {
            const uint64_t g = static_cast<uint64_t>(channelFrequency(channel, song, state->behaviour));
            v->stepWhole = static_cast<int32_t>(g / rate);
            v->stepFrac = static_cast<uint32_t>(((g % rate) << 32) / rate);
        }
    }

    if (channel->updateFlags & UPDATE_STOP)
        v->sample = nullptr;   // FT2 set: the struck note is silent at once

    if (channel->updateFlags & UPDATE_RESTART) {
        v->position = 0;
        v->positionFrac = 0;
        v->startOffset = 0;
    }

    if (state->muteMask != 0) {
        const ptrdiff_t n = channel - state->channels;
        if (n >= 0 && n < CHANNEL_TABLE_SIZE && (state->muteMask & (1u << n))) {
            v->leftVolume = 0;
            v->rightVolume = 0;
        }
    }
}

int32_t amigaPeriod(int32_t note, int32_t finetune) {
    const int64_t p0 = amigaNotePeriod(note);
    int64_t result = 0;
    if (finetune < 0 && note != 0) {
        const int64_t p1 = amigaNotePeriod(static_cast<int64_t>(note) - 1);
        const int64_t magnitude = -static_cast<int64_t>(finetune);
        result = p0 + (magnitude * (p0 - p1)) / -128;
    } else {
        // Note 0 with a negative finetune uses the interval to the note above.
        const int64_t p1 = amigaNotePeriod(static_cast<int64_t>(note) + 1);
        result = p0 + ((p0 - p1) * finetune) / -128;
    }
    if (result > INT32_MAX) result = INT32_MAX;
    if (result < INT32_MIN) result = INT32_MIN;
    return static_cast<int32_t>(result);
}
