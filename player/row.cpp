#include "mixer/voice.h"
#include "player/channel.h"
#include "player/tempo.h"
#include "player/effects.h"
#include "player/envelope.h"
#include "player/flow.h"
#include "player/position.h"
#include "player/sequencer.h"
#include "player/voice_update.h"

namespace {

int32_t minInt(int32_t a, int32_t b) { return a < b ? a : b; }

// Row effects on the pitch: portamento memories and targets, vibrato, the sample offset, finetune.
void pitchRowEffect(PlayState* state, Channel* ch, const Cell& cell, const Sample* sample)
{
    const Behaviour& b = state->behaviour;
    const uint8_t p = cell.effectValue;
    const uint8_t hi = p >> 4;
    const uint8_t lo = p & 15;
    switch (cell.effect) {
    case EFFECT_PORTA_UP:
        if (p != 0)
            ch->portaUpMemory = p;
        break;
    case EFFECT_PORTA_DOWN:
        if (p != 0)
            ch->portaDownMemory = p;
        break;
    case EFFECT_FINE_PORTA_UP:
        if (p != 0)
            ch->finePortaUpMemory = p;
        ch->period = periodSlideUp(ch->period, ch->finePortaUpMemory * 4, b);
        break;
    case EFFECT_FINE_PORTA_DOWN:
        if (p != 0)
            ch->finePortaDownMemory = p;
        ch->period = periodSlideDown(ch->period, ch->finePortaDownMemory * 4, b);
        break;
    case EFFECT_EXTRA_FINE_PORTA_UP:
        if (p != 0)
            ch->extraFinePortaUpMemory = p;
        ch->period = periodSlideUp(ch->period, ch->extraFinePortaUpMemory, b);
        break;
    case EFFECT_EXTRA_FINE_PORTA_DOWN:
        if (p != 0)
            ch->extraFinePortaDownMemory = p;
        ch->period = periodSlideDown(ch->period, ch->extraFinePortaDownMemory, b);
        break;
    case EFFECT_TONE_PORTA:
        // Beside a volume-column portamento the FT2 set keeps the speed that column set.
        if (p != 0 && !(b.volumeColumnPortaIsPortaRow && cell.volumeCommand == VOLUME_TONE_PORTA))
            ch->portaSpeed = p;
        ch->portaTarget = ch->notePeriod;
        ch->updateFlags &= static_cast<uint8_t>(~(UPDATE_PITCH | UPDATE_TRIGGER));
        break;
    case EFFECT_VIBRATO:
        if (hi != 0)
            ch->vibratoSpeed = hi;
        if (lo != 0)
            ch->vibratoDepth = lo;
        vibrato(ch);
        break;
    case EFFECT_TONE_PORTA_VOLUME_SLIDE:
        ch->portaTarget = ch->notePeriod;
        if (p != 0)
            ch->volumeSlideMemory = p;
        ch->updateFlags &= static_cast<uint8_t>(~(UPDATE_PITCH | UPDATE_TRIGGER));
        break;
    case EFFECT_VIBRATO_VOLUME_SLIDE:
        if (p != 0)
            ch->volumeSlideMemory = p;
        vibrato(ch);
        break;
    case EFFECT_SAMPLE_OFFSET: {
        if (p != 0)
            ch->sampleOffsetMemory = p;
        uint32_t offset = static_cast<uint32_t>(ch->sampleOffsetMemory) * 256u;
        if (offset < sample->loopStart + sample->loopLength) {
            if (Voice* voice = channelVoice(state, ch))
                voice->startOffset = offset;
        } else if (b.sampleOffsetPastEndStops) {
            // The struck note falls silent; a held one plays on.
            if (ch->updateFlags & UPDATE_TRIGGER)
                ch->updateFlags |= UPDATE_STOP;
        } else {
            ch->updateFlags &= static_cast<uint8_t>(~UPDATE_TRIGGER);
            ch->updateFlags |= UPDATE_RESTART;
        }
        break;
    }
    case EFFECT_SET_FINETUNE:
        // Later notes of the sample change pitch on every channel.
        if (sample->id <= SONG_MAX_SAMPLES)
            state->finetunes[sample->id] = static_cast<int8_t>(p);
        break;
    case EFFECT_VIBRATO_WAVEFORM:
        ch->waveControl = static_cast<uint8_t>((ch->waveControl & 0xF0) | lo);
        break;
    case EFFECT_TREMOLO_WAVEFORM:
        ch->waveControl = static_cast<uint8_t>((ch->waveControl & 0x0F) | (lo << 4));
        break;
    default:
        break;
    }
}

// Row effects on the song: where it goes next, its speed and tempo, the global volume.
void songRowEffect(const Song* song, PlayState* state, Channel* ch, const Cell& cell, RowFlow& rowFlow,
                   const HeldSound& held)
{
    const uint8_t p = cell.effectValue;
    switch (cell.effect) {
    case EFFECT_POSITION_JUMP:
        positionJump(song, state, &rowFlow, p);
        break;
    case EFFECT_PATTERN_BREAK:
        patternBreak(song, state, &rowFlow, p);
        break;
    case EFFECT_PATTERN_LOOP:
        patternLoop(state, ch, p);
        break;
    case EFFECT_PATTERN_DELAY:
        patternDelay(state, p);
        break;
    case EFFECT_NOTE_DELAY:
        if (state->behaviour.noteDelayFt2 && p == 0)
            break;   // ED0 is no delay
        holdForNoteDelay(ch, held);
        break;
    case EFFECT_SET_SPEED:
        state->speed = p;
        break;
    case EFFECT_SET_TEMPO:
        setBpm(state, p);
        break;
    case EFFECT_SET_GLOBAL_VOLUME:
        state->globalVolume = minInt(p, 64);
        ch->updateFlags |= UPDATE_VOLUME;
        break;
    case EFFECT_GLOBAL_VOLUME_SLIDE:
        if (p != 0)
            state->globalVolumeSlideMemory = p;
        break;
    default:
        break;
    }
}

// Row effects on the channel's sound: volume, pan, tremolo, tremor, retrig, envelope position.
void soundRowEffect(PlayState* state, Channel* ch, const Cell& cell, const Instrument* instrument)
{
    const Behaviour& b = state->behaviour;
    const uint8_t p = cell.effectValue;
    const uint8_t hi = p >> 4;
    const uint8_t lo = p & 15;
    switch (cell.effect) {
    case EFFECT_TREMOLO:
        if (hi != 0)
            ch->tremoloSpeed = hi;
        if (lo != 0)
            ch->tremoloDepth = lo;
        break;
    case EFFECT_SET_PAN:
        ch->pan = p;
        ch->updateFlags |= UPDATE_PAN;
        break;
    case EFFECT_VOLUME_SLIDE:
        if (p != 0)
            ch->volumeSlideMemory = p;
        break;
    case EFFECT_SET_VOLUME:
        // Deliberately no upper limit: Cxx above 0x40 gives a volume above 64.
        ch->volume = p;
        ch->updateFlags |= UPDATE_VOLUME;
        break;
    case EFFECT_FINE_VOLUME_UP:
        if (p != 0)
            ch->fineVolumeSlideMemory = p;
        ch->volume = minInt(ch->volume + ch->fineVolumeSlideMemory, 64);
        ch->updateFlags |= UPDATE_VOLUME;
        break;
    case EFFECT_FINE_VOLUME_DOWN:
        if (b.fineVolumeSlideSeparateMemory) {
            if (p != 0)
                ch->fineVolumeDownMemory = p;
            ch->volume -= ch->fineVolumeDownMemory;
        } else {
            if (p != 0)
                ch->fineVolumeSlideMemory = p;
            ch->volume -= ch->fineVolumeSlideMemory;
        }
        if (ch->volume < 0)
            ch->volume = 0;
        ch->updateFlags |= UPDATE_VOLUME;
        break;
    case EFFECT_ENVELOPE_POSITION:
        // Lxx moves the volume envelope only
        seekEnvelope(&ch->volEnv, instrument->volumeEnvelope, p, b.envelopePositionFt2);
        // ... but for the FT2 set the pan envelope too, when the volume envelope has its sustain on.
        if (b.envelopePositionFt2 && (instrument->volumeEnvelope.flags & ENVELOPE_SUSTAIN))
            seekEnvelope(&ch->panEnv, instrument->panEnvelope, p, true);
        break;
    case EFFECT_PAN_SLIDE:
        if (p != 0) {
            ch->panSlideMemory = p;
            ch->updateFlags |= UPDATE_PAN;
        }
        break;
    case EFFECT_RETRIGGER:
        // E90 strikes the note again once, on the row's first tick.
        if (b.retrigE90 && p == 0)
            ch->updateFlags |= UPDATE_PITCH | UPDATE_VOLUME | UPDATE_TRIGGER;
        break;
    case EFFECT_MULTI_RETRIG:
        if (b.multiRetrigFt2) {
            // Separate memories; the count runs on tick 0 only without a volume-column command.
            if (hi != 0)
                ch->retrigVolumeMode = hi;
            if (lo != 0)
                ch->retrigInterval = lo;
            if (cell.volumeCommand == VOLUME_NONE)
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
                ch->tremorOnTicks = hi;
                ch->tremorOffTicks = lo;
            }
            break;
        }
        if (p != 0) {
            ch->tremorOnTicks = static_cast<uint8_t>(hi + 1);
            ch->tremorOffTicks = static_cast<uint8_t>(lo + 1);
        }
        tremor(ch);
        break;
    default:
        break;
    }
}

