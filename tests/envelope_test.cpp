// Volume and pan envelopes, key-off, fadeout and instrument vibrato, tick by tick.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "player/channel.h"
#include "player/envelope.h"

namespace {

Instrument volumeEnvelope(std::initializer_list<EnvPoint> points, uint8_t flags = ENVELOPE_ON,
                          uint8_t sustain = 0, uint8_t loopStart = 0, uint8_t loopEnd = 0) {
    Instrument instrument{};
    int i = 0;
    for (const EnvPoint& p : points) instrument.volumeEnvelope.points[i++] = p;
    instrument.volumeEnvelope.pointCount = static_cast<uint8_t>(points.size());
    instrument.volumeEnvelope.flags = flags;
    instrument.volumeEnvelope.sustainStart = sustain;
    instrument.volumeEnvelope.sustainEnd = sustain;
    instrument.volumeEnvelope.loopStart = loopStart;
    instrument.volumeEnvelope.loopEnd = loopEnd;
    return instrument;
}

// The channel as an instrument strike leaves it.
Channel struck() {
    Channel channel{};
    channel.volEnv.value = 64;
    channel.panEnv.value = 32;
    channel.fadeoutVolume = 65536;
    return channel;
}

// Runs the envelope stage on `ticks` ticks (the first a row tick) and lists volEnv.value.
std::vector<int32_t> volumeValues(Channel& channel, const Instrument& instrument, int ticks) {
    std::vector<int32_t> values;
    for (int t = 0; t < ticks; ++t) {
        channel.updateFlags = 0;
        runEnvelopeStage(&channel, &instrument, t == 0);
        values.push_back(channel.volEnv.value);
    }
    return values;
}

using Values = std::vector<int32_t>;

}  // namespace

TEST(Envelope, PlainRunsToItsLastPointAndStops) {
    const Instrument instrument = volumeEnvelope({{0, 64}, {10, 0}});
    Channel channel = struck();
    EXPECT_EQ(volumeValues(channel, instrument, 10), (Values{64, 57, 51, 44, 38, 32, 25, 19, 12, 6}));
    EXPECT_EQ(channel.volEnv.stopped, 0);
    EXPECT_EQ(volumeValues(channel, instrument, 1), (Values{0}));
    EXPECT_EQ(channel.volEnv.stopped, 1);
    EXPECT_EQ(channel.volEnv.tick, 10);
    EXPECT_EQ(volumeValues(channel, instrument, 3), (Values{0, 0, 0}));
}

TEST(Envelope, LoopShowsTheStartValueOnTheEndTick) {
    const Instrument instrument = volumeEnvelope({{0, 64}, {10, 0}}, ENVELOPE_ON | ENVELOPE_LOOP, 0, 0, 1);
    Channel channel = struck();
    const Values cycle{64, 57, 51, 44, 38, 32, 25, 19, 12, 6};
    EXPECT_EQ(volumeValues(channel, instrument, 10), cycle);
    EXPECT_EQ(volumeValues(channel, instrument, 10), cycle);
    EXPECT_EQ(volumeValues(channel, instrument, 10), cycle);
    EXPECT_EQ(channel.volEnv.stopped, 0);
}

TEST(Envelope, SustainHoldsUntilKeyOff) {
    const Instrument instrument = volumeEnvelope({{0, 0}, {4, 64}, {8, 32}}, ENVELOPE_ON | ENVELOPE_SUSTAIN, 1);
    Channel channel = struck();
    EXPECT_EQ(volumeValues(channel, instrument, 8), (Values{0, 16, 32, 48, 64, 64, 64, 64}));
    EXPECT_EQ(channel.volEnv.tick, 4);
    EXPECT_EQ(channel.volEnv.point, 1);
    channel.keyOff = 1;
    std::vector<int32_t> after;
    for (int t = 0; t < 6; ++t) {
        runEnvelopeStage(&channel, &instrument, false);
        after.push_back(channel.volEnv.value);
    }
    EXPECT_EQ(after, (Values{64, 56, 48, 40, 32, 32}));
    EXPECT_EQ(channel.volEnv.stopped, 1);
}

