#pragma once
#include <cstdint>

#include "player/channel.h"
#include "player/play_state.h"
#include "song/song.h"

// Where the song goes and when a row's cell plays: position jump, pattern break, pattern loop,
// pattern delay, and the note delay's hold on the row's first tick.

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

// The song goes on at row 0 of order `order` (past the song's end: see orderOrRestart).
void positionJump(const Song* song, PlayState* state, RowFlow* flow, int32_t order);
// The song goes on at row `row` of the next order, or of the order an earlier jump chose.
void patternBreak(const Song* song, PlayState* state, const RowFlow* flow, int32_t row);
// `count` 0 marks the loop's start; otherwise the rows from the start play again `count` times.
void patternLoop(PlayState* state, Channel* channel, int32_t count);
// The row lasts `count` more times its speed in force.
void patternDelay(PlayState* state, int32_t count);
// A note delay on the row's first tick: the channel sounds on as it held before the row.
void holdForNoteDelay(Channel* channel, const HeldSound& held);
