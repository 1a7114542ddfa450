/*
 * Applies the effects that strike, cut or silence a note, on a row's first tick (triggerRow) and
 * on each later tick (triggerTick), by recording what changed in the channel's fields and
 * updateFlags rather than driving the voice directly. Most effects have an exact-set path and an
 * FT2-set path chosen by Behaviour flags. Rxy keeps its interval, volume mode and counter on the
 * channel, and tremor keeps its lengths, counter and tremorOn bits. With tremorFt2, triggerRowEnd
 * and triggerTickEnd must run after each tick's effects so a muted note stays silent on that tick.
 */
#include "player/fx_trigger.h"

#include "mixer/voice.h"
#include "player/sequencer.h"

namespace {

// Everything a fresh strike must resend: pitch, volume and trigger together, used by E9x.
constexpr uint8_t STRIKE_FLAGS = UPDATE_PITCH | UPDATE_VOLUME | UPDATE_TRIGGER;

// Rxy by the exact set: on each tick the interval divides, the note strikes again.
void multiRetrig(Channel* ch, int32_t tick)
{
    // An interval of 0 never retriggers; otherwise only ticks divisible by it do, e.g. interval 3
    // strikes on ticks 3, 6 and 9.
    if (ch->retrigInterval == 0 || tick % ch->retrigInterval != 0)
        return;
    // Volume mode 0 strikes again with the volume untouched.
    if (ch->retrigVolumeMode == 0) {
        ch->updateFlags |= UPDATE_TRIGGER;
        return;
    }
    ch->volume = retrigVolume(ch->volume, ch->retrigVolumeMode);
    ch->updateFlags |= UPDATE_VOLUME | UPDATE_TRIGGER;
}

// FT2 set: whether the cell gives a note that tremor muted its sound back.
bool setsVolume(const Cell& cell)
{
    // Volume-column commands that count as giving a volume, the inert command among them.
    switch (cell.volumeCommand) {
    case VOLUME_SET: case VOLUME_INERT: case VOLUME_SLIDE_DOWN: case VOLUME_SLIDE_UP:
    case VOLUME_FINE_SLIDE_DOWN: case VOLUME_FINE_SLIDE_UP:
        return true;
    default:
        break;
    }
    return cell.effect == EFFECT_SET_VOLUME || cell.effect == EFFECT_VOLUME_SLIDE ||
           cell.effect == EFFECT_FINE_VOLUME_UP || cell.effect == EFFECT_FINE_VOLUME_DOWN;
}

// The mute cancels the whole volume through volumeDelta, leaving channel->volume as it is, so the
// sound returns unchanged once the muted bit clears.
void tremorMuteFt2(Channel* channel)
{
    if (channel->tremorOn & TREMOR_MUTED) {
        channel->volumeDelta = wrap32(-static_cast<int64_t>(channel->volume));
        channel->updateFlags |= UPDATE_VOLUME;
    }
}

}  // namespace

void triggerRow(PlayState* state, Channel* ch, const Cell& cell, const Sample* sample)
{
    const Behaviour& b = state->behaviour;
    const uint8_t p = cell.effectValue;
    const uint8_t hi = p >> 4;
    const uint8_t lo = p & 15;
    switch (cell.effect) {
    case EFFECT_SAMPLE_OFFSET: {
        if (p != 0)
            ch->sampleOffsetMemory = p;
        // The memory counts 256-byte steps, e.g. 9x10 starts 4096 in; the comparison treats
        // loopStart + loopLength as the sample's end.
        uint32_t offset = static_cast<uint32_t>(ch->sampleOffsetMemory) * 256u;
        if (offset < sample->loopStart + sample->loopLength) {
            if (Voice* voice = channelVoice(state, ch))
                voice->startOffset = offset;
        } else if (b.sampleOffsetPastEndStops) {
            // The struck note falls silent; a held one plays on.
            if (ch->updateFlags & UPDATE_TRIGGER)
                ch->updateFlags |= UPDATE_STOP;
        } else {
            // The note is not struck fresh but restarted instead.
            ch->updateFlags &= static_cast<uint8_t>(~UPDATE_TRIGGER);
            ch->updateFlags |= UPDATE_RESTART;
        }
        break;
    }
    case EFFECT_RETRIGGER:
        // E90 strikes the note again once, on the row's first tick.
        if (b.retrigE90 && p == 0)
            ch->updateFlags |= STRIKE_FLAGS;
        break;
    case EFFECT_MULTI_RETRIG:
        if (b.multiRetrigFt2) {
            // Separate memories; the count runs on tick 0 unless the volume column sets a volume
            // above 0 (a volume of 0, a slide or a pan there lets it run).
            if (hi != 0)
                ch->retrigVolumeMode = hi;
            if (lo != 0)
                ch->retrigInterval = lo;
            // Only a volume-column set above 0 holds the count back on tick 0.
            if (!(cell.volumeCommand == VOLUME_SET && cell.volumeValue != 0))
                multiRetrigCount(ch);
            break;
        }
        if (p != 0) {
            ch->retrigVolumeMode = hi;
            ch->retrigInterval = lo;
        }
        break;
    case EFFECT_TREMOR:
        if (b.tremorFt2) {
            // The raw lengths are kept; nothing happens on tick 0.
            if (p != 0) {
                // Stored raw: tremorFt2 reloads its counter with these lengths.
                ch->tremorOnTicks = hi;
                ch->tremorOffTicks = lo;
            }
            break;
        }
        if (p != 0) {
            // The exact set stores x + 1 and y + 1, so T23 sounds 3 ticks and mutes 4.
            ch->tremorOnTicks = static_cast<uint8_t>(hi + 1);
            ch->tremorOffTicks = static_cast<uint8_t>(lo + 1);
        }
        // The exact set's tremor also counts on the row's first tick.
        tremor(ch);
        break;
    default:
        break;   // note cut and Kxx act on later ticks
    }
}