void rowEffect(const Song* song, PlayState* state, Channel* ch, const Cell& cell, const Sample* sample,
               const Instrument* instrument, RowFlow& rowFlow, const HeldSound& held)
{
    switch (cell.effect) {
    case EFFECT_PORTA_UP:
    case EFFECT_PORTA_DOWN:
    case EFFECT_FINE_PORTA_UP:
    case EFFECT_FINE_PORTA_DOWN:
    case EFFECT_EXTRA_FINE_PORTA_UP:
    case EFFECT_EXTRA_FINE_PORTA_DOWN:
    case EFFECT_TONE_PORTA:
    case EFFECT_VIBRATO:
    case EFFECT_TONE_PORTA_VOLUME_SLIDE:
    case EFFECT_VIBRATO_VOLUME_SLIDE:
    case EFFECT_SAMPLE_OFFSET:
    case EFFECT_SET_FINETUNE:
    case EFFECT_VIBRATO_WAVEFORM:
    case EFFECT_TREMOLO_WAVEFORM:
        pitchRowEffect(state, ch, cell, sample);
        break;
    case EFFECT_POSITION_JUMP:
    case EFFECT_PATTERN_BREAK:
    case EFFECT_PATTERN_LOOP:
    case EFFECT_PATTERN_DELAY:
    case EFFECT_NOTE_DELAY:
    case EFFECT_SET_SPEED:
    case EFFECT_SET_TEMPO:
    case EFFECT_SET_GLOBAL_VOLUME:
    case EFFECT_GLOBAL_VOLUME_SLIDE:
        songRowEffect(song, state, ch, cell, rowFlow, held);
        break;
    default:
        // Arpeggio, glissando and note cut act on later ticks, if at all, and key-off is already
        // taken; the others that do nothing fall through this one as well.
        soundRowEffect(state, ch, cell, instrument);
        break;
    }
}

