/*
 * Finds how long a song plays, and where it ends, by running its sequencer on a private play state
 * with timingOnly set. A PlayedRows bitmap, one bit per order and row, records every row entered.
 * playedRowsAfterTick reports the end when a row is entered twice or when a tick or row bound is
 * passed. The scans reset the state, may move it to a first order with startAtOrder, then tick
 * until that end, adding each tick's frames. Subsong search and row lookup use the same loop.
 */
#include "player/duration.h"

#include <cstring>

#include "platform/platform.h"
#include "player/channel.h"
#include "player/clock.h"

namespace {

bool isPlayed(const PlayedRows* played, int32_t order, int32_t row)
{
    // Row 13 of an order is byte 1, bit 5.
    return (played->bits[order][row >> 3] >> (row & 7)) & 1;
}

void markPlayed(PlayedRows* played, int32_t order, int32_t row, bool on)
{
    uint8_t bit = static_cast<uint8_t>(1u << (row & 7));
    if (on)
        played->bits[order][row >> 3] |= bit;
    else
        played->bits[order][row >> 3] &= static_cast<uint8_t>(~bit);
}

bool validPlace(int32_t order, int32_t row)
{
    return order >= 0 && order < SONG_MAX_ORDERS && row >= 0 && row < PATTERN_ROW_LIMIT;
}

}  // namespace

void playedRowsClear(PlayedRows* played)
{
    std::memset(played, 0, sizeof *played);
}

void playedRowsForgetFrom(PlayedRows* played, int32_t order)
{
    // A negative order clears the whole table.
    if (order < 0)
        order = 0;
    for (int32_t k = order; k < SONG_MAX_ORDERS; k++)
        std::memset(played->bits[k], 0, sizeof played->bits[k]);
}

void startAtOrder(PlayState* state, int32_t order)
{
    // Order 0 needs nothing: the reset already starts there, and nextOrder stays -1.
    if (order > 0) {
        state->nextOrder = order;
        state->nextRow = 0;
    }
}

void playedRowsStartPass(PlayedRows* played, const PlayState* state)
{
    playedRowsClear(played);
    if (validPlace(state->order, state->row))
        markPlayed(played, state->order, state->row, true);
}

bool playedRowsAfterTick(PlayedRows* played, const PlayState* state, bool rowStart)
{
    played->ticks++;
    if (played->ticks > SONG_END_TICK_LIMIT)
        return true;
    if (!rowStart)
        return false;
    played->rows++;
    if (played->rows > SONG_END_ROW_LIMIT)
        return true;
    int32_t order = state->order;
    int32_t row = state->row;
    if (!validPlace(order, row))
        return false;   // nowhere to keep it: such a place never ends the song by itself
    // The check comes before the mark, so the first entry of a row is never a repeat.
    bool repeat = isPlayed(played, order, row);
    markPlayed(played, order, row, true);
    // Only a pattern loop sets the next row without an order: the rows it goes back over are new.
    if (!repeat && state->nextOrder < 0 && state->nextRow >= 0 && state->nextRow <= row)
        for (int32_t r = state->nextRow; r <= row; r++)
            markPlayed(played, order, r, false);
    return repeat;
}

bool songScanDuration(const Song* song, SongDuration* out)
{
    return songScanDurationWith(song, behaviourExact(), out);
}

bool songScanDurationWith(const Song* song, const Behaviour& behaviour, SongDuration* out)
{
    return songScanDurationFrom(song, behaviour, 0, out);
}