TEST(Envelope, SustainIsTestedAfterTheLoopJump) {
    // Loop 1..2 with the sustain on point 1, the loop start.
    const Instrument instrument = volumeEnvelope({{0, 0}, {2, 32}, {4, 64}, {6, 0}},
                                                 ENVELOPE_ON | ENVELOPE_SUSTAIN | ENVELOPE_LOOP, 1, 1, 2);
    Channel channel = struck();
    channel.keyOff = 1;   // the sustain is passed, the loop keeps running after key-off
    EXPECT_EQ(volumeValues(channel, instrument, 7), (Values{0, 16, 32, 48, 32, 48, 32}));

    // A sustain that is in force when the loop jumps back onto it holds at once.
    channel = struck();
    channel.keyOff = 1;
    EXPECT_EQ(volumeValues(channel, instrument, 4), (Values{0, 16, 32, 48}));
    channel.keyOff = 0;
    EXPECT_EQ(volumeValues(channel, instrument, 3), (Values{32, 32, 32}));
    EXPECT_EQ(channel.volEnv.point, 1);
    EXPECT_EQ(channel.volEnv.tick, 2);
}

TEST(Envelope, SustainLoopOfSeveralPointsRepeatsWhileTheKeyIsHeld) {
    Instrument instrument = volumeEnvelope({{0, 0}, {2, 32}, {4, 64}, {6, 0}}, ENVELOPE_ON | ENVELOPE_SUSTAIN);
    instrument.volumeEnvelope.sustainStart = 1;
    instrument.volumeEnvelope.sustainEnd = 2;
    Channel channel = struck();
    EXPECT_EQ(volumeValues(channel, instrument, 8), (Values{0, 16, 32, 48, 32, 48, 32, 48}));
    channel.keyOff = 1;   // released: on past the loop's end to the last point
    EXPECT_EQ(volumeValues(channel, instrument, 4), (Values{64, 32, 0, 0}));
    EXPECT_EQ(channel.volEnv.stopped, 1);
}

TEST(Envelope, LoopOnOnePointDoesNotHold) {
    const Instrument instrument = volumeEnvelope({{0, 0}, {2, 64}, {4, 0}}, ENVELOPE_ON | ENVELOPE_LOOP, 0, 1, 1);
    Channel channel = struck();
    EXPECT_EQ(volumeValues(channel, instrument, 6), (Values{0, 32, 64, 32, 0, 0}));
    EXPECT_EQ(channel.volEnv.stopped, 1);
}

TEST(Envelope, SameTickPointsFreezeAtTheFirstValue) {
    const Instrument instrument = volumeEnvelope({{0, 64}, {4, 32}, {4, 0}, {8, 64}});
    Channel channel = struck();
    EXPECT_EQ(volumeValues(channel, instrument, 12), (Values{64, 56, 48, 40, 32, 32, 32, 32, 32, 32, 32, 32}));
    EXPECT_EQ(channel.volEnv.step, 0);
    EXPECT_EQ(channel.volEnv.stopped, 0);
}

TEST(Envelope, LateFirstPointShowsTheOldFraction) {
    const Instrument instrument = volumeEnvelope({{2, 64}, {4, 0}});
    Channel channel = struck();
    channel.volEnv.frac = 10 << 16;   // left by the previous note
    EXPECT_EQ(volumeValues(channel, instrument, 5), (Values{10, 10, 64, 32, 0}));
}

TEST(Envelope, PanEnvelopeSetsThePanBit) {
    Instrument instrument{};
    instrument.panEnvelope.points[0] = {0, 0};
    instrument.panEnvelope.points[1] = {2, 64};
    instrument.panEnvelope.pointCount = 2;
    instrument.panEnvelope.flags = ENVELOPE_ON;
    Channel channel = struck();
    std::vector<int32_t> values;
    for (int t = 0; t < 3; ++t) {
        channel.updateFlags = 0;
        runEnvelopeStage(&channel, &instrument, t == 0);
        values.push_back(channel.panEnv.value);
        EXPECT_EQ(channel.updateFlags, UPDATE_PAN);
    }
    EXPECT_EQ(values, (Values{0, 32, 64}));
    EXPECT_EQ(channel.volEnv.value, 64);   // no volume envelope: untouched
}

