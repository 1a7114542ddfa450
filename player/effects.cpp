/*
 * Computes the per-tick effect values of the player: waveforms for vibrato and tremolo, tone
 * portamento, tremor, multi-retrigger and the volume column. FT2 variants cover the cases where
 * that behaviour set differs. Each effect writes its result into the Channel and sets updateFlags
 * bits rather than touching a voice. Vibrato, tremolo and tremor write offsets into periodDelta
 * and volumeDelta and leave the base period and volume as they were. Sums that could overflow are
 * done in 64 bits and then wrapped or clamped back to 32.
 */
#include "player/effects.h"

#include <cmath>
#include <cstdint>

#include "player/maths.h"
#include "player/sequencer.h"

namespace {

constexpr double WAVE_SINE_FACTOR = 0.049087375;   // near pi/64, not pi/64 itself

// Keeps hostile values from overflowing: wraps as 32-bit registers would.
int32_t wrap32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

int32_t sineWaveComputed(int32_t position) {
    // The angle is 2 * position * factor. The result is the magnitude of sineHelper's value times
    // 256, rounded; callers take the sign from the position.
    const double angle = static_cast<double>(2 * static_cast<int64_t>(position)) * WAVE_SINE_FACTOR;
    return static_cast<int32_t>(std::nearbyint(std::fabs(sineHelper(angle)) * 256.0));
}

// The exact sine costs microseconds and a wave position takes 64 values: each is computed once, on
// first use. A slot holds the value plus 1, so 0 marks one not yet filled (see loadSlot).
constexpr int32_t SINE_TABLE_FIRST = -64;
constexpr int32_t SINE_TABLE_END = 64;
// 128 slots cover positions -64 to 63.
int32_t sineTable[SINE_TABLE_END - SINE_TABLE_FIRST];

int32_t sineWave(int32_t position) {
    return keptValue<int32_t, SINE_TABLE_FIRST, 1>(sineTable, position,
                                                   [](int64_t p) { return sineWaveComputed(int32_t(p)); });
}

int32_t rampWave(int32_t position) {
    const int64_t p = position;
    // Positive positions climb by 8, and negative ones fall from 255: 10 gives 80, -32 gives 255
    // and -1 gives 7.
    return wrap32(p >= 0 ? p * 8 : 255 - (p + 32) * 8);
}

// One step of an 8-bit waveform position: the sum wraps in 8 bits, then folds back into -32..31.
int8_t advancePosition(int8_t position, uint8_t speed) {
    // Position 30 with speed 5 sums to 35, which is above 31, and becomes -29; -3 with speed 10
    // wraps in 8 bits to 7.
    int32_t next = static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint8_t>(position) + speed));
    if (next > 31) next -= 64;
    return static_cast<int8_t>(next);
}

}  // namespace

int32_t vibratoWaveform(int32_t selector, int32_t position) {
    switch (selector & 3) {
    case 0: return sineWave(position);
    case 1: return rampWave(position);
    default: return 255;   // 2, and 3 which is square for vibrato
    }
}

namespace {

int32_t tremoloWaveformFt2(int32_t selector, int32_t position, int32_t vibratoPosition) {
    switch (selector & 3) {
    case 0: return sineWave(position);
    case 1: {
        // The FT2 ramp takes its direction from the vibrato position, not the tremolo one. Its
        // magnitude is the low five bits times 8, inverted from 255 when the vibrato position is
        // negative.
        const int32_t magnitude = (position & 31) * 8;
        return vibratoPosition < 0 ? 255 - magnitude : magnitude;
    }
    default: return 255;   // 2, and 3 which is square here too
    }
}

}  // namespace

int32_t tremoloWaveform(int32_t selector, int32_t position) {
    switch (selector & 3) {
    case 1: return rampWave(position);
    case 2: return 255;
    default: return sineWave(position);   // 0, and 3 which is sine for tremolo
    }
}

void tonePortamento(Channel* channel) {
    // Steps 4 period units per speed point and stops at the target rather than passing it: period
    // 1000, target 1010 and speed 4 step by 16 and land on 1010.
    const int64_t move = static_cast<int64_t>(channel->portaSpeed) * 4;
    if (channel->period < channel->portaTarget) {
        const int64_t next = channel->period + move;
        channel->period = next > channel->portaTarget ? channel->portaTarget : static_cast<int32_t>(next);
    } else if (channel->period > channel->portaTarget) {
        const int64_t next = channel->period - move;
        channel->period = next < channel->portaTarget ? channel->portaTarget : static_cast<int32_t>(next);
    }
    channel->updateFlags |= UPDATE_PITCH;
}

void vibrato(Channel* channel) {
    const int32_t w = vibratoWaveform(channel->waveControl & 3, channel->vibratoPos);
    // Clearing the low two bits makes the offset a multiple of 4: w 255 at depth 8 gives 2040 >> 5
    // = 63, then 60, and a non-negative position gives -60.
    const int32_t d = ((w * channel->vibratoDepth) >> 5) & ~3;
    // The sign comes from the half-cycle of the position, never from the waveform.
    channel->periodDelta = channel->vibratoPos >= 0 ? -d : d;
    channel->updateFlags |= UPDATE_PITCH;
}

