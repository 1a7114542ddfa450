#pragma once
#include <cstdint>

#include "player/behaviour.h"
#include "player/channel.h"
#include "player/play_state.h"
#include "song/cell.h"
#include "song/song.h"

// Where the song goes, how fast, and when a row's cell plays: position jump, pattern break,
// pattern loop, pattern delay, speed and tempo, and the note delay.

// What one row keeps while it runs through its channels.
struct RowFlow {
    bool jumpMark;   // a position jump in an earlier channel decides the order of a later break
};

// What a channel held when its row's turn came; a note delay puts it back.
struct HeldSound {
    int32_t period;
    int32_t volume;
    int32_t pan;
};

// FT2 set (noteDelayFt2): a note delay of 1 tick or more plays the whole cell on its tick; its
// key-off, instrument number and volume column wait for it.
inline bool cellWaitsForNoteDelay(const Cell& cell, const Behaviour& behaviour)
{
    return behaviour.noteDelayFt2 && cell.effect == EFFECT_NOTE_DELAY && cell.effectValue != 0;
}
// The cell's flow effect on the row's first tick, and on each later tick (`tick` counted from the
// row's start, see effectTick).
void flowRow(const Song* song, PlayState* state, Channel* channel, const Cell& cell, RowFlow* flow,
             const HeldSound& held);
void flowTick(const PlayState* state, Channel* channel, const Cell& cell, const Instrument* instrument,
              const Sample* sample, int32_t tick);
// The tick of the row that effects count: by the FT2 set (rowRepeatTicks) each repetition of a row
// delayed by EEx counts from 0 again.
int32_t effectTick(const PlayState* state);