TEST(Envelope, KeyOffWithoutVolumeEnvelopeCutsOnTheRowTickOnly) {
    const Instrument instrument{};
    Channel channel = struck();
    channel.keyOff = 1;
    runEnvelopeStage(&channel, &instrument, false);
    EXPECT_EQ(channel.volEnv.value, 64);
    runEnvelopeStage(&channel, &instrument, true);
    EXPECT_EQ(channel.volEnv.value, 0);
    EXPECT_EQ(channel.updateFlags & UPDATE_VOLUME, UPDATE_VOLUME);
}

TEST(Envelope, KeyOffWithVolumeEnvelopeAndNoFadeoutKeepsSounding) {
    const Instrument instrument = volumeEnvelope({{0, 48}, {10, 48}});
    Channel channel = struck();
    channel.keyOff = 1;
    EXPECT_EQ(volumeValues(channel, instrument, 3), (Values{48, 48, 48}));
    EXPECT_EQ(channel.fadeoutVolume, 65536);
}

TEST(Envelope, FadeoutReachesZeroOnTheFifteenthTickAfterKeyOff) {
    Instrument instrument{};
    instrument.fadeout = 4096;
    Channel channel = struck();
    runEnvelopeStage(&channel, &instrument, true);   // before key-off nothing fades
    EXPECT_EQ(channel.fadeoutVolume, 65536);
    channel.keyOff = 1;
    std::vector<int32_t> levels;
    for (int t = 0; t <= 16; ++t) {
        channel.updateFlags = 0;
        runEnvelopeStage(&channel, &instrument, t == 0);
        levels.push_back(channel.fadeoutVolume);
        EXPECT_EQ(channel.updateFlags & UPDATE_VOLUME, UPDATE_VOLUME);
    }
    Values expected;
    for (int t = 0; t <= 16; ++t) expected.push_back(t < 15 ? 65536 - 4096 * (t + 1) : 0);
    EXPECT_EQ(levels, expected);

    instrument.fadeout = 65534;   // the largest file value doubled: one step, then the floor
    channel = struck();
    channel.keyOff = 1;
    runEnvelopeStage(&channel, &instrument, false);
    EXPECT_EQ(channel.fadeoutVolume, 2);
    runEnvelopeStage(&channel, &instrument, false);
    EXPECT_EQ(channel.fadeoutVolume, 0);
}

// Our choice: counts beyond the stored points read only the stored ones; a loop start
// beyond them is not taken.
TEST(Envelope, MalformedShapesStayWithinTheStoredPoints) {
    Instrument instrument{};
    for (int i = 0; i < ENVELOPE_MAX_POINTS; ++i) instrument.volumeEnvelope.points[i] = {static_cast<uint16_t>(i), 10};
    instrument.volumeEnvelope.pointCount = 250;
    instrument.volumeEnvelope.flags = ENVELOPE_ON | ENVELOPE_LOOP | ENVELOPE_SUSTAIN;
    instrument.volumeEnvelope.loopEnd = 5;
    instrument.volumeEnvelope.loopStart = 200;
    instrument.volumeEnvelope.sustainStart = 99;
    instrument.volumeEnvelope.sustainEnd = 99;
    Channel channel = struck();
    volumeValues(channel, instrument, 40);
    EXPECT_EQ(channel.volEnv.stopped, 1);
    EXPECT_EQ(channel.volEnv.point, ENVELOPE_MAX_POINTS - 1);
    EXPECT_EQ(channel.volEnv.value, 10);
}