void vibratoTick(Channel* channel) {
    vibrato(channel);
    // The position advances after use, so the first tick uses the position as it stood.
    channel->vibratoPos = advancePosition(channel->vibratoPos, channel->vibratoSpeed);
}

void tremolo(Channel* channel, bool ft2Waveforms) {
    const int32_t w = ft2Waveforms
                          ? tremoloWaveformFt2((channel->waveControl >> 4) & 3, channel->tremoloPos, channel->vibratoPos)
                          : tremoloWaveform((channel->waveControl >> 4) & 3, channel->tremoloPos);
    // The offset is clamped so that volume plus offset stays within 0..64: volume 60, w 255 and
    // depth 4 give 1020 >> 6 = 15, cut to 4.
    int64_t d = (w * channel->tremoloDepth) >> 6;
    const int64_t volume = channel->volume;
    if (channel->tremoloPos >= 0) {
        if (volume + d > 64) d = 64 - volume;
        channel->volumeDelta = wrap32(d);
    } else {
        if (volume - d < 0) d = volume;
        channel->volumeDelta = wrap32(-d);
    }
    channel->tremoloPos = advancePosition(channel->tremoloPos, channel->tremoloSpeed);
    channel->updateFlags |= UPDATE_VOLUME;
}

void tremor(Channel* channel) {
    // The note sounds while the counter is below tremorOnTicks and is silenced for the rest of the
    // cycle. With on 2 and off 3 it sounds on counts 0 and 1 and mutes on 2, 3 and 4, after which
    // the counter returns to 0.
    if (channel->tremorCounter >= channel->tremorOnTicks) {
        channel->volumeDelta = wrap32(-static_cast<int64_t>(channel->volume));
    }
    channel->tremorCounter = static_cast<uint8_t>(channel->tremorCounter + 1);
    if (channel->tremorCounter >= channel->tremorOnTicks + channel->tremorOffTicks) {
        channel->tremorCounter = 0;
    }
    channel->updateFlags |= UPDATE_VOLUME;
}

void tonePortamentoFt2(Channel* channel) {
    const int64_t move = static_cast<int64_t>(channel->portaSpeed) * 4;
    // A falling portamento snaps to the target once it reaches or passes it, and then turns its
    // direction to 1. Any other direction adds to the period and stops at the target, so a period
    // already above the target lands on it at once.
    if (channel->portaDirection < 0) {
        const int64_t next = channel->period - move;
        if (next <= channel->portaTarget) {
            channel->period = channel->portaTarget;
            channel->portaDirection = 1;
        } else {
            channel->period = static_cast<int32_t>(next);
        }
    } else {
        const int64_t next = channel->period + move;
        channel->period = next >= channel->portaTarget ? channel->portaTarget : static_cast<int32_t>(next);
    }
    channel->updateFlags |= UPDATE_PITCH;
}

void tremorFt2(Channel* channel) {
    uint8_t on = channel->tremorOn & TREMOR_SOUNDS;
    // A zero counter flips the phase and reloads the counter, so each phase lasts its tick count
    // plus one call: onTicks 1 sounds for two calls.
    if (channel->tremorCounter == 0) {
        on ^= TREMOR_SOUNDS;
        channel->tremorCounter = on ? channel->tremorOnTicks : channel->tremorOffTicks;
    } else {
        channel->tremorCounter = static_cast<uint8_t>(channel->tremorCounter - 1);
    }
    // A silent phase is stored as TREMOR_MUTED, which tremorMuteFt2 turns into a volume offset.
    channel->tremorOn = on != 0 ? on : uint8_t{TREMOR_MUTED};
    channel->updateFlags |= UPDATE_VOLUME;
}

void tremorMuteFt2(Channel* channel) {
    if (channel->tremorOn & TREMOR_MUTED) {
        channel->volumeDelta = wrap32(-static_cast<int64_t>(channel->volume));
        channel->updateFlags |= UPDATE_VOLUME;
    }
}

int32_t retrigVolume(int32_t volume, uint8_t mode) {
    int32_t v = volume;
    switch (mode) {
    case 0: case 8: break;
    case 1: v -= 1; break;
    case 2: v -= 2; break;
    case 3: v -= 4; break;
    case 4: v -= 8; break;
    case 5: v -= 16; break;
    case 6: v = v * 2 / 3; break;
    case 7: v >>= 1; break;
    case 9: v += 1; break;
    case 10: v += 2; break;
    case 11: v += 4; break;
    case 12: v += 8; break;
    case 13: v += 16; break;
    case 14: v = v * 3 / 2; break;
    // Modes 15 and up double the volume. The result is clamped to 0..64: volume 40 gives 26 in
    // mode 6, 60 in mode 14 and 64 in mode 15.
    default: v *= 2; break;
    }
    return v > 64 ? 64 : (v < 0 ? 0 : v);
}