bool songScanDurationFrom(const Song* song, const Behaviour& behaviour, int32_t firstOrder, SongDuration* out)
{
    if (song == nullptr || out == nullptr || firstOrder < 0 || firstOrder >= SONG_MAX_ORDERS)
        return false;
    // A play state of its own, on the heap: too large for a small stack.
    PlayState* state = static_cast<PlayState*>(platformAlloc(sizeof(PlayState)));
    if (state == nullptr)
        return false;
    resetSongState(song, behaviour, state);
    startAtOrder(state, firstOrder);
    std::memset(out, 0, sizeof *out);
    state->timingOnly = true;
    PlayedRows& scanRows = state->playedRows;
    int64_t frames = 0;
    int32_t rows = 0;
    for (;;) {
        bool rowStart = state->tick == 0;
        // Speed, tempo and global volume are read before the tick. An order's start therefore
        // records them as they stood when its first row was entered, before that row's effects.
        int16_t speed = static_cast<int16_t>(state->speed);
        int16_t bpm = static_cast<int16_t>(state->bpm);
        int16_t globalVolume = static_cast<int16_t>(state->globalVolume);
        xmTick(song, state);
        // The repeated row ends the scan before it is counted: neither its row nor its frames are
        // added.
        if (playedRowsAfterTick(&scanRows, state, rowStart))
            break;
        if (rowStart)
            rows++;
        if (rowStart && state->order >= 0 && state->order < SONG_MAX_ORDERS && !out->orders[state->order].reached)
            out->orders[state->order] = OrderStart{true, speed, bpm, globalVolume, frames};
        // Each tick lasts what playback gives it: at least one frame.
        frames += state->samplesPerTick > 0 ? state->samplesPerTick : 1;
    }
    out->frames = frames;
    out->rows = rows;
    out->bounded = scanRows.rows > SONG_END_ROW_LIMIT || scanRows.ticks > SONG_END_TICK_LIMIT;
    platformFree(state);
    return true;
}

int32_t songFindSubsongs(const Song* song, const Behaviour& behaviour, Subsong* out, int32_t max,
                         const SongDuration* fromStart)
{
    if (song == nullptr || out == nullptr || max <= 0)
        return 0;
    SongDuration* scan = static_cast<SongDuration*>(platformAlloc(sizeof(SongDuration)));
    if (scan == nullptr)
        return 0;
    bool reached[SONG_MAX_ORDERS] = {};
    int32_t count = 0;
    int32_t length = song->songLength < SONG_MAX_ORDERS ? song->songLength : SONG_MAX_ORDERS;
    // Runs at least once, from order 0, even when the song length is 0.
    for (int32_t first = 0; first < (length > 0 ? length : 1) && count < max; first++) {
        if (reached[first])
            continue;
        if (first == 0 && fromStart != nullptr)
            *scan = *fromStart;
        else if (!songScanDurationFrom(song, behaviour, first, scan))
            continue;
        Subsong& sub = out[count++];
        sub = Subsong{first, scan->frames, scan->rows, scan->bounded, 0};
        for (int32_t o = 0; o < SONG_MAX_ORDERS; o++)
            if (scan->orders[o].reached) {
                reached[o] = true;
                // orderCount includes orders that an earlier subsong also reached.
                sub.orderCount++;
            }
        reached[first] = true;
    }
    platformFree(scan);
    return count;
}

int64_t songFrameOfRow(const Song* song, const Behaviour& behaviour, int32_t firstOrder, int32_t order, int32_t row)
{
    if (song == nullptr || firstOrder < 0 || firstOrder >= SONG_MAX_ORDERS)
        return -1;
    PlayState* state = static_cast<PlayState*>(platformAlloc(sizeof(PlayState)));
    if (state == nullptr)
        return -1;
    resetSongState(song, behaviour, state);
    startAtOrder(state, firstOrder);
    state->timingOnly = true;
    int64_t frames = 0, found = -1;
    for (;;) {
        bool rowStart = state->tick == 0;
        xmTick(song, state);
        // Checked before playedRowsAfterTick, while frames is still the count before this tick,
        // which is the frame at which the row begins.
        if (rowStart && state->order == order && state->row == row) {
            found = frames;
            break;
        }
        if (playedRowsAfterTick(&state->playedRows, state, rowStart))
            break;
        frames += state->samplesPerTick > 0 ? state->samplesPerTick : 1;
    }
    platformFree(state);
    return found;
}
