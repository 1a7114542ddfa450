#pragma once
#include <cstdint>

#include "player/behaviour.h"
#include "player/channel.h"
#include "player/play_state.h"
#include "song/cell.h"

// The effects that strike, cut or release the note: sample offset, retrigger (E9x), multi
// retrigger (Rxy), tremor, note cut, and the key-off's timing (the note column's and Kxx's). The
// note delay is the flow's (player/flow.h).

// When the cell's key-off acts on the row's first tick.
enum KeyOffOnRow : uint8_t {
    KEY_OFF_NONE,
    KEY_OFF_AFTER_CELL,    // exact set: after the instrument and volume column; the note still strikes
    KEY_OFF_BEFORE_CELL,   // FT2 set (keyOffFt2): first, and the cell's note and instrument name nothing new
};
// A key-off note, or Kxx: by the exact set any Kxx; by the FT2 set only K00 (the others wait for
// their tick).
inline KeyOffOnRow keyOffOnRow(const Cell& cell, const Behaviour& behaviour)
{
    const bool effect = cell.effect == EFFECT_KEY_OFF;
    if (behaviour.keyOffFt2)
        return cell.note == NOTE_KEY_OFF || (effect && cell.effectValue == 0) ? KEY_OFF_BEFORE_CELL : KEY_OFF_NONE;
    return cell.note == NOTE_KEY_OFF || effect ? KEY_OFF_AFTER_CELL : KEY_OFF_NONE;
}

// Before the cell's effect: FT2 set (multiRetrigFt2), an instrument number (not beside a key-off)
// restarts Rxy's count.
inline void triggerRowStart(Channel* channel, bool instrumentNumber, const Behaviour& behaviour)
{
    if (behaviour.multiRetrigFt2 && instrumentNumber)
        channel->retrigCounter = 0;
}
// The cell's trigger effect on the row's first tick, and on each later tick.
void triggerRow(PlayState* state, Channel* channel, const Cell& cell, const Sample* sample);
void triggerTick(const PlayState* state, Channel* channel, const Cell& cell, const Instrument* instrument,
                 int32_t tick);
// At the end of a row's first tick and of each later tick: FT2 set (tremorFt2), a note that tremor
// muted stays silent until a volume command (on the first tick) gives its sound back.
void triggerRowEnd(Channel* channel, const Cell& cell, const Behaviour& behaviour);
void triggerTickEnd(Channel* channel, const Behaviour& behaviour);

// The note falls silent at once (its volume is 0; a later volume brings it back).
void noteCut(Channel* channel);
// One tick of tremor: by the exact set, and by the FT2 set on the ticks after the first (each phase
// counts down from x or y).
void tremor(Channel* channel);
void tremorFt2(Channel* channel);
// Rxy by the FT2 set: one tick counted; at the interval the note is struck again with the volume
// change x.
void multiRetrigCount(Channel* channel);
// Rxy's volume change x applied to `volume` (0..64).
int32_t retrigVolume(int32_t volume, uint8_t mode);
