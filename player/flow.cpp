#include "player/flow.h"

#include "player/envelope.h"
#include "player/fx_trigger.h"
#include "player/fx_volume.h"
#include "player/position.h"
#include "player/tempo.h"

namespace {

constexpr uint8_t SOUND_FLAGS = UPDATE_PITCH | UPDATE_VOLUME | UPDATE_PAN | UPDATE_TRIGGER;

// The song goes on at row 0 of order `order` (past the song's end: see orderOrRestart).
void positionJump(const Song* song, PlayState* state, RowFlow* flow, int32_t order)
{
    state->nextRow = 0;
    state->nextOrder = orderOrRestart(song, state, order);
    flow->jumpMark = true;
}

// The song goes on at row `row` of the next order, or of the order an earlier jump chose.
void patternBreak(const Song* song, PlayState* state, const RowFlow* flow, int32_t row)
{
    state->nextRow = row;
    if (!flow->jumpMark)
        state->nextOrder = state->order + 1;
    // A break on the last order goes to order 0, not to the restart position (but by the FT2
    // set to the restart position, as the song's end does).
    state->nextOrder = orderOrRestart(song, state, state->nextOrder);
}

// `count` 0 marks the loop's start; otherwise the rows from the start play again `count` times.
void patternLoop(PlayState* state, Channel* channel, int32_t count)
{
    if (count == 0) {
        channel->patternLoopRow = state->row;
        return;
    }
    if (channel->patternLoopCount == 0)
        channel->patternLoopCount = count;
    else
        channel->patternLoopCount--;
    if (channel->patternLoopCount != 0) {
        state->nextRow = channel->patternLoopRow;
        if (state->behaviour.loopRowCarriesOver)
            state->carriedRow = channel->patternLoopRow;
    }
}

// The delayed note starts later; until then the channel sounds as before the row.
void holdForNoteDelay(Channel* channel, const HeldSound& held)
{
    channel->updateFlags &= static_cast<uint8_t>(~SOUND_FLAGS);
    channel->period = held.period;
    channel->volume = held.volume;
    channel->pan = held.pan;
}

// FT2 set: the delayed cell played on its tick as a first tick would play it.
void playDelayedCell(const PlayState* state, Channel* ch, const Cell& cell, const Instrument* instrument,
                     const Sample* sample)
{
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
        const bool envelope = instrument != nullptr && envelopeOn(instrument->volumeEnvelope, state->behaviour);
        const uint8_t keyOff = ch->keyOff;
        keyOffFt2(ch, instrument, state->behaviour);
        if (!envelope)
            ch->keyOff = keyOff;
        if (cell.instrument != 0)
            resetChannelInstrumentKeepingKeyOff(ch, sample, true);
    }
    // A volume-column portamento keeps its old target and speed.
    if (cell.volumeCommand != VOLUME_TONE_PORTA)
        applyVolumeColumnRow(ch, cell.volumeCommand, cell.volumeValue, state->behaviour);
}

// Exact set: the delayed note strikes its instrument again, whether or not the cell names one; a
// note cut cuts it instead.
void playDelayedNote(Channel* ch, const Cell& cell, const Sample* sample)
{
    if (cell.note == NOTE_CUT) {
        noteCut(ch);
        return;
    }
    resetChannelInstrument(ch, sample);
    ch->period = ch->notePeriod;
    ch->updateFlags |= UPDATE_PITCH;
    applyVolumeColumn(ch, cell.volumeCommand, cell.volumeValue);
    ch->updateFlags |= UPDATE_TRIGGER;
}

}  // namespace

void flowRow(const Song* song, PlayState* state, Channel* ch, const Cell& cell, RowFlow* flow, const HeldSound& held)
{
    const uint8_t p = cell.effectValue;
    switch (cell.effect) {
    case EFFECT_POSITION_JUMP:
        positionJump(song, state, flow, p);
        break;
    case EFFECT_PATTERN_BREAK:
        patternBreak(song, state, flow, p);
        break;
    case EFFECT_PATTERN_LOOP:
        patternLoop(state, ch, p);
        break;
    case EFFECT_PATTERN_DELAY:
        state->patternDelayTicks = p * state->speed;
        break;
    case EFFECT_SET_SPEED:
        state->speed = p;
        break;
    case EFFECT_SET_TEMPO:
        setBpm(state, p);
        break;
    case EFFECT_NOTE_DELAY:
        if (state->behaviour.noteDelayFt2 && p == 0)
            break;   // ED0 is no delay
        holdForNoteDelay(ch, held);
        break;
    default:
        break;
    }
}

void flowTick(const PlayState* state, Channel* ch, const Cell& cell, const Instrument* instrument,
              const Sample* sample, int32_t tick)
{
    if (cell.effect != EFFECT_NOTE_DELAY)
        return;
    const int32_t x = cell.effectValue;
    if (state->behaviour.noteDelayFt2) {
        if (x != 0 && tick == x)
            playDelayedCell(state, ch, cell, instrument, sample);
        return;
    }
    if (tick == x)
        playDelayedNote(ch, cell, sample);
    else
        ch->updateFlags &= static_cast<uint8_t>(~SOUND_FLAGS);
}

int32_t effectTick(const PlayState* state)
{
    return state->behaviour.rowRepeatTicks && state->speed > 0 ? state->tick % state->speed : state->tick;
}