// Values above the 16.16 range wrap as in 32-bit registers instead of overflowing.
TEST(Envelope, OutOfRangeValuesWrap) {
    const Instrument instrument = volumeEnvelope({{0, 40000}, {2, 0}});
    Channel channel = struck();
    EXPECT_EQ(volumeValues(channel, instrument, 3), (Values{40000 - 65536, 20000, 0}));
}

namespace {

Instrument vibratoInstrument(uint8_t waveform, uint8_t depth, uint8_t sweep, uint8_t rate) {
    Instrument instrument{};
    instrument.vibrato = AutoVibrato{waveform, sweep, depth, rate};
    return instrument;
}

// With depth 64 and no sweep the added offset is the waveform value itself.
int32_t waveAt(uint8_t type, int32_t pos) {
    const Instrument instrument = vibratoInstrument(type, 64, 0, 0);
    Channel channel{};
    channel.autoVibratoPos = pos;
    instrumentVibrato(&channel, &instrument);
    return channel.periodDelta;
}

}  // namespace

TEST(InstrumentVibrato, Waveforms) {
    struct Case {
        uint8_t type;
        int32_t pos, w;
    };
    constexpr uint8_t SINE = AUTO_VIBRATO_SINE, SQUARE = AUTO_VIBRATO_SQUARE;
    constexpr uint8_t DOWN = AUTO_VIBRATO_RAMP_DOWN, UP = AUTO_VIBRATO_RAMP_UP;
    const Case cases[] = {
        {SINE, 0, 0}, {SINE, 16, 24}, {SINE, 32, 45}, {SINE, 64, 64}, {SINE, 96, 45},
        {SINE, 128, 0}, {SINE, 160, -45}, {SINE, 192, -64}, {SINE, 224, -45}, {SINE, 255, -2},
        {SQUARE, 0, 64}, {SQUARE, 127, 64}, {SQUARE, 128, -64}, {SQUARE, 255, -64},
        {DOWN, 0, 0}, {DOWN, 1, -1}, {DOWN, 127, -64}, {DOWN, 128, 64}, {DOWN, 129, 63}, {DOWN, 255, 0},
        {UP, 0, 0}, {UP, 2, 1}, {UP, 127, 63}, {UP, 128, 64}, {UP, 129, -64}, {UP, 255, -1},
        {AUTO_VIBRATO_NONE, 64, 0}, {200, 64, 0},   // our choice: unknown waveforms add nothing
    };
    for (const Case& c : cases) EXPECT_EQ(waveAt(c.type, c.pos), c.w) << int(c.type) << " at " << c.pos;
}

TEST(InstrumentVibrato, SweepRampsTheDepthUp) {
    const Instrument instrument = vibratoInstrument(AUTO_VIBRATO_SQUARE, 16, 4, 0);
    Channel channel{};
    std::vector<int32_t> added;
    for (int t = 0; t < 6; ++t) {
        channel.periodDelta = 0;
        instrumentVibrato(&channel, &instrument);
        added.push_back(channel.periodDelta);
    }
    EXPECT_EQ(added, (Values{0, 4, 8, 12, 16, 16}));
    EXPECT_EQ(channel.autoVibratoSweepPos, 4);
}

TEST(InstrumentVibrato, AddsToTheTicksOffsetAndRoundsDown) {
    const Instrument ramp = vibratoInstrument(AUTO_VIBRATO_RAMP_DOWN, 1, 0, 0);
    Channel channel{};
    channel.autoVibratoPos = 1;
    channel.periodDelta = 100;
    instrumentVibrato(&channel, &ramp);
    EXPECT_EQ(channel.periodDelta, 99);   // -1 / 64 rounds down to -1
    EXPECT_EQ(channel.updateFlags, UPDATE_PITCH);
}

TEST(InstrumentVibrato, PositionWrapsAndTypesFourUpStillAdvance) {
    struct Case {
        uint8_t type;
        int32_t pos;
        uint8_t rate;
        int32_t next;
    };
    const Case cases[] = {{0, 250, 10, 4}, {1, 0, 255, 255}, {3, 255, 1, 0}, {7, 100, 20, 120}};
    for (const Case& c : cases) {
        const Instrument instrument = vibratoInstrument(c.type, 8, 0, c.rate);
        Channel channel{};
        channel.autoVibratoPos = c.pos;
        instrumentVibrato(&channel, &instrument);
        EXPECT_EQ(channel.autoVibratoPos, c.next);
        EXPECT_EQ(channel.updateFlags, UPDATE_PITCH);
    }
}