// FT2 set: a volume command of the cell that gives a note tremor muted its sound back.
bool setsVolume(const Cell& cell)
{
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

void channelRow(const Song* song, PlayState* state, Channel* ch, const Cell& cell, RowFlow& rowFlow)
{
    const Behaviour& b = state->behaviour;
    // FT2 set: a note delay (ED1..EDF) plays the cell on its tick, where a volume-column portamento
    // beside it neither holds the note back nor sets a target; K00 keys off now and the note
    // beside it is ignored.
    const bool delayed = b.noteDelayFt2 && cell.effect == EFFECT_NOTE_DELAY && cell.effectValue != 0;
    const bool portaRow = cell.effect == EFFECT_TONE_PORTA || cell.effect == EFFECT_TONE_PORTA_VOLUME_SLIDE ||
                          (b.volumeColumnPortaIsPortaRow && cell.volumeCommand == VOLUME_TONE_PORTA && !delayed);
    const bool keyOffK00 = b.keyOffFt2 && cell.effect == EFFECT_KEY_OFF && cell.effectValue == 0;
    bool hasNote = cell.note != NOTE_NONE && cell.note != NOTE_KEY_OFF && cell.note != NOTE_CUT && !keyOffK00;
    // FT2 set: beside a key-off an instrument number names no new instrument (keyoff+instr).
    const bool keyOffCell = b.keyOffFt2 && (cell.note == NOTE_KEY_OFF || keyOffK00);
    const uint8_t heldNote = ch->note;
    if (cell.instrument != 0 && !portaRow && !keyOffCell)
        ch->instrumentIndex = static_cast<uint8_t>(cell.instrument - 1);
    if (hasNote && !portaRow)
        ch->note = static_cast<uint8_t>(cell.note - 1);

    // Notes beyond the keymap select the dummy sample in this lookup.
    InstrumentLookup found = lookupInstrument(song, ch->instrumentIndex, ch->note);
    // FT2 set: a note outside the range once transposed is dropped; the instrument stays.
    const int32_t transposed = cell.note - 1 + found.sample->relativeNote;
    if (b.noteRangeDrop && hasNote && (transposed < 0 || transposed > 118)) {
        hasNote = false;
        ch->note = heldNote;
        found = lookupInstrument(song, ch->instrumentIndex, ch->note);
    }
    const Instrument* instrument = found.instrument;
    const Sample* sample = found.sample;

    const HeldSound held{ch->period, ch->volume, ch->pan};

    // The last tremolo offset of the previous row stays in the volume.
    if (ch->lastEffect == EFFECT_TREMOLO && cell.effect != EFFECT_TREMOLO)
        ch->volume += ch->volumeDelta;

    ch->volumeDelta = 0;
    ch->lastEffect = cell.effect;
    ch->updateFlags = 0;

    if (hasNote) {
        ch->realNote = static_cast<uint8_t>(cell.note - 1 + sample->relativeNote);
        if (song->flags & SONG_FLAG_LINEAR)
            ch->notePeriod = 7680 - ch->realNote * 64 - sampleFinetune(state, sample) / 2;
        else
            ch->notePeriod = amigaPeriod(ch->realNote, sampleFinetune(state, sample));
        if (!portaRow)
            ch->period = ch->notePeriod;
        ch->updateFlags |= UPDATE_TRIGGER;
    }

    ch->periodDelta = 0;
    ch->updateFlags |= UPDATE_PITCH | UPDATE_VOLUME;

    if (delayed) {
        // FT2 set: the cell's key-off, instrument and volume wait for the delay's tick.
    } else if (!b.keyOffFt2) {
        if (cell.instrument != 0)
            resetChannelInstrument(ch, sample);
        applyVolumeColumn(ch, cell.volumeCommand, cell.volumeValue);
        if (cell.note == NOTE_KEY_OFF || cell.effect == EFFECT_KEY_OFF)
            ch->keyOff = 1;
    } else {
        // FT2: the key-off first; an instrument number beside it brings back the volume and pan
        // of the sample that plays but not the note; a volume command after both.
        const bool keyOff = cell.note == NOTE_KEY_OFF || keyOffK00;
        if (keyOff)
            keyOffFt2(ch, instrument);
        if (cell.instrument != 0) {
            const Voice* voice = channelVoice(state, ch);
            const bool lone = b.loneInstrumentPlayingSample && !hasNote && !keyOff;
            resetChannelInstrumentKeepingKeyOff(ch, lone && voice != nullptr && voice->sample != nullptr ? voice->sample : sample,
                                                keyOff);
        }
        applyVolumeColumnRow(ch, cell.volumeCommand, cell.volumeValue, b);
    }
    if (cell.note == NOTE_CUT && !delayed)
        noteCut(ch);
    if (b.multiRetrigFt2 && (hasNote || (cell.instrument != 0 && !keyOffCell)))
        ch->retrigCounter = 0;

    runEnvelopeStage(ch, instrument, true, b);
    rowEffect(song, state, ch, cell, sample, instrument, rowFlow, held);
    // The direction of a tone portamento is set when its target is.
    if (b.tonePortaDirection && hasNote && portaRow)
        ch->portaDirection = static_cast<int8_t>(ch->period > ch->portaTarget ? -1 : 1);
    if (b.tremorFt2) {
        // A volume command gives a note that tremor muted its sound back.
        if (setsVolume(cell))
            ch->tremorOn &= static_cast<uint8_t>(~TREMOR_MUTED);
        tremorMuteFt2(ch);
    }
    instrumentVibrato(ch, instrument);
    updateVoice(state, ch, sample, song);
}

}  // namespace

void processRow(const Song* song, PlayState* state)
{
    state->nextOrder = -1;
    state->nextRow = -1;
    const Cell* cells = currentRowCells(song, state);
    if (!cells)
        return;
    RowFlow rowFlow{false};
    int32_t channels = sequencerChannelCount(song);
    for (int32_t i = 0; i < channels; i++)
        channelRow(song, state, &state->channels[i], cells[i], rowFlow);
}
