/*
 * Checks the sequencer clock and song start through SequencerRig: how setBpm turns a tempo into
 * samples per tick, what rig.start() resets, how each rig.tick() moves tick, row and order, and
 * how resetChannelInstrument re-strikes a channel. Most tests build a rig from a channel count and
 * a row count per pattern, then change song fields or cells. They call start(), then tick() or the
 * rowsPlayed helper, and compare PlayState fields. Song fields set before start() are read by it.
 * Fields changed after it, such as songLength, act on the following ticks.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "support/sequencer_rig.h"

namespace {

// Frames per tick fall in inverse proportion to tempo. 1 bpm gives 110250, which is 125 × 882. So
// 180 bpm gives 110250 / 180 = 612.5, and the single-precision factor tips that over the half to
// 613.
TEST(SetBpm, FramesPerTickFromTheSinglePrecisionConstants)
{
    struct Case {
        int32_t bpm;
        int32_t frames;
    };
    // 180, 100 and 140 land just above a half thanks to the single-precision 0.001, so they round up.
    const Case cases[] = {{125, 882}, {150, 735}, {255, 432}, {180, 613}, {100, 1103}, {140, 788},
                          {32, 3445}, {1, 110250}};
    for (const Case& c : cases) {
        // Each case starts from a zeroed state, so nothing from the previous tempo carries over.
        PlayState state{};
        setBpm(&state, c.bpm);
        // The tempo is stored exactly as given; only samplesPerTick uses the clamped value.
        EXPECT_EQ(state.bpm, c.bpm);
        EXPECT_EQ(state.samplesPerTick, c.frames) << "bpm " << c.bpm;
    }
}

// 1000 bpm gives 110250 / 1000 = 110.25, which rounds to 110. Every larger tempo, up to
// 2000000000, gives the same 110.
TEST(SetBpm, TemposOutsideTheUsableRangeAreComputedAtItsEdges)
{
    struct Case {
        int32_t bpm;
        int32_t frames;
    };
    // At or below 0 counts as 1; above 1000 (only from a file's tempo word) counts as 1000.
    const Case cases[] = {{0, 110250}, {-1, 110250}, {-32768, 110250}, {1000, 110}, {1001, 110},
                          {32767, 110}, {2000000000, 110}};
    for (const Case& c : cases) {
        PlayState state{};
        setBpm(&state, c.bpm);
        // Even for out-of-range tempos, bpm keeps the raw value and is not replaced by the clamped
        // one.
        EXPECT_EQ(state.bpm, c.bpm);
        EXPECT_EQ(state.samplesPerTick, c.frames) << "bpm " << c.bpm;
    }
}

TEST(ResetSongState, StartsAtTheTopAndTiesOnlyTheSongsChannelsToVoices)
{
    // A song of 20 channels with one 4-row pattern.
    SequencerRig rig(20, {4});
    rig.song.defaultSpeed = 3;
    rig.song.defaultBpm = 150;
    // The position, timing and channel fields are dirtied first, so each expectation below proves
    // that start() overwrites them.
    rig.state.row = 7;
    rig.state.order = 2;
    rig.state.nextRow = 5;
    rig.state.patternDelayTicks = 9;
    rig.state.tickSamplesLeft = 100;
    for (int n = 0; n < CHANNEL_TABLE_SIZE; n++) {
        rig.state.channels[n].volume = 33;
        rig.state.channels[n].voice = 5;
    }
    rig.start();
    EXPECT_EQ(rig.state.globalVolume, 64);
    EXPECT_EQ(rig.state.nextOrder, -1);
    EXPECT_EQ(rig.state.nextRow, -1);
    EXPECT_EQ(rig.state.speed, 3);
    EXPECT_EQ(rig.state.row, 0);
    EXPECT_EQ(rig.state.order, 0);
    EXPECT_EQ(rig.state.tick, 0);
    EXPECT_EQ(rig.state.tickSamplesLeft, 0);
    EXPECT_EQ(rig.state.patternDelayTicks, 0);
    // Speed 3 is copied from the song, and tempo 150 gives the same 735 frames as in the setBpm
    // table.
    EXPECT_EQ(rig.state.samplesPerTick, 735);
    for (int n = 0; n < 20; n++) {
        EXPECT_EQ(rig.state.channels[n].volume, 0);
        EXPECT_EQ(rig.voice(n), &rig.state.voices[n]);
    }
    // Table entries past the song's 20 channels are cleared too but get no voice.
    for (int n = 20; n < CHANNEL_TABLE_SIZE; n++) {
        EXPECT_EQ(rig.state.channels[n].volume, 0);
        EXPECT_EQ(rig.voice(n), nullptr);
    }
}

TEST(ResetSongState, ChannelsStartWithTheSongsPanAndVolumeAndANoteWithoutInstrumentKeepsThem)
{
    SequencerRig rig(3, {4});
    const int ins = rig.addInstrument(1000, 50, 90);
    rig.song.channelStarts[0] = ChannelStart{255, 64};
    rig.song.channelStarts[1] = ChannelStart{16, 20};
    rig.song.channelStarts[2] = ChannelStart{200, 33};
    rig.song.channelStarts[3] = ChannelStart{99, 99};   // beyond the song's channels: unread
    rig.at(0, 0, 1) = cell(49, 0);                           // the channel's start stays
    rig.at(0, 0, 2) = cell(49, static_cast<uint8_t>(ins));   // the sample's volume and pan take over
    rig.start();
    // Channel 3 lies outside a 3-channel song, so start() leaves its pan and volume at 0 rather
    // than reading channelStarts[3].
    const int expected[][2] = {{255, 64}, {16, 20}, {200, 33}, {0, 0}};
    for (int n = 0; n < 4; n++) {
        EXPECT_EQ(rig.channel(n).pan, expected[n][0]) << n;
        EXPECT_EQ(rig.channel(n).volume, expected[n][1]) << n;
    }
    // The first tick reads row 0. Channel 1's note has no instrument and keeps its 16/20 start.
    // Channel 2's instrument brings the sample's volume 50 and pan 90.
    rig.tick();
    EXPECT_EQ(rig.channel(1).pan, 16);
    EXPECT_EQ(rig.channel(1).volume, 20);
    EXPECT_EQ(rig.channel(2).pan, 90);
    EXPECT_EQ(rig.channel(2).volume, 50);
}

TEST(ResetSongState, ReadsSpeedAndTempoAsSigned)
{
    SequencerRig rig(1, {4});
    rig.song.defaultSpeed = -2;
    rig.song.defaultBpm = -5;
    // start() copies the song's speed and tempo without clamping. samplesPerTick stays positive
    // because setBpm treats -5 as 1.
    rig.start();
    EXPECT_EQ(rig.state.speed, -2);
    EXPECT_EQ(rig.state.bpm, -5);
    EXPECT_GE(rig.state.samplesPerTick, 1);
    // A negative speed makes every tick a row start, never a stuck clock.
    EXPECT_EQ(rowsPlayed(rig, 3), (std::vector<Position>{{0, 0}, {0, 1}, {0, 2}}));
}

TEST(XmTick, TickCounterAndRowsAtSpeedSix)
{
    // The default speed is 6, so the tick counter wraps after 5.
    SequencerRig rig(1, {64});
    rig.start();
    std::vector<int> ticks;
    for (int i = 0; i < 13; i++) {
        ticks.push_back(rig.state.tick);
        rig.tick();
    }
    EXPECT_EQ(ticks, (std::vector<int>{0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0}));
    EXPECT_EQ(rig.state.row, 2);   // rows read on calls 1, 7 and 13
}

TEST(XmTick, FirstTickDecidesTheNextPosition)
{
    // With speed 1 and a one-row pattern, the first tick already points at order 1, row 0, and the
    // tick counter is back at 0.
    SequencerRig rig(1, {1, 1});
    rig.song.defaultSpeed = 1;
    rig.start();
    rig.tick();
    EXPECT_EQ(rig.state.nextOrder, 1);
    EXPECT_EQ(rig.state.nextRow, 0);
    EXPECT_EQ(rig.state.tick, 0);

    // At speed 6 with eight rows, the order stays put (-1) and only the row moves on, while the
    // tick counter stands at 1.
    SequencerRig longer(1, {8});
    longer.start();
    longer.tick();
    EXPECT_EQ(longer.state.nextOrder, -1);
    EXPECT_EQ(longer.state.nextRow, 1);
    EXPECT_EQ(longer.state.tick, 1);
}

TEST(XmTick, SongContinuesAtTheRestartPosition)
{
    struct Case {
        int16_t restart;
        int expectedOrder;
    };
    // Restart positions outside the order list restart at order 0.
    const Case cases[] = {{1, 1}, {2, 2}, {3, 0}, {-1, 0}, {200, 0}};
    for (const Case& c : cases) {
        // Three orders of two-row patterns at speed 1. played[5] is the last row of order 2, and
        // played[6] shows where the song resumes.
        SequencerRig rig(1, {2, 2, 2});
        rig.song.defaultSpeed = 1;
        rig.song.restartPosition = c.restart;
        rig.start();
        std::vector<Position> played = rowsPlayed(rig, 8);
        EXPECT_EQ(played[6], Position(c.expectedOrder, 0)) << "restart " << c.restart;
        EXPECT_EQ(played[5], Position(2, 1));
    }
}

TEST(XmTick, PatternDelayLengthensTheRowThenClears)
{
    SequencerRig rig(1, {4});
    rig.at(0, 0, 0) = fx(EFFECT_PATTERN_DELAY, 2);
    rig.start();
    int ticksInRow = 0;
    do {
        rig.tick();
        ticksInRow++;
        if (ticksInRow == 1) {
            // Row 0 is read on the first tick. A delay of 2 at speed 6 adds 2 × 6 = 12 ticks, so
            // the row lasts 6 + 12 = 18 calls.
            EXPECT_EQ(rig.state.patternDelayTicks, 12);
        }
    } while (rig.state.tick != 0);
    EXPECT_EQ(ticksInRow, 18);
    EXPECT_EQ(rig.state.patternDelayTicks, 0);
    // The delay is cleared, so the next row plays at normal length and advances to row 1.
    rig.row();
    EXPECT_EQ(rig.state.row, 1);
}

TEST(XmTick, SpeedZeroMakesEveryTickARow)
{
    SequencerRig rig(1, {8});
    rig.at(0, 1, 0) = fx(EFFECT_SET_SPEED, 0);
    rig.start();
    // Speed 0 is set on row 1. Row 0 still takes its 6 calls, then each call plays a row, so 10
    // calls give five positions.
    std::vector<Position> played = rowsPlayed(rig, 6 + 4);   // row 0 at speed 6, then one row per call
    EXPECT_EQ(played, (std::vector<Position>{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}));
    // At speed 0 the tick counter never leaves 0.
    EXPECT_EQ(rig.state.tick, 0);
}

TEST(XmTick, SpeedZeroWithPatternDelayStaysOneTickPerCall)
{
    SequencerRig rig(1, {8});
    rig.at(0, 0, 0) = fx(EFFECT_SET_SPEED, 0);
    // A delay multiplied by speed 0 adds no ticks, so row 1 is not held.
    rig.at(0, 1, 0) = fx(EFFECT_PATTERN_DELAY, 15);
    rig.start();
    std::vector<Position> played = rowsPlayed(rig, 4);
    EXPECT_EQ(played, (std::vector<Position>{{0, 0}, {0, 1}, {0, 2}, {0, 3}}));
}

TEST(XmTick, BreakPastTheNextPatternsRowsPlaysItsRowZero)
{
    SequencerRig rig(1, {2, 16});
    rig.song.defaultSpeed = 1;
    rig.at(0, 0, 0) = fx(EFFECT_PATTERN_BREAK, 40);   // row 40 of a 16-row pattern
    rig.start();
    EXPECT_EQ(rowsPlayed(rig, 3), (std::vector<Position>{{0, 0}, {1, 0}, {1, 1}}));
}

TEST(XmTick, MissingOrEmptyPatternsAreSkipped)
{
    // Order entry 5 names no pattern, pattern 1 has no rows, pattern 2 has rows but no cells.
    SequencerRig rig(1, {2, 0, 3});
    rig.song.defaultSpeed = 1;
    rig.orders({0, 5, 1, 2, 0});
    rig.cells[2].clear();
    rig.start();
    std::vector<Position> played = rowsPlayed(rig, 9);
    // Orders 1 and 2 each take a single call at row 0, then order 3 plays pattern 2's three rows.
    // Order 4 returns to pattern 0.
    EXPECT_EQ(played, (std::vector<Position>{{0, 0}, {0, 1}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {4, 0},
                                             {4, 1}}));
}

TEST(XmTick, SongWithoutOrdersOrChannelsKeepsTicking)
{
    SequencerRig rig(0, {});
    rig.start();
    // With no orders and no channels, a hundred ticks leave the position at order 0, row 0.
    rig.tick(100);
    EXPECT_EQ(rig.state.order, 0);
    EXPECT_EQ(rig.state.row, 0);

    SequencerRig silent(0, {4});
    silent.song.defaultSpeed = 1;
    silent.start();
    // With no channels, rows still advance. After the last row of the only order, playback wraps
    // to row 0 of order 0.
    EXPECT_EQ(rowsPlayed(silent, 5), (std::vector<Position>{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 0}}));
}

TEST(XmTick, OrderListLongerThanTheTableWrapsToOrderZero)
{
    SequencerRig rig(1, {1});
    rig.song.defaultSpeed = 1;
    rig.start();
    // songLength is set after start() so that only the following ticks see it.
    rig.song.songLength = 300;   // malformed: beyond the 256 entries of the order table
    rig.state.nextOrder = 255;
    rig.tick();
    EXPECT_EQ(rig.state.order, 255);
    rig.tick();
    // Order 255 still plays, but the next step goes to order 0 instead of 256.
    EXPECT_EQ(rig.state.order, 0);
}

TEST(ResetChannelInstrument, StrikesTheInstrumentAndKeepsTheRest)
{
    Sample sample{};
    sample.defaultVolume = 40;
    sample.defaultPan = 200;
    sample.defaultPanOn = true;
    Channel ch{};
    ch.period = 1234;
    ch.note = 50;
    ch.portaUpMemory = 7;
    ch.volEnv.frac = 111;
    ch.panEnv.frac = 222;
    ch.volEnv.point = 3;
    ch.volEnv.tick = 9;
    ch.volEnv.step = -5;
    ch.volEnv.stopped = 1;
    ch.panEnv.stopped = 1;
    ch.keyOff = 1;
    ch.autoVibratoPos = 99;
    ch.autoVibratoSweepPos = 4;
    ch.tremorCounter = 2;
    ch.updateFlags = UPDATE_TRIGGER;
    // Every field set above has a non-default value, so the expectations show which ones are reset
    // and which are kept.
    resetChannelInstrument(&ch, &sample);
    EXPECT_EQ(ch.volume, 40);
    EXPECT_EQ(ch.pan, 200);
    // Envelope values restart at 64 and 32, and the fadeout restarts at 65536.
    EXPECT_EQ(ch.volEnv.value, 64);
    EXPECT_EQ(ch.panEnv.value, 32);
    EXPECT_EQ(ch.volEnv.point, 0);
    EXPECT_EQ(ch.volEnv.tick, 0);
    EXPECT_EQ(ch.volEnv.step, 0);
    EXPECT_EQ(ch.volEnv.stopped, 0);
    EXPECT_EQ(ch.panEnv.stopped, 0);
    EXPECT_EQ(ch.keyOff, 0);
    EXPECT_EQ(ch.fadeoutVolume, 65536);
    EXPECT_EQ(ch.autoVibratoPos, 0);
    EXPECT_EQ(ch.autoVibratoSweepPos, 0);
    EXPECT_EQ(ch.tremorCounter, 0);
    // The volume and pan flags are OR-ed onto the trigger flag that was already set.
    EXPECT_EQ(ch.updateFlags, UPDATE_TRIGGER | UPDATE_VOLUME | UPDATE_PAN);
    // Envelope fractions, period, note and effect memory survive the reset.
    EXPECT_EQ(ch.volEnv.frac, 111);
    EXPECT_EQ(ch.panEnv.frac, 222);
    EXPECT_EQ(ch.period, 1234);
    EXPECT_EQ(ch.note, 50);
    EXPECT_EQ(ch.portaUpMemory, 7);
}

TEST(ResetChannelInstrument, ASampleWithoutAPanOfItsOwnLeavesTheChannelsPan)
{
    // The keep-key-off variant follows the same pan rule, whichever way its flag is set.
    for (bool keepKeyOff : {false, true}) {
        for (bool panOn : {false, true}) {
            Sample sample{};
            sample.defaultVolume = 40;
            sample.defaultPan = 200;
            sample.defaultPanOn = panOn;
            Channel ch{};
            ch.pan = 77;
            resetChannelInstrumentKeepingKeyOff(&ch, &sample, keepKeyOff);
            EXPECT_EQ(ch.pan, panOn ? 200 : 77) << keepKeyOff << panOn;
            EXPECT_EQ(ch.volume, 40);
        }
    }
}

TEST(ResetChannelInstrument, WaveControlDecidesWhetherPositionsRestart)
{
    struct Case {
        uint8_t waveControl;
        int8_t vibratoPos, tremoloPos;
    };
    // Bit 0x04 keeps vibratoPos and bit 0x40 keeps tremoloPos. 0x33 has neither bit, so both
    // positions reset to 0. 0xFF has both, so both are kept.
    const Case cases[] = {{0x00, 0, 0}, {0x44, 12, -7}, {0x04, 12, 0}, {0x40, 0, -7}, {0x33, 0, 0}, {0xFF, 12, -7}};
    for (const Case& c : cases) {
        Sample sample{};
        Channel ch{};
        ch.waveControl = c.waveControl;
        ch.vibratoPos = 12;
        ch.tremoloPos = -7;
        resetChannelInstrument(&ch, &sample);
        EXPECT_EQ(ch.vibratoPos, c.vibratoPos) << int(c.waveControl);
        EXPECT_EQ(ch.tremoloPos, c.tremoloPos) << int(c.waveControl);
    }
}

}  // namespace
