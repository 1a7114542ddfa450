#pragma once
#include <cstdint>

#include "player/play_state.h"
#include "song/song.h"

// Tick 0 of a row for every channel, and every later tick of the row.
void processRow(const Song* song, PlayState* state);
void processTick(const Song* song, PlayState* state);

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

// Keeps hostile values from overflowing where the sequencer deliberately sets no limit: wraps as a
// 32-bit register would.
inline int32_t wrap32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }
