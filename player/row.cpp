// A row's first tick: each channel takes its cell's note and instrument, then each effect family
// plays its part of the cell.
#include "mixer/voice.h"
#include "player/channel.h"
#include "player/envelope.h"
#include "player/flow.h"
#include "player/fx_pitch.h"
#include "player/fx_trigger.h"
#include "player/fx_volume.h"
#include "player/fx_wave.h"
#include "player/position.h"
#include "player/sequencer.h"
#include "player/voice_update.h"

namespace {

constexpr int32_t NOTE_TRANSPOSED_HIGHEST = 118;   // FT2 set: the highest note once transposed

void channelRow(const Song* song, PlayState* state, Channel* ch, const Cell& cell, RowFlow* flow)
{
    const Behaviour& b = state->behaviour;
    const bool delayed = cellWaitsForNoteDelay(cell, b);
    const bool portaRow = tonePortaRow(cell, b, delayed);
    const KeyOffOnRow keyOff = keyOffOnRow(cell, b);
    // FT2 set: beside a key-off the note and the instrument number name nothing new (keyoff+instr).
    const bool keyOffCell = keyOff == KEY_OFF_BEFORE_CELL;
    bool hasNote = cell.note != NOTE_NONE && cell.note != NOTE_KEY_OFF && cell.note != NOTE_CUT && !keyOffCell;
    const uint8_t heldNote = ch->note;
    if (cell.instrument != 0 && !portaRow && !keyOffCell)
        ch->instrumentIndex = static_cast<uint8_t>(cell.instrument - 1);
    if (hasNote && !portaRow)
        ch->note = static_cast<uint8_t>(cell.note - 1);

    // Notes beyond the keymap select the dummy sample in this lookup.
    InstrumentLookup found = lookupInstrument(song, ch->instrumentIndex, ch->note);
    // FT2 set: a note outside the range once transposed is dropped; the instrument stays.
    const int32_t transposed = cell.note - 1 + found.sample->relativeNote;
    if (b.noteRangeDrop && hasNote && (transposed < 0 || transposed > NOTE_TRANSPOSED_HIGHEST)) {
        hasNote = false;
        ch->note = heldNote;
        found = lookupInstrument(song, ch->instrumentIndex, ch->note);
    }
    const Instrument* instrument = found.instrument;
    const Sample* sample = found.sample;

    const HeldSound held{ch->period, ch->volume, ch->pan};
    const int32_t lastVolumeDelta = ch->volumeDelta;
    waveRowStart(ch, cell, hasNote && !portaRow, b);
    ch->volumeDelta = 0;
    ch->updateFlags = 0;

    if (hasNote) {
        ch->realNote = static_cast<uint8_t>(cell.note - 1 + sample->relativeNote);
        ch->finetune = static_cast<int8_t>(b.finetuneFt2 ? struckFinetune(ch, sample, cell, portaRow)
                                                         : sampleFinetune(state, sample));
        ch->notePeriod = notePeriodOf(song->linearPeriods, ch->realNote, ch->finetune, b);
        if (!portaRow)
            ch->period = ch->notePeriod;
        ch->updateFlags |= UPDATE_TRIGGER;
    }

    ch->periodDelta = b.vibratoFt2 ? ch->vibratoOffset : 0;
    ch->updateFlags |= UPDATE_PITCH | UPDATE_VOLUME;

    // The cell's key-off, instrument number and volume column, in the order the set plays them
    // (FT2 set: all wait for a note delay's tick). An instrument number brings back the volume and
    // pan of its sample; FT2 set: beside a key-off only those, and alone those of the sample that
    // plays (NoteOffInstrChange).
    if (!delayed) {
        if (keyOff == KEY_OFF_BEFORE_CELL)
            keyOffFt2(ch, instrument, b);
        if (cell.instrument != 0) {
            const Voice* voice = channelVoice(state, ch);
            const bool lone = b.loneInstrumentPlayingSample && !hasNote && !keyOffCell;
            resetChannelInstrumentKeepingKeyOff(ch, lone && voice != nullptr && voice->sample != nullptr ? voice->sample : sample,
                                                keyOffCell);
        }
        applyVolumeColumnRow(ch, cell.volumeCommand, cell.volumeValue, b);
        if (keyOff == KEY_OFF_AFTER_CELL)
            ch->keyOff = 1;
        if (cell.note == NOTE_CUT)
            noteCut(ch);
    }
    triggerRowStart(ch, cell.instrument != 0 && !keyOffCell, b);
    // FT2 set: the first tick of a tremolo row keeps the last tick's tremolo volume, unless the
    // cell gave the channel its volume anew.
    if (b.tremoloVolumeFt2 && cell.effect == EFFECT_TREMOLO && !(hasNote && !portaRow) && cell.instrument == 0 &&
        !volumeColumnSetsVolume(cell.volumeCommand) && ch->volume == held.volume)
        ch->volumeDelta = lastVolumeDelta;

    runEnvelopeStage(ch, instrument, true, b);
    // Each family's row part is a switch on the effect: most cells have none and skip them all.
    if (cell.effect != EFFECT_NONE) {
        pitchRow(state, ch, cell, sample);
        waveRow(ch, cell, b);
        volumeRow(state, ch, cell, instrument);
        triggerRow(state, ch, cell, sample);
        flowRow(song, state, ch, cell, flow, held);
    }
    pitchRowEnd(ch, hasNote, portaRow, b);
    triggerRowEnd(ch, cell, b);
    instrumentVibrato(ch, instrument, b);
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
    RowFlow flow{false};
    int32_t channels = sequencerChannelCount(song);
    for (int32_t i = 0; i < channels; i++)
        channelRow(song, state, &state->channels[i], cells[i], &flow);
}
