#include "player/channel.h"
#include "player/effects.h"
#include "player/envelope.h"
#include "player/sequencer.h"
#include "player/voice_update.h"
#include "song/xm_format.h"

namespace {

constexpr uint8_t TICK_SOUND_FLAGS = UPDATE_PITCH | UPDATE_VOLUME | UPDATE_PAN | UPDATE_TRIGGER;

void volumeSlide(Channel* ch)
{
    const uint8_t m = ch->volumeSlideMemory;
    if (m >> 4) {
        ch->volume += m >> 4;
        if (ch->volume > 64)
            ch->volume = 64;
    } else if (m & 15) {
        ch->volume -= m & 15;
        if (ch->volume < 0)
            ch->volume = 0;
    }
    ch->updateFlags |= UPDATE_VOLUME;
}

void globalVolumeSlide(PlayState* state)
{
    const uint8_t m = state->globalVolumeSlideMemory;
    if (m >> 4) {
        state->globalVolume += m >> 4;
        if (state->globalVolume > 64)
            state->globalVolume = 64;
    } else if (m & 15) {
        state->globalVolume -= m & 15;
        if (state->globalVolume < 0)
            state->globalVolume = 0;
    }
}

void panSlide(Channel* ch)
{
    const uint8_t m = ch->panSlideMemory;
    if (m >> 4) {
        ch->pan += m >> 4;
        if (ch->pan > 255)
            ch->pan = 255;
    } else if (m & 15) {
        ch->pan -= m & 15;
        if (ch->pan < 0)
            ch->pan = 0;
    }
    ch->updateFlags |= UPDATE_PAN;
}

void multiRetrig(Channel* ch, int32_t tick)
{
    if (ch->retrigInterval == 0 || tick % ch->retrigInterval != 0)
        return;
    int32_t v = ch->volume;
    switch (ch->retrigVolumeMode) {
    case 0:
        ch->updateFlags |= UPDATE_TRIGGER;
        return;
    case 1: v -= 1; break;
    case 2: v -= 2; break;
    case 3: v -= 4; break;
    case 4: v -= 8; break;
    case 5: v -= 16; break;
    case 6: v = v * 2 / 3; break;
    case 7: v >>= 1; break;
    case 8: break;
    case 9: v += 1; break;
    case 10: v += 2; break;
    case 11: v += 4; break;
    case 12: v += 8; break;
    case 13: v += 16; break;
    case 14: v = v * 3 / 2; break;
    default: v *= 2; break;
    }
    ch->volume = v > 64 ? 64 : (v < 0 ? 0 : v);
    ch->updateFlags |= UPDATE_VOLUME | UPDATE_TRIGGER;
}

void arpeggio(const Song* song, const PlayState* state, Channel* ch, const Sample* sample, uint8_t p, int32_t tick)
{
    if (p == 0)
        return;
    const int32_t phase = tick % 3;
    if (phase != 0) {
        const int32_t x = phase == 1 ? p >> 4 : p & 15;
        if (song->flags & SONG_FLAG_LINEAR)
            ch->periodDelta = x * 64;
        else
            ch->periodDelta = amigaPeriod(ch->realNote + x, sampleFinetune(state, sample)) -
                              amigaPeriod(ch->realNote, sampleFinetune(state, sample));
    }
    ch->updateFlags |= UPDATE_PITCH;
}

void volumeColumnTick(Channel* ch, uint8_t v)
{
    const int32_t x = v & 15;
    switch (v >> 4) {
    case VOL_SLIDE_DOWN:
        ch->volume -= x;
        if (ch->volume < 0)
            ch->volume = 0;
        ch->updateFlags |= UPDATE_VOLUME;
        break;
    case VOL_SLIDE_UP:
        ch->volume += x;
        if (ch->volume > 64)
            ch->volume = 64;
        ch->updateFlags |= UPDATE_VOLUME;
        break;
    case VOL_VIBRATO:
        ch->vibratoDepth = static_cast<uint8_t>(x);
        vibratoTick(ch);
        break;
    case VOL_PAN_LEFT:
        // Deliberately no lower limit; the hand-off clamps what the voice gets.
        ch->pan = saturateUnbounded(int64_t{ch->pan} - x);
        ch->updateFlags |= UPDATE_PAN;
        break;
    case VOL_PAN_RIGHT:
        ch->pan = saturateUnbounded(int64_t{ch->pan} + x);
        ch->updateFlags |= UPDATE_PAN;
        break;
    case VOL_TONE_PORTA:
        tonePortamento(ch);
        break;
    default:
        break;
    }
}

void extendedTick(Channel* ch, const Cell& cell, const Sample* sample, int32_t tick)
{
    const int32_t x = cell.param & 15;
    switch (cell.param >> 4) {
    case EFX_RETRIG_NOTE:
        if (x != 0 && tick % x == 0)
            ch->updateFlags |= UPDATE_PITCH | UPDATE_VOLUME | UPDATE_TRIGGER;
        break;
    case EFX_NOTE_CUT:
        if (tick == x) {
            ch->volume = 0;
            ch->updateFlags |= UPDATE_VOLUME;
        }
        break;
    case EFX_NOTE_DELAY:
        if (tick == x) {
            // The delayed note strikes its instrument again, whether or not the cell names one.
            resetChannelInstrument(ch, sample);
            ch->period = ch->notePeriod;
            ch->updateFlags |= UPDATE_PITCH;
            if (cell.volumeColumn != 0)
                applyVolumeColumn(ch, cell.volumeColumn);
            ch->updateFlags |= UPDATE_TRIGGER;
        } else {
            ch->updateFlags &= static_cast<uint8_t>(~TICK_SOUND_FLAGS);
        }
        break;
    default:
        break;
    }
}

void tickEffect(const Song* song, PlayState* state, Channel* ch, const Cell& cell, const Sample* sample, int32_t tick)
{
    switch (cell.effect) {
    case FX_ARPEGGIO:
        arpeggio(song, state, ch, sample, cell.param, tick);
        break;
    case FX_PORTA_UP:
        ch->period -= ch->portaUpMemory * 4;
        if (ch->period < 56)
            ch->period = 56;
        ch->periodDelta = 0;
        ch->updateFlags |= UPDATE_PITCH;
        break;
    case FX_PORTA_DOWN:
        // Deliberately no upper limit; only the saturation keeps an endless slide defined.
        ch->period = saturateUnbounded(int64_t{ch->period} + ch->portaDownMemory * 4);
        ch->periodDelta = 0;
        ch->updateFlags |= UPDATE_PITCH;
        break;
    case FX_TONE_PORTA:
        ch->periodDelta = 0;
        tonePortamento(ch);
        break;
    case FX_VIBRATO:
        vibratoTick(ch);
        break;
    case FX_TONE_PORTA_VOLSLIDE:
        ch->periodDelta = 0;
        tonePortamento(ch);
        volumeSlide(ch);
        break;
    case FX_VIBRATO_VOLSLIDE:
        vibratoTick(ch);
        volumeSlide(ch);
        break;
    case FX_TREMOLO:
        tremolo(ch);
        break;
    case FX_VOLUME_SLIDE:
        volumeSlide(ch);
        break;
    case FX_EXTENDED:
        extendedTick(ch, cell, sample, tick);
        break;
    case FX_GLOBAL_VOLUME_SLIDE:
        globalVolumeSlide(state);
        break;
    case FX_PAN_SLIDE:
        panSlide(ch);
        break;
    case FX_MULTI_RETRIG:
        multiRetrig(ch, tick);
        break;
    case FX_TREMOR:
        tremor(ch);
        break;
    default:
        break;
    }
}

}  // namespace

void processTick(const Song* song, PlayState* state)
{
    const Cell* cells = currentRowCells(song, state);
    if (!cells)
        return;
    const int32_t tick = state->tick;
    const int32_t channels = sequencerChannelCount(song);
    for (int32_t i = 0; i < channels; i++) {
        Channel* ch = &state->channels[i];
        const Cell& cell = cells[i];
        InstrumentLookup found = lookupInstrument(song, ch->instrumentIndex, ch->note);
        ch->volumeDelta = 0;
        ch->periodDelta = 0;
        ch->updateFlags = 0;
        runEnvelopeStage(ch, found.instrument, false);
        volumeColumnTick(ch, cell.volumeColumn);
        tickEffect(song, state, ch, cell, found.sample, tick);
        instrumentVibrato(ch, found.instrument);
        updateVoice(state, ch, found.sample, song);
    }
}