void triggerTick(const PlayState* state, Channel* ch, const Cell& cell, const Instrument* instrument, int32_t tick)
{
    const Behaviour& b = state->behaviour;
    const int32_t x = cell.effectValue;
    switch (cell.effect) {
    case EFFECT_RETRIGGER:
        // On later ticks E9x strikes on each tick divisible by x; x = 0 is left to triggerRow.
        if (x != 0 && tick % x == 0)
            ch->updateFlags |= STRIKE_FLAGS;
        break;
    case EFFECT_NOTE_CUT:
        if (tick == x)
            noteCut(ch);
        break;
    case EFFECT_MULTI_RETRIG:
        if (b.multiRetrigFt2)
            multiRetrigCount(ch);
        else
            multiRetrig(ch, tick);
        break;
    case EFFECT_TREMOR:
        if (b.tremorFt2)
            tremorFt2(ch);
        else
            tremor(ch);
        break;
    case EFFECT_KEY_OFF:
        // FT2 set: Kxx keys off on tick xx (K00 did on the row's first tick).
        if (b.keyOffFt2 && tick == x)
            keyOffFt2(ch, instrument, b);
        break;
    default:
        break;
    }
}

void triggerRowEnd(Channel* channel, const Cell& cell, const Behaviour& behaviour)
{
    if (!behaviour.tremorFt2)
        return;
    // Clearing the mute before tremorMuteFt2 lets a volume-giving cell sound on this very tick.
    if (setsVolume(cell))
        channel->tremorOn &= static_cast<uint8_t>(~TREMOR_MUTED);
    tremorMuteFt2(channel);
}

void triggerTickEnd(Channel* channel, const Behaviour& behaviour)
{
    if (behaviour.tremorFt2)
        tremorMuteFt2(channel);
}

void noteCut(Channel* channel)
{
    channel->volume = 0;
    channel->updateFlags |= UPDATE_VOLUME;
}

void tremor(Channel* channel)
{
    // The counter runs 0 .. on + off - 1: with on 3 and off 4, counts 0..2 sound, counts 3..6
    // cancel the volume, then it wraps to 0.
    if (channel->tremorCounter >= channel->tremorOnTicks) {
        channel->volumeDelta = wrap32(-static_cast<int64_t>(channel->volume));
    }
    channel->tremorCounter = static_cast<uint8_t>(channel->tremorCounter + 1);
    if (channel->tremorCounter >= channel->tremorOnTicks + channel->tremorOffTicks) {
        channel->tremorCounter = 0;
    }
    channel->updateFlags |= UPDATE_VOLUME;
}

void tremorFt2(Channel* channel)
{
    // At counter 0 the phase flips and the counter reloads with the new phase's length; each phase
    // lasts length + 1 ticks, since the flip tick comes before the countdown to 0.
    uint8_t on = channel->tremorOn & TREMOR_SOUNDS;
    if (channel->tremorCounter == 0) {
        on ^= TREMOR_SOUNDS;
        channel->tremorCounter = on ? channel->tremorOnTicks : channel->tremorOffTicks;
    } else {
        channel->tremorCounter = static_cast<uint8_t>(channel->tremorCounter - 1);
    }
    // tremorOn is overwritten, so it holds only the sounding bit or the muted bit.
    channel->tremorOn = on != 0 ? on : uint8_t{TREMOR_MUTED};
    channel->updateFlags |= UPDATE_VOLUME;
}

int32_t retrigVolume(int32_t volume, uint8_t mode)
{
    // Modes 1..5 subtract 1, 2, 4, 8 or 16, 6 takes two thirds, 7 halves, 9..13 add, 14 takes
    // three halves, and 0 and 8 keep the volume; 15 and above double it. The result is clamped to
    // 0..64, e.g. 50 with mode 15 gives 64, and 10 with mode 6 gives 6 by truncation.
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
    default: v *= 2; break;
    }
    return v > 64 ? 64 : (v < 0 ? 0 : v);
}

void multiRetrigCount(Channel* channel)
{
    // With interval 3 the first two calls only count to 1 and 2, and the third strikes and resets
    // to 0; with interval 0 or 1 each call strikes.
    const int32_t count = channel->retrigCounter + 1;
    if (count < channel->retrigInterval) {
        channel->retrigCounter = static_cast<uint8_t>(count);
        return;
    }
    channel->retrigCounter = 0;
    channel->volume = retrigVolume(channel->volume, channel->retrigVolumeMode);
    channel->updateFlags |= UPDATE_PITCH | UPDATE_VOLUME | UPDATE_TRIGGER;
}
