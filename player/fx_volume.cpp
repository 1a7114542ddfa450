/*
 * Applies the volume, pan and global volume effects and the volume column. volumeRow runs on a
 * row's first tick, storing each slide's parameter in its memory and applying the set and fine
 * effects at once; volumeTick runs on each later tick and applies the slides from those memories.
 * applyVolumeColumn and volumeColumnTick do the same split for the volume column. Memories live on
 * the channel, except the global volume slide's, which lives in the PlayState beside globalVolume.
 */
#include "player/fx_volume.h"

#include "player/envelope.h"
#include "player/fx_pitch.h"
#include "player/fx_wave.h"
#include "player/sequencer.h"

namespace {

// Volume and global volume stay within 0..64 where clamped.
constexpr int32_t VOLUME_HIGHEST = 64;
// Pan's range for Pxy slides and the FT2 volume-column pan slides.
constexpr int32_t PAN_HIGHEST = 255;

int32_t minInt(int32_t a, int32_t b) { return a < b ? a : b; }

// A slide by a memory of two halves: up by x, or else down by y, within 0..highest.
void slideBy(int32_t* value, uint8_t memory, int32_t highest)
{
    // The up half wins: memory 0x32 slides up by 3 only, and 0x05 down by 5.
    if (memory >> 4) {
        *value += memory >> 4;
        if (*value > highest)
            *value = highest;
    } else if (memory & 15) {
        *value -= memory & 15;
        if (*value < 0)
            *value = 0;
    }
}

void volumeSlide(Channel* ch)
{
    slideBy(&ch->volume, ch->volumeSlideMemory, VOLUME_HIGHEST);
    ch->updateFlags |= UPDATE_VOLUME;
}

// The memory a slide keeps: a value of 0 leaves it.
void remember(uint8_t* memory, uint8_t value)
{
    // Shared by the slides whose parameter 00 means "as last time".
    if (value != 0)
        *memory = value;
}

}  // namespace

void volumeRow(PlayState* state, Channel* ch, const Cell& cell, const Instrument* instrument)
{
    const Behaviour& b = state->behaviour;
    const uint8_t p = cell.effectValue;
    switch (cell.effect) {
    case EFFECT_SET_VOLUME:
        // Deliberately no upper limit: Cxx above 0x40 gives a volume above 64.
        ch->volume = p;
        ch->updateFlags |= UPDATE_VOLUME;
        break;
    case EFFECT_VOLUME_SLIDE:
    case EFFECT_TONE_PORTA_VOLUME_SLIDE:
    case EFFECT_VIBRATO_VOLUME_SLIDE:
        // Axy, 5xy and 6xy share one memory; the slide itself waits for volumeTick.
        remember(&ch->volumeSlideMemory, p);
        break;
    case EFFECT_FINE_VOLUME_UP:
        remember(&ch->fineVolumeSlideMemory, p);
        // Applied once, here, clamped to 64; its memory is shared with the fine slide down unless
        // fineVolumeSlideSeparateMemory.
        ch->volume = minInt(ch->volume + ch->fineVolumeSlideMemory, VOLUME_HIGHEST);
        ch->updateFlags |= UPDATE_VOLUME;
        break;
    case EFFECT_FINE_VOLUME_DOWN:
        // With this flag fine slides down keep their own memory, leaving the fine slide up's
        // untouched.
        if (b.fineVolumeSlideSeparateMemory) {
            remember(&ch->fineVolumeDownMemory, p);
            ch->volume -= ch->fineVolumeDownMemory;
        } else {
            remember(&ch->fineVolumeSlideMemory, p);
            ch->volume -= ch->fineVolumeSlideMemory;
        }
        if (ch->volume < 0)
            ch->volume = 0;
        ch->updateFlags |= UPDATE_VOLUME;
        break;
    case EFFECT_SET_GLOBAL_VOLUME:
        // Values above 0x40 are clamped to 64; the channel's volume is flagged for update too.
        state->globalVolume = minInt(p, VOLUME_HIGHEST);
        ch->updateFlags |= UPDATE_VOLUME;
        break;
    case EFFECT_GLOBAL_VOLUME_SLIDE:
        remember(&state->globalVolumeSlideMemory, p);
        break;
    case EFFECT_SET_PAN:
        ch->pan = p;
        ch->updateFlags |= UPDATE_PAN;
        break;
    case EFFECT_PAN_SLIDE:
        // P00 keeps the last memory and flags nothing on this tick.
        if (p != 0) {
            ch->panSlideMemory = p;
            ch->updateFlags |= UPDATE_PAN;
        }
        break;
    case EFFECT_ENVELOPE_POSITION:
        // Lxx moves the volume envelope only
        if (envelopeOn(instrument->volumeEnvelope, b))
            seekEnvelope(&ch->volEnv, instrument->volumeEnvelope, p, b.envelopePositionFt2);
        // ... but for the FT2 set the pan envelope too, when the volume envelope has its sustain on.
        if (b.envelopePositionFt2 && (instrument->volumeEnvelope.flags & ENVELOPE_SUSTAIN) &&
            envelopeOn(instrument->panEnvelope, b))
            seekEnvelope(&ch->panEnv, instrument->panEnvelope, p, true);
        break;
    default:
        break;
    }
}

