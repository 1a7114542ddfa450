#pragma once
#include <cstdint>

#include "player/play_state.h"
#include "song/song.h"

// Where a module ends, and how long it plays until then.
//
// A module has played through once at the moment it would go on to a row it has already played:
// a position jump or pattern break backwards, or the wrap after the last order to the restart
// position. A pattern loop (E6x) that jumps back makes the rows it repeats new again, so a loop
// does not end the song early. Rows are told apart by order and row, not by pattern.

// Bounds that only modules which loop for ever between pattern loops reach: the song is taken to
// end after this many rows (or ticks), wherever it is.
constexpr int32_t SONG_END_ROW_LIMIT = 1 << 17;     // 131,072 rows: over 4 hours at speed 6, 125 BPM
constexpr int64_t SONG_END_TICK_LIMIT = int64_t{1} << 22;  // 4,194,304 ticks: 23 hours at 50 a second

void playedRowsClear(PlayedRows* played);
// Forgets the rows of orders `order` and later: after a jump to `order` they are unplayed again.
void playedRowsForgetFrom(PlayedRows* played, int32_t order);
// Counts one tick that `state` has just run; `rowStart` says whether that tick was the first of a
// row (its tick was 0 before the call). True when the song has ended with it: the row it began
// had already been played, or a bound was passed.
bool playedRowsAfterTick(PlayedRows* played, const PlayState* state, bool rowStart);

// Starts a new pass at the row `state` has just begun: every other row is unplayed again.
void playedRowsStartPass(PlayedRows* played, const PlayState* state);

// How the song stands when the sequencer first enters an order, for a jump to that order.
struct OrderStart {
    bool reached;
    int16_t speed;
    int16_t bpm;
    int16_t globalVolume;
    int64_t frame;   // frames played before it
};

struct SongDuration {
    int64_t frames;   // frames played before the end
    int32_t rows;     // rows entered, repeats by pattern loops included
    bool bounded;     // true: the song never ended by itself; it stopped at a bound
    OrderStart orders[SONG_MAX_ORDERS];
};

// Runs the song's sequencer from its start on a play state of its own, without mixing, until the
// end above, and reports the duration at the output rate (each tick as many frames as playback
// gives it). Any thread may scan any song at any time. False for a null song, or when memory runs
// out (about 40 KB).
bool songScanDuration(const Song* song, SongDuration* out);
// The same with the song played by `behaviour`.
bool songScanDurationWith(const Song* song, const Behaviour& behaviour, SongDuration* out);
// The same from the start of `firstOrder`, the song's speed, tempo and global volume as at its start.
bool songScanDurationFrom(const Song* song, const Behaviour& behaviour, int32_t firstOrder, SongDuration* out);
// Sets a play state just reset to start at `order` (row 0) instead of order 0.
void startAtOrder(PlayState* state, int32_t order);

// A song within the order list: the first subsong starts at order 0; each order that no earlier
// subsong reaches starts another, played from there as the duration scan plays the song.
struct Subsong {
    int32_t firstOrder;
    int64_t frames;       // its duration
    int32_t rows;
    bool bounded;
    int32_t orderCount;   // the orders it reaches
};
// Finds up to `max` subsongs in order of their first order; returns how many. `fromStart`, when not
// null, is the caller's scan from order 0 by the same behaviour set, which is then not run again.
int32_t songFindSubsongs(const Song* song, const Behaviour& behaviour, Subsong* out, int32_t max,
                         const SongDuration* fromStart = nullptr);

// The frame at which a song played from `firstOrder` first starts row `row` of order `order`,
// before it has played through once; -1 when it never does.
int64_t songFrameOfRow(const Song* song, const Behaviour& behaviour, int32_t firstOrder, int32_t order, int32_t row);
