#pragma once
#include <cstdint>

#include "player/play_state.h"
#include "song/song.h"

// Tick 0 of a row for every channel, and every later tick of the row.
void processRow(const Song* song, PlayState* state);
void processTick(const Song* song, PlayState* state);

// The pattern of the current order (null when the order names none) and the cells of the
// current row (null when there is nothing to play); shared by the clock, rows and ticks.
const Pattern* currentPattern(const Song* song, const PlayState* state);
const Cell* currentRowCells(const Song* song, const PlayState* state);
// Channels the sequencer runs: channelCount limited to the channel table.
int32_t sequencerChannelCount(const Song* song);
// Where the song goes on after its last order: its restart position, or order 0 where that names
// no order of the song.
int32_t restartOrder(const Song* song);

// Periods and pans that slides push without a limit stop at +-2^30: far beyond any value that
// sounds, and far enough from the int32 edge that the voice hand-off cannot overflow on them.
constexpr int64_t SEQ_UNBOUNDED_LIMIT = int64_t{1} << 30;
inline int32_t saturateUnbounded(int64_t value)
{
    if (value > SEQ_UNBOUNDED_LIMIT)
        return static_cast<int32_t>(SEQ_UNBOUNDED_LIMIT);
    if (value < -SEQ_UNBOUNDED_LIMIT)
        return static_cast<int32_t>(-SEQ_UNBOUNDED_LIMIT);
    return static_cast<int32_t>(value);
}