void volumeTick(PlayState* state, Channel* ch, const Cell& cell)
{
    switch (cell.effect) {
    case EFFECT_VOLUME_SLIDE:
    case EFFECT_TONE_PORTA_VOLUME_SLIDE:
    case EFFECT_VIBRATO_VOLUME_SLIDE:
        volumeSlide(ch);
        break;
    case EFFECT_GLOBAL_VOLUME_SLIDE:
        slideBy(&state->globalVolume, state->globalVolumeSlideMemory, VOLUME_HIGHEST);
        break;
    case EFFECT_PAN_SLIDE:
        slideBy(&ch->pan, ch->panSlideMemory, PAN_HIGHEST);
        ch->updateFlags |= UPDATE_PAN;
        break;
    default:
        break;
    }
}

void applyVolumeColumn(Channel* channel, VolumeCommand command, uint8_t value)
{
    const int32_t x = value;
    // Widened to 64 bits so the sum or difference below is computed before wrap32 narrows it.
    const int64_t volume = channel->volume;
    switch (command) {
    case VOLUME_SET:
        channel->volume = x;
        channel->updateFlags |= UPDATE_VOLUME;
        break;
    case VOLUME_SLIDE_DOWN: case VOLUME_FINE_SLIDE_DOWN:
        // Both slide strengths clamp at 0 here; applyVolumeColumnRow keeps the plain slides out of
        // this path for the FT2 set.
        channel->volume = volume - x < 0 ? 0 : wrap32(volume - x);
        channel->updateFlags |= UPDATE_VOLUME;
        break;
    case VOLUME_SLIDE_UP: case VOLUME_FINE_SLIDE_UP:
        channel->volume = volume + x > VOLUME_HIGHEST ? VOLUME_HIGHEST : wrap32(volume + x);
        channel->updateFlags |= UPDATE_VOLUME;
        break;
    case VOLUME_VIBRATO_SPEED:
        // Vibrato speed and depth only set the channel's values; the wave code moves the pitch.
        vibratoColumnSpeed(channel, value);
        break;
    case VOLUME_VIBRATO:
        vibratoColumnDepth(channel, value);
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
        // `value` 0 is passed through; tonePortaColumnRow keeps the last speed then.
        tonePortaColumnRow(channel, value);
        break;
    default:
        break;   // none, and the command that does nothing
    }
}

void volumeColumnTick(const PlayState* state, Channel* ch, const Cell& cell)
{
    const Behaviour& b = state->behaviour;
    const int32_t x = cell.volumeValue;
    const VolumeCommand command = cell.volumeCommand;
    if (b.volumeColumnSlidesFt2 && (command == VOLUME_PAN_SLIDE_LEFT || command == VOLUME_PAN_SLIDE_RIGHT)) {
        // Pan slides stop at the edges; a slide left by 0 goes hard left.
        const int32_t pan = command == VOLUME_PAN_SLIDE_RIGHT ? ch->pan + x : x == 0 ? 0 : ch->pan - x;
        // Clamped to 0..255, e.g. pan 250 slid right by 10 gives 255.
        ch->pan = pan < 0 ? 0 : pan > PAN_HIGHEST ? PAN_HIGHEST : pan;
        ch->updateFlags |= UPDATE_PAN;
        return;
    }
    switch (command) {
    case VOLUME_SLIDE_DOWN:
        // Later-tick slides clamp to 0..64 on each tick, unlike the unclamped Cxx.
        ch->volume -= x;
        if (ch->volume < 0)
            ch->volume = 0;
        ch->updateFlags |= UPDATE_VOLUME;
        break;
    case VOLUME_SLIDE_UP:
        ch->volume += x;
        if (ch->volume > VOLUME_HIGHEST)
            ch->volume = VOLUME_HIGHEST;
        ch->updateFlags |= UPDATE_VOLUME;
        break;
    case VOLUME_VIBRATO:
        // The volume column's value is passed as a depth; vibratoColumnTick keeps it only outside
        // the FT2 set.
        vibratoColumnTick(ch, cell.volumeValue, b);
        break;
    case VOLUME_PAN_SLIDE_LEFT:
        // Deliberately no lower limit; the hand-off clamps what the voice gets.
        ch->pan = saturateUnbounded(int64_t{ch->pan} - x);
        ch->updateFlags |= UPDATE_PAN;
        break;
    case VOLUME_PAN_SLIDE_RIGHT:
        ch->pan = saturateUnbounded(int64_t{ch->pan} + x);
        ch->updateFlags |= UPDATE_PAN;
        break;
    case VOLUME_TONE_PORTA:
        tonePortaColumnTick(state, ch);
        break;
    default:
        break;
    }
}
