#include "player/position.h"

#include "player/channel.h"

namespace {

// FT2 set: a row past its pattern's end (but still a row number a pattern may have) plays as an
// empty row; `rows` is the pattern's.
bool rowPlaysEmpty(const PlayState* state, int32_t rows)
{
    return state->behaviour.rowPastEndPlaysEmpty && rows > 0 && state->row >= rows && state->row < PATTERN_ROW_LIMIT;
}

}  // namespace

// Our choice: a restart position outside the order list restarts at order 0.
int32_t restartOrder(const Song* song)
{
    int32_t restart = song->restartPosition;
    if (restart < 0 || restart >= song->songLength || restart >= SONG_MAX_ORDERS)
        return 0;
    return restart;
}

int32_t orderOrRestart(const Song* song, const PlayState* state, int32_t order)
{
    if (order < song->songLength)
        return order;
    return state->behaviour.jumpPastEndRestarts ? restartOrder(song) : 0;
}

const Pattern* currentPattern(const Song* song, const PlayState* state)
{
    // The loader covers every used order entry; the guard keeps malformed positions harmless.
    if (state->order < 0 || state->order >= SONG_MAX_ORDERS || !song->patterns)
        return nullptr;
    int32_t index = song->orderTable[state->order];
    if (index >= song->patternCount)
        return nullptr;
    return &song->patterns[index];
}

const Cell* currentRowCells(const Song* song, const PlayState* state)
{
    const Pattern* pattern = currentPattern(song, state);
    if (!pattern || !pattern->cells || song->channelCount <= 0)
        return nullptr;
    // A row the pattern does not have plays nothing, or (FT2 set) as an empty row.
    if (state->row < 0 || state->row >= pattern->rows) {
        static const Cell emptyRow[CHANNEL_TABLE_SIZE] = {};
        return rowPlaysEmpty(state, pattern->rows) ? emptyRow : nullptr;
    }
    return pattern->cells + static_cast<size_t>(state->row) * static_cast<size_t>(song->channelCount);
}

int32_t sequencerChannelCount(const Song* song)
{
    int32_t n = song->channelCount;
    if (n < 0)
        return 0;
    return n > CHANNEL_TABLE_SIZE ? CHANNEL_TABLE_SIZE : n;
}

int32_t enterNextRow(const Song* song, PlayState* state)
{
    if (state->nextOrder >= 0)
        state->order = state->nextOrder;
    if (state->nextRow >= 0)
        state->row = state->nextRow;
    // Our choice: an order outside the order table restarts at order 0.
    if (state->order >= SONG_MAX_ORDERS)
        state->order = 0;
    // Our choice: a row the pattern does not have (a break past a shorter pattern) is row 0;
    // the FT2 set plays it as an empty row instead (its next row moves on to the next order).
    const Pattern* pattern = currentPattern(song, state);
    int32_t rows = pattern ? pattern->rows : 0;
    if ((state->row < 0 || state->row >= rows) && !rowPlaysEmpty(state, rows))
        state->row = 0;
    return rows;
}

void chooseNextRow(const Song* song, PlayState* state, int32_t rows)
{
    // A jump or a break uses up a row carried from a pattern loop.
    if (state->nextOrder >= 0)
        state->carriedRow = 0;
    if (state->nextRow != -1)
        return;
    state->nextRow = state->row + 1;
    // A missing pattern or one without rows counts as empty: the song moves on at once.
    if (state->nextRow >= rows) {
        state->nextOrder = state->order + 1;
        if (state->nextOrder >= song->songLength)
            state->nextOrder = restartOrder(song);
        state->nextRow = state->carriedRow;
        state->carriedRow = 0;
    }
}