TEST(InstrumentVibrato, MissingInstrumentAddsNothing) {
    Channel channel{};
    channel.periodDelta = 12;
    instrumentVibrato(&channel, &dummyInstrument);
    EXPECT_EQ(channel.periodDelta, 12);
    EXPECT_EQ(channel.updateFlags, UPDATE_PITCH);
}

// autoVibratoFt2: the offset each tick adds, with the key-off from tick `keyOffAt` on (-1: never).
// The position moves before the wave is read; the sweep grows the amplitude by depth * 256 / sweep a
// tick until its whole part passes the depth; a key-off mid-sweep leaves one step's depth.
TEST(InstrumentVibrato, Ft2SweepsUntilTheKeyOffAndMovesFirst) {
    struct Case {
        const char* name;
        uint8_t waveform, depth, sweep, rate;
        int keyOffAt;
        Values ft2, exact;
    };
    constexpr uint8_t SQUARE = AUTO_VIBRATO_SQUARE;
    const Case cases[] = {
        // Square at position 0 (rate 0): the offset is the amplitude / 256. 512 a tick: 2048 is not
        // past depth 8, 2560 is: full depth from then on.
        {"sweep", SQUARE, 8, 4, 0, -1, {2, 4, 6, 8, 8, 8}, {0, 2, 4, 6, 8, 8}},
        {"key-off mid-sweep", SQUARE, 8, 4, 0, 2, {2, 4, 2, 2, 2, 2}, {0, 2, 4, 6, 8, 8}},
        {"key-off after the sweep", SQUARE, 8, 4, 0, 5, {2, 4, 6, 8, 8, 8}, {0, 2, 4, 6, 8, 8}},
        // No sweep: full depth 4; the square turns at 128, read after each step of 64.
        {"moves first", SQUARE, 4, 0, 64, -1, {4, -4, -4, 4, 4, -4}, {4, 4, -4, -4, 4, 4}},
    };
    for (const Case& c : cases) {
        const Instrument instrument = vibratoInstrument(c.waveform, c.depth, c.sweep, c.rate);
        for (const bool ft2 : {true, false}) {
            Channel channel{};
            Values added;
            for (int t = 0; t < 6; ++t) {
                channel.periodDelta = 0;
                channel.keyOff = c.keyOffAt >= 0 && t >= c.keyOffAt;
                instrumentVibrato(&channel, &instrument, ft2 ? behaviourFt2() : behaviourExact());
                added.push_back(channel.periodDelta);
            }
            EXPECT_EQ(added, ft2 ? c.ft2 : c.exact) << c.name << (ft2 ? ", FT2 set" : ", exact set");
        }
    }
}

// autoVibratoFt2, AutoVibratoSweepKeyOff's instrument (depth 15, sweep 15): after 15 ticks the
// amplitude is exactly the depth, so a key-off then drops it to one step (offset 1); one tick more
// and the sweep has ended, so the key-off keeps the full depth (offset 15).
TEST(InstrumentVibrato, Ft2KeyOffOnTheSweepsLastTickDropsToOneStep) {
    const Instrument instrument = vibratoInstrument(AUTO_VIBRATO_SQUARE, 15, 15, 0);
    for (const auto& c : {std::pair<int, int32_t>{15, 1}, std::pair<int, int32_t>{16, 15}}) {
        Channel channel{};
        for (int t = 0; t <= c.first; ++t) {
            channel.periodDelta = 0;
            channel.keyOff = t == c.first;
            instrumentVibrato(&channel, &instrument, behaviourFt2());
        }
        EXPECT_EQ(channel.periodDelta, c.second) << "key-off after " << c.first << " ticks";
    }
}
