#include "player/channel.h"
#include "player/effects.h"
#include "player/envelope.h"
#include "player/position.h"
#include "player/sequencer.h"
#include "player/voice_update.h"

namespace {

constexpr uint8_t TICK_SOUND_FLAGS = UPDATE_PITCH | UPDATE_VOLUME | UPDATE_PAN | UPDATE_TRIGGER;
constexpr int32_t ARPEGGIO_LOWEST_PERIOD = 1600;   // linear period of note 96 without finetune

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
    if (ch->retrigVolumeMode == 0) {
        ch->updateFlags |= UPDATE_TRIGGER;
        return;
    }
    ch->volume = retrigVolume(ch->volume, ch->retrigVolumeMode);
    ch->updateFlags |= UPDATE_VOLUME | UPDATE_TRIGGER;
}

void arpeggio(const Song* song, const PlayState* state, Channel* ch, const Sample* sample, uint8_t p, int32_t tick)
{
    if (p == 0)
        return;
    // FT2 set: the phase counts from the row's end, so the order of the notes depends on the speed.
    const int32_t phase = state->behaviour.arpeggioFt2 && state->speed > tick ? (state->speed - tick) % 3 : tick % 3;
    if (phase != 0) {
        const int32_t x = phase == 1 ? p >> 4 : p & 15;
        if (song->flags & SONG_FLAG_LINEAR) {
            ch->periodDelta = x * 64;
            // FT2 set: no arpeggio note above note 96 without finetune (period 1600).
            if (state->behaviour.arpeggioFt2 && int64_t{ch->period} - ch->periodDelta < ARPEGGIO_LOWEST_PERIOD)
                ch->periodDelta = ch->period - ARPEGGIO_LOWEST_PERIOD;
        } else
            ch->periodDelta = amigaPeriod(ch->realNote + x, sampleFinetune(state, sample)) -
                              amigaPeriod(ch->realNote, sampleFinetune(state, sample));
    }
    ch->updateFlags |= UPDATE_PITCH;
}

void volumeColumnTick(Channel* ch, const Cell& cell, const Behaviour& b)
{
    const int32_t x = cell.volumeValue;
    const VolumeCommand command = cell.volumeCommand;
    if (b.volumeColumnSlidesFt2 && (command == VOLUME_PAN_SLIDE_LEFT || command == VOLUME_PAN_SLIDE_RIGHT)) {
        // Pan slides stop at the edges; a slide left by 0 goes hard left.
        const int32_t pan = command == VOLUME_PAN_SLIDE_RIGHT ? ch->pan + x : x == 0 ? 0 : ch->pan - x;
        ch->pan = pan < 0 ? 0 : pan > 255 ? 255 : pan;
        ch->updateFlags |= UPDATE_PAN;
        return;
    }
    switch (command) {
    case VOLUME_SLIDE_DOWN:
        ch->volume -= x;
        if (ch->volume < 0)
            ch->volume = 0;
        ch->updateFlags |= UPDATE_VOLUME;
        break;
    case VOLUME_SLIDE_UP:
        ch->volume += x;
        if (ch->volume > 64)
            ch->volume = 64;
        ch->updateFlags |= UPDATE_VOLUME;
        break;
    case VOLUME_VIBRATO:
        ch->vibratoDepth = static_cast<uint8_t>(x);
        vibratoTick(ch);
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
        if (b.tonePortaDirection)
            tonePortamentoFt2(ch);
        else
            tonePortamento(ch);
        break;
    default:
        break;
    }
}

// FT2 set: the delayed cell played on its tick as a first tick would play it.
void delayedCell(const PlayState* state, Channel* ch, const Cell& cell, const Instrument* instrument, const Sample* sample)
{
    const Behaviour& b = state->behaviour;
    // The envelopes start again; volume and pan go back to the sample's only beside an instrument
    // number; the note (the last one for an empty cell) strikes again, but not for a key-off.
    const int32_t volume = ch->volume, pan = ch->pan;
    resetChannelInstrument(ch, sample);
    if (cell.instrument == 0 || cell.note == NOTE_KEY_OFF) {
        ch->volume = volume;
        ch->pan = pan;
    }
    ch->updateFlags |= UPDATE_VOLUME | UPDATE_PAN;
    if (cell.note == NOTE_CUT) {
        noteCut(ch);
    } else if (cell.note != NOTE_KEY_OFF) {
        ch->period = ch->notePeriod;
        ch->updateFlags |= UPDATE_PITCH | UPDATE_TRIGGER;
    } else {
        // A delayed key-off releases the restarted envelope (delaycut); without a volume envelope it
        // only drops the volume, without a fade-out (NoteOffFadeNoEnv, NoteOff).
        const bool envelope = instrument != nullptr && (instrument->volumeEnvelope.flags & ENVELOPE_ON);
        const uint8_t keyOff = ch->keyOff;
        keyOffFt2(ch, instrument);
        if (!envelope)
            ch->keyOff = keyOff;
        if (cell.instrument != 0)
            resetChannelInstrumentKeepingKeyOff(ch, sample, true);
    }
    // A volume-column portamento keeps its old target and speed.
    if (cell.volumeCommand != VOLUME_TONE_PORTA)
        applyVolumeColumnRow(ch, cell.volumeCommand, cell.volumeValue, b);
}

