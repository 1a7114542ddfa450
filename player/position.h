#pragma once
#include <cstdint>

#include "player/play_state.h"
#include "song/song.h"

// Where the song stands: the order list, the pattern of the current order, the cells of the
// current row, and the row and order that come next. The clock, rows and ticks all read it; it
// calls none of them.

// The pattern of the current order (null when the order names none).
const Pattern* currentPattern(const Song* song, const PlayState* state);
// The cells of the current row: channelCount of them, or null when there is nothing to play.
const Cell* currentRowCells(const Song* song, const PlayState* state);
// Channels the sequencer runs: channelCount limited to the channel table.
int32_t sequencerChannelCount(const Song* song);
// Where the song goes on after its last order: its restart position, or order 0 where that names
// no order of the song.
int32_t restartOrder(const Song* song);
// The order a jump or break to order `order` plays: `order` itself when the song has it, otherwise
// order 0, or by the FT2 set (jumpPastEndRestarts) the restart position.
int32_t orderOrRestart(const Song* song, const PlayState* state, int32_t order);

// Moves to the row and order the last row chose (or that follow it) and makes them playable.
// Returns the rows of the pattern now playing (0 for none).
int32_t enterNextRow(const Song* song, PlayState* state);
// After a row's first tick: unless the row chose where the song goes, the next row, or at the
// pattern's end (`rows` rows) the next order's row 0 or the row a pattern loop carried.
void chooseNextRow(const Song* song, PlayState* state, int32_t rows);
