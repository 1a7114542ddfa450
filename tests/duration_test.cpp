// The end of a module and its duration: the sequencer alone, run over small built modules whose
// row counts are worked out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/channel.h"
#include "player/clock.h"
#include "player/duration.h"
#include "quillmere/quillmere.h"
#include "song/song.h"
#include "support/xm_builder.h"

namespace {

constexpr uint8_t FX_JUMP = FX_POSITION_JUMP;
constexpr uint8_t FX_BREAK = FX_PATTERN_BREAK;
constexpr uint8_t FX_SPEED = FX_SPEED_TEMPO;
constexpr int ROWS = 16;
constexpr int64_t FRAMES_AT_125 = 882;   // one tick at 125 BPM

XmCell fx(uint8_t effect, uint8_t param) { return xmCell(0, 0, 0, effect, param); }
XmCell extended(uint8_t sub, uint8_t x) { return fx(FX_EXTENDED, uint8_t(sub << 4 | x)); }
XmCell loopStart() { return extended(EFX_PATTERN_LOOP, 0); }
XmCell loopBack(uint8_t times) { return extended(EFX_PATTERN_LOOP, times); }

struct Placed {
    int pattern, row, channel;
    XmCell cell;
};

struct Case {
    std::string name;
    std::vector<uint8_t> orders;
    int patterns;
    uint16_t restart;
    std::vector<Placed> cells;
    int32_t rows;   // rows played before the end, by hand
};

XmModule module(const Case& c)
{
    XmModule m;
    m.channels = 2;
    m.orders = c.orders;
    m.restart = c.restart;
    for (int p = 0; p < c.patterns; p++) {
        XmPattern pattern;
        pattern.rows = ROWS;
        m.patterns.push_back(pattern);
    }
    for (const Placed& placed : c.cells)
        m.patterns[size_t(placed.pattern)].at(placed.row, placed.channel, placed.cell);
    return m;
}

struct Loaded {
    Song* song;
    explicit Loaded(const XmModule& m) : song(loadXmBytes(buildXm(m))) {}
    ~Loaded() { songFree(song); }
};

// Every case runs at speed 6 and 125 BPM, so a row is 6 ticks of 882 frames.
const std::vector<Case> CASES = {
    {"through once, then the wrap to order 0", {0, 1}, 2, 0, {}, 2 * ROWS},
    {"break to row 4 of the next order", {0, 1}, 2, 0, {{0, 7, 1, fx(FX_BREAK, 0x04)}}, 8 + (ROWS - 4)},
    {"jump back to an order already played", {0, 1, 2}, 3, 0, {{2, 5, 0, fx(FX_JUMP, 1)}}, 2 * ROWS + 6},
    {"jump to a later order, then the wrap", {0, 1, 2}, 3, 0, {{0, 3, 0, fx(FX_JUMP, 2)}}, 4 + ROWS},
    {"jump over the restart order, which the wrap then plays", {0, 1, 2}, 3, 1, {{0, 3, 0, fx(FX_JUMP, 2)}},
     4 + ROWS + ROWS},
    {"the wrap to the restart position", {0, 1, 2}, 3, 1, {}, 3 * ROWS},
    {"a pattern loop plays its rows three times", {0}, 1, 0, {{0, 2, 0, loopStart()}, {0, 5, 0, loopBack(2)}},
     2 + 4 * 3 + (ROWS - 6)},
    {"two loops in one pattern, on two channels", {0}, 1, 0,
     {{0, 0, 0, loopStart()}, {0, 1, 0, loopBack(1)}, {0, 8, 1, loopStart()}, {0, 9, 1, loopBack(3)}},
     2 * 2 + 6 + 2 * 4 + (ROWS - 10)},
    {"a jump to the loop's own start is a jump: the song ends", {0, 1}, 2, 0,
     {{1, 0, 0, loopStart()}, {1, 3, 0, loopBack(1)}, {1, 3, 1, fx(FX_JUMP, 1)}}, ROWS + 4},
    {"a break on the loop's last row wins over the loop, in each order of the pattern", {0, 1, 0}, 2, 0,
     {{0, 2, 0, loopStart()}, {0, 5, 0, loopBack(2)}, {0, 5, 1, fx(FX_BREAK, 0)}}, 6 + ROWS + 6},
    {"a pattern delay does not repeat the row", {0}, 1, 0, {{0, 3, 0, extended(EFX_PATTERN_DELAY, 2)}}, ROWS},
};

TEST(Duration, EndsWhereTheRowsByHandSay)
{
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        Loaded loaded(module(c));
        ASSERT_NE(loaded.song, nullptr);
        SongDuration duration;
        ASSERT_TRUE(songScanDuration(loaded.song, &duration));
        EXPECT_EQ(duration.rows, c.rows);
        EXPECT_FALSE(duration.bounded);
        // The pattern delay adds two rows' worth of ticks without a row.
        int64_t ticks = int64_t(c.rows) * 6 + (c.name.find("delay") != std::string::npos ? 12 : 0);
        EXPECT_EQ(duration.frames, ticks * FRAMES_AT_125);
    }
}

TEST(Duration, CountsEachTickAtItsOwnTempoAndSpeed)
{
    Case c{"speed 3, then 150 BPM from row 8", {0}, 1, 0, {{0, 0, 0, fx(FX_SPEED, 3)}, {0, 8, 1, fx(FX_SPEED, 150)}}, ROWS};
    Loaded loaded(module(c));
    ASSERT_NE(loaded.song, nullptr);
    PlayState probe{};
    setBpm(&probe, 150);
    SongDuration duration;
    ASSERT_TRUE(songScanDuration(loaded.song, &duration));
    EXPECT_EQ(duration.rows, ROWS);
    EXPECT_EQ(duration.frames, 8 * 3 * FRAMES_AT_125 + 8 * 3 * int64_t(probe.samplesPerTick));
    EXPECT_NE(probe.samplesPerTick, FRAMES_AT_125);
}

TEST(Duration, RecordsHowEachOrderIsFirstEntered)
{
    Case c{"", {0, 1, 2}, 3, 0, {{0, 4, 0, fx(FX_SPEED, 3)}, {1, 0, 0, fx(FX_SPEED, 150)}}, 0};
    Loaded loaded(module(c));
    ASSERT_NE(loaded.song, nullptr);
    SongDuration duration;
    ASSERT_TRUE(songScanDuration(loaded.song, &duration));
    EXPECT_TRUE(duration.orders[0].reached);
    EXPECT_EQ(duration.orders[0].frame, 0);
    EXPECT_EQ(duration.orders[1].speed, 3);
    EXPECT_EQ(duration.orders[1].bpm, 125);   // order 1 sets 150 on its first row: not yet in force
    EXPECT_EQ(duration.orders[1].frame, (4 * 6 + 12 * 3) * FRAMES_AT_125);
    EXPECT_EQ(duration.orders[2].bpm, 150);
    EXPECT_FALSE(duration.orders[3].reached);
}

// Loops that never run out, order after order: the scan stops at its bound, quickly.
TEST(Duration, StopsAtTheRowBound)
{
    XmModule m;
    m.channels = 1;
    m.speed = 1;
    m.orders.assign(256, 0);
    XmPattern pattern;
    pattern.rows = 256;
    pattern.at(255, 0, loopBack(15));
    m.patterns.push_back(pattern);
    Loaded loaded(m);
    ASSERT_NE(loaded.song, nullptr);
    SongDuration duration;
    ASSERT_TRUE(songScanDuration(loaded.song, &duration));
    EXPECT_TRUE(duration.bounded);
    EXPECT_EQ(duration.rows, SONG_END_ROW_LIMIT);
    EXPECT_EQ(duration.frames, int64_t(SONG_END_ROW_LIMIT) * FRAMES_AT_125);
}

// The scan runs the real sequencer, which writes E5x finetunes into the shared sample records and
// keeps effect memories in the song: none of that may leak into the playback after it.
TEST(Duration, LeavesTheSongAsItFoundIt)
{
    XmModule m;
    m.channels = 2;
    m.orders = {0, 1};
    XmInstrument instrument;
    XmSample sample;
    sample.frames = squareWave(4096, 50, 9000);
    sample.sixteenBit = true;
    sample.loop = 1;
    sample.loopLength = 4096;
    instrument.samples.push_back(sample);
    m.instruments.push_back(instrument);
    for (int p = 0; p < 2; p++) {
        XmPattern pattern;
        pattern.rows = ROWS;
        m.patterns.push_back(pattern);
    }
    m.patterns[0].at(0, 0, xmCell(49, 1));
    m.patterns[1].at(0, 0, xmCell(49, 1, 0, FX_EXTENDED, EFX_SET_FINETUNE << 4 | 0xF));   // into the sample
    m.patterns[1].at(2, 1, xmCell(61, 1, 0, FX_GLOBAL_VOLUME_SLIDE, 0x02));    // a memory in the song
    m.patterns[1].at(8, 0, xmCell(52, 1));
    auto renderAll = [](Song* song, int blocks) {
        std::vector<int16_t> frames;
        EXPECT_TRUE(renderStart(song));
        std::vector<int16_t> block(size_t(QUILLMERE_BLOCK_FRAMES) * 2);
        for (int b = 0; b < blocks; b++) {
            renderNextBlock(block.data());
            frames.insert(frames.end(), block.begin(), block.end());
        }
        renderStop();
        return frames;
    };
    const int blocks = 2 * ROWS * 6 * 882 / 884 + 60;   // past the wrap
    Loaded fresh(m);
    ASSERT_NE(fresh.song, nullptr);
    std::vector<int16_t> unscanned = renderAll(fresh.song, blocks);

    Loaded scanned(m);
    ASSERT_NE(scanned.song, nullptr);
    SongDuration duration;
    ASSERT_TRUE(songScanDuration(scanned.song, &duration));
    EXPECT_EQ(scanned.song->instruments[0].samples[0]->finetune, 0);
    EXPECT_EQ(renderAll(scanned.song, blocks), unscanned);
}

TEST(Duration, RefusesNoSongAndEndsAnEmptyOneAtOnce)
{
    SongDuration duration;
    EXPECT_FALSE(songScanDuration(nullptr, &duration));
    // No orders, patterns or instruments: its one place is played once, then it would repeat.
    Song empty{};
    ASSERT_TRUE(songScanDuration(&empty, &duration));
    EXPECT_EQ(duration.rows, 1);
    EXPECT_FALSE(duration.bounded);
}

}  // namespace