void extendedTick(const PlayState* state, Channel* ch, const Cell& cell, const Instrument* instrument,
                  const Sample* sample, int32_t tick)
{
    const int32_t x = cell.effectValue;
    switch (cell.effect) {
    case EFFECT_RETRIGGER:
        if (x != 0 && tick % x == 0)
            ch->updateFlags |= UPDATE_PITCH | UPDATE_VOLUME | UPDATE_TRIGGER;
        break;
    case EFFECT_NOTE_CUT:
        if (tick == x) {
            ch->volume = 0;
            ch->updateFlags |= UPDATE_VOLUME;
        }
        break;
    case EFFECT_NOTE_DELAY:
        if (state->behaviour.noteDelayFt2) {
            if (x != 0 && tick == x)
                delayedCell(state, ch, cell, instrument, sample);
            break;
        }
        if (tick == x) {
            // The delayed note strikes its instrument again, whether or not the cell names one.
            resetChannelInstrument(ch, sample);
            ch->period = ch->notePeriod;
            ch->updateFlags |= UPDATE_PITCH;
            applyVolumeColumn(ch, cell.volumeCommand, cell.volumeValue);
            ch->updateFlags |= UPDATE_TRIGGER;
        } else {
            ch->updateFlags &= static_cast<uint8_t>(~TICK_SOUND_FLAGS);
        }
        break;
    default:
        break;
    }
}

void tickEffect(const Song* song, PlayState* state, Channel* ch, const Cell& cell, const Instrument* instrument,
                const Sample* sample, int32_t tick)
{
    const Behaviour& b = state->behaviour;
    switch (cell.effect) {
    case EFFECT_ARPEGGIO:
        arpeggio(song, state, ch, sample, cell.effectValue, tick);
        break;
    case EFFECT_PORTA_UP:
        ch->period = periodSlideUp(ch->period, ch->portaUpMemory * 4, b);
        if (!b.periodWrapFt2 && ch->period < 56)
            ch->period = 56;
        ch->periodDelta = 0;
        ch->updateFlags |= UPDATE_PITCH;
        break;
    case EFFECT_PORTA_DOWN:
        // The exact set deliberately has no upper limit; only the saturation keeps an endless slide
        // defined. FT2's register stops or wraps (periodWrapFt2).
        ch->period = periodSlideDown(ch->period, ch->portaDownMemory * 4, b);
        ch->periodDelta = 0;
        ch->updateFlags |= UPDATE_PITCH;
        break;
    case EFFECT_TONE_PORTA:
        ch->periodDelta = 0;
        if (b.tonePortaDirection)
            tonePortamentoFt2(ch);
        else
            tonePortamento(ch);
        break;
    case EFFECT_VIBRATO:
        vibratoTick(ch);
        break;
    case EFFECT_TONE_PORTA_VOLUME_SLIDE:
        ch->periodDelta = 0;
        if (b.tonePortaDirection)
            tonePortamentoFt2(ch);
        else
            tonePortamento(ch);
        volumeSlide(ch);
        break;
    case EFFECT_VIBRATO_VOLUME_SLIDE:
        vibratoTick(ch);
        volumeSlide(ch);
        break;
    case EFFECT_TREMOLO:
        tremolo(ch, b.tremoloFt2Waveforms);
        break;
    case EFFECT_VOLUME_SLIDE:
        volumeSlide(ch);
        break;
    case EFFECT_RETRIGGER:
    case EFFECT_NOTE_CUT:
    case EFFECT_NOTE_DELAY:
        extendedTick(state, ch, cell, instrument, sample, tick);
        break;
    case EFFECT_GLOBAL_VOLUME_SLIDE:
        globalVolumeSlide(state);
        break;
    case EFFECT_PAN_SLIDE:
        panSlide(ch);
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
        if (b.keyOffFt2 && tick == cell.effectValue)
            keyOffFt2(ch, instrument);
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
    const Behaviour& b = state->behaviour;
    // FT2 set: each repetition of a row delayed by EEx counts its ticks from 0 again.
    const int32_t tick = b.rowRepeatTicks && state->speed > 0 ? state->tick % state->speed : state->tick;
    const int32_t channels = sequencerChannelCount(song);
    for (int32_t i = 0; i < channels; i++) {
        Channel* ch = &state->channels[i];
        const Cell& cell = cells[i];
        InstrumentLookup found = lookupInstrument(song, ch->instrumentIndex, ch->note);
        ch->volumeDelta = 0;
        ch->periodDelta = 0;
        ch->updateFlags = 0;
        runEnvelopeStage(ch, found.instrument, false, b);
        volumeColumnTick(ch, cell, b);
        tickEffect(song, state, ch, cell, found.instrument, found.sample, tick);
        if (b.tremorFt2)
            tremorMuteFt2(ch);
        instrumentVibrato(ch, found.instrument);
        updateVoice(state, ch, found.sample, song);
    }
}