void multiRetrigCount(Channel* channel) {
    const int32_t count = channel->retrigCounter + 1;
    // With interval 3 the calls count 1, then 2, then retrigger and restart at 0. An interval of 0
    // or 1 retriggers on every call.
    if (count < channel->retrigInterval) {
        channel->retrigCounter = static_cast<uint8_t>(count);
        return;
    }
    channel->retrigCounter = 0;
    channel->volume = retrigVolume(channel->volume, channel->retrigVolumeMode);
    channel->updateFlags |= UPDATE_PITCH | UPDATE_VOLUME | UPDATE_TRIGGER;
}

void applyVolumeColumnRow(Channel* channel, VolumeCommand command, uint8_t value, const Behaviour& behaviour) {
    // The fine slides are not in this list, so with the FT2 flag they still act on the row's tick,
    // while the four plain slides do nothing here.
    if (behaviour.volumeColumnSlidesFt2 && (command == VOLUME_SLIDE_DOWN || command == VOLUME_SLIDE_UP ||
                                           command == VOLUME_PAN_SLIDE_LEFT || command == VOLUME_PAN_SLIDE_RIGHT))
        return;
    applyVolumeColumn(channel, command, value);
}

void applyVolumeColumn(Channel* channel, VolumeCommand command, uint8_t value) {
    const int32_t x = value;
    const int64_t volume = channel->volume;
    switch (command) {
    case VOLUME_SET:
        // The value is stored as given, without a 0..64 clamp.
        channel->volume = x;
        channel->updateFlags |= UPDATE_VOLUME;
        break;
    case VOLUME_SLIDE_DOWN: case VOLUME_FINE_SLIDE_DOWN:
        channel->volume = volume - x < 0 ? 0 : wrap32(volume - x);
        channel->updateFlags |= UPDATE_VOLUME;
        break;
    case VOLUME_SLIDE_UP: case VOLUME_FINE_SLIDE_UP:
        channel->volume = volume + x > 64 ? 64 : wrap32(volume + x);
        channel->updateFlags |= UPDATE_VOLUME;
        break;
    case VOLUME_VIBRATO_SPEED:
        channel->vibratoSpeed = value;
        break;
    case VOLUME_VIBRATO:
        channel->vibratoDepth = value;
        break;
    case VOLUME_SET_PAN:
        channel->pan = x;
        channel->updateFlags |= UPDATE_PAN;
        break;
    case VOLUME_PAN_SLIDE_LEFT:   // deliberate: pan slides here have no limit; the voice clamps
        channel->pan = wrap32(static_cast<int64_t>(channel->pan) - x);
        channel->updateFlags |= UPDATE_PAN;
        break;
    case VOLUME_PAN_SLIDE_RIGHT:
        channel->pan = wrap32(static_cast<int64_t>(channel->pan) + x);
        channel->updateFlags |= UPDATE_PAN;
        break;
    case VOLUME_TONE_PORTA:
        // A speed of 0 keeps the previous one, and clearing UPDATE_TRIGGER drops any trigger this
        // row has set.
        if (x != 0) channel->portaSpeed = value;
        channel->portaTarget = channel->notePeriod;
        channel->updateFlags &= static_cast<uint8_t>(~UPDATE_TRIGGER);
        break;
    default:
        break;   // none, and the command that does nothing
    }
}

void noteCut(Channel* channel) {
    channel->volume = 0;
    channel->updateFlags |= UPDATE_VOLUME;
}

namespace {
// The period as FT2's signed 16-bit register holds it.
int32_t signed16(int64_t value) {
    // 40000 becomes 40000 - 65536 = -25536.
    return static_cast<int32_t>((static_cast<uint64_t>(value) + 0x8000u) & 0xFFFFu) - 0x8000;
}
}  // namespace

int32_t periodSlideUp(int32_t period, int64_t amount, const Behaviour& behaviour) {
    const int64_t p = int64_t{period} - amount;
    if (!behaviour.periodWrapFt2)
        return saturateUnbounded(p);
    const int32_t s = signed16(p);
    if (s < FT2_PERIOD_LOWEST) return FT2_PERIOD_LOWEST;
    if (s > FT2_PERIOD_HIGHEST) return FT2_PERIOD_HIGHEST;
    return s;
}

int32_t periodSlideDown(int32_t period, int64_t amount, const Behaviour& behaviour) {
    const int64_t p = int64_t{period} + amount;
    if (!behaviour.periodWrapFt2)
        return saturateUnbounded(p);
    const int32_t s = signed16(p);
    // Past 32767 the register reads negative, below the limit: the slide goes on and wraps.
    if (s > FT2_PERIOD_HIGHEST) return FT2_PERIOD_HIGHEST;
    // The mask turns a wrapped negative back into its 16-bit pattern: -25536, if not above
    // FT2_PERIOD_HIGHEST, returns as 40000.
    return s & 0xFFFF;
}
