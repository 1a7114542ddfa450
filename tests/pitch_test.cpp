// The power and sine helpers, updateVoice (pitch, volume, stereo, hand-off) and amigaPeriod.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>

#include "mixer/voice.h"
#include "player/channel.h"
#include "player/maths.h"
#include "player/voice_update.h"

namespace {

// The per-unit exponent of the linear scale: an offset times this factor is the power of two that
// scales 8363 Hz. It is the single-precision 1/768 widened to double, so its products carry that
// rounding, as the tests below it require.
constexpr double LINEAR_FACTOR = 0.0013020833721384406;
// One twelfth as stored in single precision. Notes map to Amiga periods as 13.375 * 2^((132 -
// note) * AMIGA_TWELFTH), so note 60 gives 13.375 * 2^6 = 856.
constexpr double AMIGA_TWELFTH = 0.0833333358168602;

// Compares the stored bits rather than the values, so -0.0 and 0.0 count as different and results
// must match to the last bit.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The double nearest to an extended-precision reference, or nothing when the reference lies
// too close to a halfway point between two doubles for its own accuracy to decide.
std::optional<double> nearestDouble(long double reference) {
    // Rounds the reference to nearest, then builds in long double the midpoints to the
    // neighbouring doubles above and below. If the reference sits within the margin of either
    // midpoint, its own error could flip the rounding, so no answer is given. For a reference of
    // 1.0 the midpoints are 1 + 2^-53 and 1 - 2^-54, both far away, so 1.0 comes back.
    const double d = static_cast<double>(reference);
    const long double up = (static_cast<long double>(d) + std::nextafter(d, INFINITY)) / 2;
    const long double down = (static_cast<long double>(d) + std::nextafter(d, -INFINITY)) / 2;
    const long double margin = std::fabs(reference) * 0x1p-60L;   // several units of 64-bit precision
    if (std::fabs(reference - up) < margin || std::fabs(reference - down) < margin) return std::nullopt;
    return d;
}

// Tallies for one oracle run. undecided counts inputs whose reference could not settle the
// rounding; they are skipped, not checked.
struct OracleCount {
    long checked = 0;
    long undecided = 0;
    long wrong = 0;
};

// Checks powHelper(2, y) bit for bit against the correctly rounded 2^y, using an exp2 computed in
// long double as the reference.
void checkPower(double y, OracleCount& count) {
    const std::optional<double> expected = nearestDouble(std::exp2(static_cast<long double>(y)));
    if (!expected) {
        ++count.undecided;
        return;
    }
    ++count.checked;
    const double ours = powHelper(2.0, y);
    if (!sameBits(ours, *expected)) {
        // Every mismatch is counted, but only the first nine are reported, so a broken helper
        // cannot flood the output; the final EXPECT on wrong still fails on any count.
        if (++count.wrong < 10) ADD_FAILURE() << std::hexfloat << "2^" << y << ": " << ours << " != " << *expected;
    }
}

// Same scheme as checkPower, for sineHelper against a long double sine.
void checkSine(double x, OracleCount& count) {
    const std::optional<double> expected = nearestDouble(std::sin(static_cast<long double>(x)));
    if (!expected) {
        ++count.undecided;
        return;
    }
    ++count.checked;
    const double ours = sineHelper(x);
    if (!sameBits(ours, *expected)) {
        if (++count.wrong < 10) ADD_FAILURE() << std::hexfloat << "sin " << x << ": " << ours << " != " << *expected;
    }
}

}  // namespace

// Values checked at 250 bits; several are where the system library is one unit off.
TEST(MathsHelpers, MatchCorrectlyRoundedValues) {
    struct Case {
        double x;
        double expected;
    };
    // Integer exponents have exact results, down to -1074, whose result is the smallest subnormal
    // double. The fractional inputs are products the sequencer forms, named in the comments beside
    // them.
    const Case powers[] = {
        {0.0, 1.0},
        {10.0, 1024.0},
        {-1.0, 0.5},
        {-1074.0, 0x1p-1074},
        {0x1.075555d9p+0, 0x1.052246460504dp+1},        // linear offset 790
        {0x1.2a5555ea8p+2, 0x1.94e90851b69b7p+4},       // linear offset 3580
        {-0x1.29aaab3f8p+1, 0x1.9894cb17ab77fp-3},      // linear offset -1786
        {0x1.79555612p+5, 0x1.1f59be95ba265p+47},       // Amiga note -150
        {-0x1.08aaab2fp+5, 0x1.e34368cbff63bp-34},      // Amiga note 529
    };
    for (const Case& c : powers) {
        EXPECT_TRUE(sameBits(powHelper(2.0, c.x), c.expected)) << std::hexfloat << c.x << " -> " << powHelper(2.0, c.x);
    }
    // sqrt is correctly rounded under IEEE arithmetic, so it gives the right answer for 2^0.5. At
    // 1023.5, multiplying by 2^1023 is exact and stays below DBL_MAX, so the scaling near the top
    // of the range is checked as well.
    EXPECT_TRUE(sameBits(powHelper(2.0, 0.5), std::sqrt(2.0)));
    EXPECT_TRUE(sameBits(powHelper(2.0, 1023.5), std::sqrt(2.0) * 0x1p1023));
    EXPECT_TRUE(sameBits(powHelper(2.0, -0.5), std::sqrt(0.5)));
    // Out of range, the result overflows to HUGE_VAL or underflows to zero rather than wrapping.
    EXPECT_EQ(powHelper(2.0, 2000.0), HUGE_VAL);
    EXPECT_EQ(powHelper(2.0, -2000.0), 0.0);

    const Case sines[] = {
        {0x1.ae65ea6p+1, -0x1.c0b7cea7ef88bp-3},         // instrument vibrato position 140
        {0.0, 0.0},
    };
    for (const Case& c : sines) {
        EXPECT_TRUE(sameBits(sineHelper(c.x), c.expected)) << std::hexfloat << c.x << " -> " << sineHelper(c.x);
    }
    // The sign of zero must survive, and an infinite argument gives NaN.
    EXPECT_TRUE(std::signbit(sineHelper(-0.0)));
    EXPECT_TRUE(std::isnan(sineHelper(INFINITY)));
}

// Other bases are checked only where log2 of the base is exact. For example, 0.25^-1.5 is 2^(-2 *
// -1.5) = 2^3 = 8 exactly. Other bases are only required to be near the true value.
TEST(MathsHelpers, OtherBasesGoThroughTheirLogarithm) {
    EXPECT_EQ(powHelper(0.25, -1.5), 8.0);   // log2(0.25) is exactly -2
    EXPECT_EQ(powHelper(4.0, 0.5), 2.0);
    EXPECT_NEAR(powHelper(10.0, 2.0), 100.0, 1e-12);
    EXPECT_NEAR(powHelper(3.0, -1.0), 1.0 / 3.0, 1e-16);
    // A zero or negative base gives NaN.
    EXPECT_TRUE(std::isnan(powHelper(0.0, 1.0)));
    EXPECT_TRUE(std::isnan(powHelper(-2.0, 1.0)));
}

// Every power and sine the sequencer can ask for, and random ones, against 64-bit references.
TEST(MathsHelpers, CorrectlyRoundedOnEveryReachableInput) {
    // A reference with no more precision than double could not decide the rounding of the results,
    // so the test is skipped on such platforms.
    if (LDBL_MANT_DIG < 64) GTEST_SKIP() << "needs 64-bit extended precision as the reference";
    OracleCount powers;
    // These products are formed in double the same way the linear-table test below forms them, so
    // the exponents checked are the ones that path produces.
    for (int64_t offset = -70000; offset <= 70000; ++offset) {
        checkPower(static_cast<double>(offset) * LINEAR_FACTOR, powers);
    }
    for (int64_t note = -2000; note <= 2000; ++note) {
        // Notes from -2000 to 2000 give exponents from about -155.7 to 177.7.
        checkPower(static_cast<double>(132 - note) * AMIGA_TWELFTH, powers);
    }
    // A fixed seed makes the random inputs the same on every run, so a failure can be reproduced.
    std::mt19937_64 random(20261212);
    // Small exponents and exponents up to ±1000 are drawn. Both stay inside the double range,
    // since 2^-1000 is still normal.
    std::uniform_real_distribution<double> reduced(-0.5, 0.5);
    std::uniform_real_distribution<double> wide(-1000.0, 1000.0);
    for (int i = 0; i < 200000; ++i) {
        checkPower(reduced(random), powers);
        checkPower(wide(random), powers);
    }
    EXPECT_EQ(powers.wrong, 0);
    // Undecided inputs must stay under 2% of those checked, so the margin in nearestDouble cannot
    // quietly skip most of the work.
    EXPECT_LT(powers.undecided, powers.checked / 50);

    OracleCount sines;
    // 256 evenly spaced positions, then 64 even multiples of a second step around zero.
    for (int pos = 0; pos < 256; ++pos) checkSine(pos * 0.02454368770122528, sines);
    for (int p = -32; p < 32; ++p) checkSine((2 * p) * 0.049087375, sines);
    // Random arguments near zero and out to a million test the helper far from the small evenly
    // spaced values.
    std::uniform_real_distribution<double> near(-10.0, 10.0);
    std::uniform_real_distribution<double> far(-1.0e6, 1.0e6);
    for (int i = 0; i < 200000; ++i) {
        checkSine(near(random), sines);
        checkSine(far(random), sines);
    }
    EXPECT_EQ(sines.wrong, 0);
    EXPECT_LT(sines.undecided, sines.checked / 50);
}

namespace {

// The play state the hand-off writes into: its voices, global volume and mute mask.
PlayState engine{};

// Also resets the shared globalVolume to 64, so a test that wants another global volume must set
// it after calling this.
Song songWith(bool linear) {
    Song song{};
    song.linearPeriods = linear;
    engine.globalVolume = 64;
    return song;
}

// engine is shared by every test below, so each test calls this first. Each slot's index is
// restored to its own number. stepWhole starts at 1, so a whole part of 0 in StepFromPeriod shows
// that the pitch step wrote it.
void clearVoices() {
    std::memset(static_cast<void*>(engine.voices), 0, sizeof engine.voices);
    for (int i = 0; i < VOICE_MIX_COUNT; ++i) {
        engine.voices[i].index = i;
        engine.voices[i].stepWhole = 1;
    }
    engine.muteMask = 0;
}

// A channel struck at full volume, centre pan, bound to voice n.
Channel channelOn(int n) {
    // These are the neutral values: full volume, envelope and fadeout give volume 128 in
    // FiveFactors, and a pan envelope of 32 leaves the pan unchanged in PanEnvelopeSwing.
    Channel channel{};
    channel.voice = static_cast<int8_t>(n);
    channel.volume = 64;
    channel.pan = 128;
    channel.volEnv.value = 64;
    channel.panEnv.value = 32;
    channel.fadeoutVolume = 65536;
    return channel;
}

Sample sampleOf(uint32_t length, uint32_t loopStart, uint32_t loopLength) {
    Sample sample{};
    sample.length = length;
    sample.loopStart = loopStart;
    sample.loopLength = loopLength;
    return sample;
}

// A per-frame position advance: a whole part and a fraction in units of 2^-32.
struct Step {
    int32_t whole;
    uint32_t frac;
};

// Runs only the pitch step on voice 0 of freshly cleared voices and reads back the step it wrote.
Step stepFor(int32_t period, int32_t periodDelta, bool linear) {
    clearVoices();
    Song song = songWith(linear);
    Channel channel = channelOn(0);
    channel.period = period;
    channel.periodDelta = periodDelta;
    channel.updateFlags = UPDATE_PITCH;
    updateVoice(&engine, &channel, &dummySample, &song);
    return {engine.voices[0].stepWhole, engine.voices[0].stepFrac};
}

}  // namespace

// The expected fractions are frequency * 2^32 / 44100, floored, so they hold only at this mix
// rate. For 8363 Hz, 8363 * 2^32 / 44100 gives 814485521.
TEST(UpdateVoicePitch, StepFromPeriod) {
    ASSERT_EQ(mixRate, 44100);
    struct Case {
        bool linear;
        int32_t period;
        int32_t periodDelta;
        Step expected;   // the step of the frequency named in the comment
    };
    // The linear cases give 8363 * 2^((4608 - (period - delta)) / 768); for example 7680 gives
    // 8363 / 16 = 522.7, which rounds to 523. On the Amiga scale the delta adds to the period.
    // Frequencies below 100 Hz give the 100 Hz step, 9739154. At the top, the step is held just
    // below 256.
    const Case cases[] = {
        {true, 4608, 0, {0, 814485521}},        // 8363 Hz
        {true, 4672, 64, {0, 814485521}},       // a positive delta raises the pitch: 8363 Hz
        {true, 7680, 0, {0, 50935779}},         // note 0: 523 Hz
        {true, 7552, 0, {0, 57168839}},         // note 2: 587 Hz
        {true, 5376, 0, {0, 407194064}},        // an octave below: 4181, not 4182
        {true, 20000, 0, {0, 9739154}},         // far below 100 Hz: the 100 Hz step
        {false, 428, 0, {0, 3257844694u}},      // 33451 Hz
        {false, 400, 28, {0, 3257844694u}},     // a positive delta lowers the pitch
        {false, 200000, 0, {0, 9739154}},       // 71 Hz -> 100 Hz
        {false, -500, 0, {0, 9739154}},         // negative frequency -> 100 Hz
        {false, 1, 0, {255, 4294869904u}},      // mended: held below a step of 256
        {true, -100000, 0, {255, 4294869904u}},
    };
    for (const Case& c : cases) {
        const Step step = stepFor(c.period, c.periodDelta, c.linear);
        EXPECT_EQ(step.whole, c.expected.whole) << c.period << (c.linear ? " linear" : " amiga");
        EXPECT_EQ(step.frac, c.expected.frac) << c.period << (c.linear ? " linear" : " amiga");
    }
}

// The single-precision 1/768 moves exactly one frequency of the keyboard's range off the exact one.
TEST(UpdateVoicePitch, SinglePrecisionFactorChangesOnlyTheOctaveBelow) {
    if (LDBL_MANT_DIG < 64) GTEST_SKIP() << "needs 64-bit extended precision as the reference";
    // 4608 to 7680 covers four octaves at 768 periods an octave. Each period's step must equal the
    // floor of the exactly rounded frequency times 2^32 / 44100.
    for (int32_t period = 4608; period <= 7680; ++period) {
        const long double exact = 8363.0L * std::exp2((4608.0L - period) / 768.0L);
        const int64_t exactFrequency = std::llrint(exact);
        const Step step = stepFor(period, 0, true);
        const uint64_t expectedFrac = (static_cast<uint64_t>(exactFrequency) << 32) / 44100;
        // At 5376 the exact value is 4181.5, and llrint rounds that to 4182. The single-precision
        // factor lands just below the halfway point, so the code gives 4181.
        if (period == 5376) {
            EXPECT_EQ(exactFrequency, 4182);
            EXPECT_EQ(step.frac, (uint64_t{4181} << 32) / 44100);
        } else {
            EXPECT_EQ(step.frac, expectedFrac) << period;
        }
    }
}

// On the Amiga scale, period plus delta is 300 - 300 = 0, which names no frequency. The old step 3
// + 77 * 2^-32 must stay, and only the pitch flag is cleared; the volume flag is left set.
TEST(UpdateVoicePitch, ZeroPeriodKeepsTheStepAndClearsTheFlag) {
    clearVoices();
    Song song = songWith(false);
    Channel channel = channelOn(0);
    engine.voices[0].stepWhole = 3;
    engine.voices[0].stepFrac = 77;
    channel.period = 300;
    channel.periodDelta = -300;
    channel.updateFlags = UPDATE_PITCH | UPDATE_VOLUME;
    updateVoice(&engine, &channel, &dummySample, &song);
    EXPECT_EQ(engine.voices[0].stepWhole, 3);
    EXPECT_EQ(engine.voices[0].stepFrac, 77u);
    EXPECT_EQ(channel.updateFlags, UPDATE_VOLUME);
}

// All factors at full give 128, and any single factor at zero silences the voice. Row nine halves
// the volume twice, 128 / 4 = 32, and the last row shows that large inputs still give a bounded
// value.
TEST(UpdateVoiceVolume, FiveFactors) {
    struct Case {
        int32_t volume, volumeDelta, envelope, fadeout, global;
        int32_t expected;
    };
    const Case cases[] = {
        {64, 0, 64, 65536, 64, 128},
        {32, 0, 64, 65536, 64, 64},        // 63.75 rounds up
        {60, 4, 64, 65536, 64, 128},       // tremolo's delta counts
        {0, 0, 64, 65536, 64, 0},
        {64, -64, 64, 65536, 64, 0},
        {64, 0, 0, 65536, 64, 0},
        {64, 0, 64, 0, 64, 0},
        {64, 0, 64, 65536, 0, 0},
        {64, 0, 32, 32768, 64, 32},
        {255, 0, 64, 65536, 64, 508},      // set-volume above 64 is louder
        {255, 0, 32767, 65536, 64, 260092},   // a hostile envelope value stays in range
    };
    for (const Case& c : cases) {
        clearVoices();
        Song song = songWith(true);
        // Set after songWith, which would otherwise put the global volume back to 64.
        engine.globalVolume = c.global;
        Channel channel = channelOn(5);
        channel.volume = c.volume;
        channel.volumeDelta = c.volumeDelta;
        channel.volEnv.value = c.envelope;
        channel.fadeoutVolume = c.fadeout;
        channel.updateFlags = UPDATE_VOLUME;
        updateVoice(&engine, &channel, &dummySample, &song);
        EXPECT_EQ(engine.voices[5].actualVolume, c.expected) << c.volume << " " << c.envelope;
    }
}

// Mended: pan 0 is hard left, 255 hard right; both the volume and the pan step build it.
TEST(UpdateVoiceStereo, PanZeroIsLeft) {
    // Both paths must split an actualVolume of 128 the same way: pan 0 is all left, 255 all right,
    // and the centre gives 63 and 64.
    struct Case {
        int32_t pan;
        int32_t left, right;
    };
    const Case cases[] = {
        {128, 63, 64}, {0, 128, 0}, {255, 0, 128}, {64, 95, 32}, {192, 31, 96},
    };
    for (const Case& c : cases) {
        // Through the pan step, with the last volume.
        clearVoices();
        Song song = songWith(true);
        Channel channel = channelOn(2);
        channel.pan = c.pan;
        engine.voices[2].actualVolume = 128;
        channel.updateFlags = UPDATE_PAN;
        updateVoice(&engine, &channel, &dummySample, &song);
        EXPECT_EQ(engine.voices[2].actualPan, c.pan);
        EXPECT_EQ(engine.voices[2].leftVolume, c.left) << "pan step, pan " << c.pan;
        EXPECT_EQ(engine.voices[2].rightVolume, c.right) << "pan step, pan " << c.pan;

        // Through the volume step, with the last pan.
        clearVoices();
        engine.voices[2].actualPan = c.pan;
        channel.updateFlags = UPDATE_VOLUME;
        updateVoice(&engine, &channel, &dummySample, &song);
        EXPECT_EQ(engine.voices[2].actualVolume, 128);
        EXPECT_EQ(engine.voices[2].leftVolume, c.left) << "volume step, pan " << c.pan;
        EXPECT_EQ(engine.voices[2].rightVolume, c.right) << "volume step, pan " << c.pan;
    }
}

// The expectations follow pan + (envelope - 32) * ((128 - |pan - 128|) / 32), dividing first, then
// clamping to 0..255. For example, 150 and 64 give 150 + 32 * 3 = 246, and 128 and 64 give 256,
// clamped to 255.
TEST(UpdateVoiceStereo, PanEnvelopeSwing) {
    struct Case {
        int32_t pan, envelope, expected;
    };
    const Case cases[] = {
        {128, 32, 128}, {128, 64, 255}, {128, 0, 0},
        {200, 0, 168},     // (128 - 72) / 32 = 1 before the multiplication
        {150, 64, 246},    // (128 - 22) / 32 = 3
        {0, 64, 0}, {255, 0, 255},
        {-300, 64, 0}, {600, 0, 255},   // slid outside 0..255: clamped
    };
    for (const Case& c : cases) {
        clearVoices();
        Song song = songWith(true);
        Channel channel = channelOn(0);
        channel.pan = c.pan;
        channel.panEnv.value = c.envelope;
        channel.updateFlags = UPDATE_PAN;
        updateVoice(&engine, &channel, &dummySample, &song);
        EXPECT_EQ(engine.voices[0].actualPan, c.expected) << c.pan << " " << c.envelope;
    }
}

// With both flags set, the stereo split follows the channel's pan of 255, not the stored actualPan
// of 0.
TEST(UpdateVoiceStereo, PanStepWinsOverVolumeStep) {
    clearVoices();
    Song song = songWith(true);
    Channel channel = channelOn(0);
    engine.voices[0].actualPan = 0;
    channel.pan = 255;
    channel.updateFlags = UPDATE_VOLUME | UPDATE_PAN;
    updateVoice(&engine, &channel, &dummySample, &song);
    EXPECT_EQ(engine.voices[0].leftVolume, 0);
    EXPECT_EQ(engine.voices[0].rightVolume, 128);
}

// Voice 3 still holds a sample, so the trigger moves the channel to its twin, voice 35. The twin
// is a copy of voice 3, with its sample, position and ramps reset.
TEST(UpdateVoiceTrigger, HandsOffBetweenTwinVoices) {
    clearVoices();
    Song song = songWith(true);
    Sample first = sampleOf(1000, 0, 1000);
    Sample second = sampleOf(2000, 100, 1500);
    Voice& three = engine.voices[3];
    three.sample = &first;
    three.position = 500;
    three.positionFrac = 9;
    three.stepWhole = 2;
    three.stepFrac = 1234;
    three.actualVolume = 100;
    three.actualPan = 77;
    three.leftVolume = 60;
    three.rightVolume = 30;
    three.rampTargetLeft = 60;
    three.rampLeft = 5000;
    three.rampStepLeft = 0.25f;
    three.rampFramesLeft = 40;
    // The twin starts at this offset; afterwards the offset is cleared on both voices.
    three.startOffset = 100;   // stored by the sample-offset effect before the trigger

    Channel channel = channelOn(3);
    channel.updateFlags = UPDATE_TRIGGER;
    updateVoice(&engine, &channel, &second, &song);

    // The binding itself changes. Later updates on this channel go to voice 35 until the next
    // trigger.
    ASSERT_EQ(channel.voice, 35);
    const Voice& twin = engine.voices[35];
    EXPECT_EQ(twin.index, 35);
    EXPECT_EQ(twin.sample, &second);
    EXPECT_EQ(twin.position, 100);
    EXPECT_EQ(twin.positionFrac, 0u);
    EXPECT_EQ(twin.startOffset, 0u);
    EXPECT_EQ(twin.direction, DIR_FORWARD);
    EXPECT_EQ(twin.rampLeft, 0);
    EXPECT_EQ(twin.rampRight, 0);
    EXPECT_EQ(twin.rampFramesLeft, 0);
    // The rest came over with the copy.
    EXPECT_EQ(twin.stepWhole, 2);
    EXPECT_EQ(twin.stepFrac, 1234u);
    EXPECT_EQ(twin.actualVolume, 100);
    EXPECT_EQ(twin.actualPan, 77);
    EXPECT_EQ(twin.rampTargetLeft, 60);
    EXPECT_EQ(twin.rampStepLeft, 0.25f);

    // The old voice ramps out silently on its own sample.
    EXPECT_EQ(three.index, 3);
    EXPECT_EQ(three.sample, &first);
    EXPECT_EQ(three.position, 500);
    EXPECT_EQ(three.stepWhole, 2);
    EXPECT_EQ(three.actualVolume, 0);
    EXPECT_EQ(three.leftVolume, 0);
    EXPECT_EQ(three.rightVolume, 0);
    EXPECT_EQ(three.rampLeft, 5000);
    EXPECT_EQ(three.rampFramesLeft, 40);

    // The next trigger goes back to voice 3.
    updateVoice(&engine, &channel, &first, &song);
    ASSERT_EQ(channel.voice, 3);
    EXPECT_EQ(engine.voices[3].index, 3);
    EXPECT_EQ(engine.voices[3].sample, &first);
    EXPECT_EQ(engine.voices[3].position, 0);
    EXPECT_EQ(engine.voices[35].sample, &second);
    EXPECT_EQ(engine.voices[35].actualVolume, 0);
}

// Voice 3 has no sample, so it is reused in place. Neither its volume nor its twin is touched.
TEST(UpdateVoiceTrigger, EndedVoiceIsReused) {
    clearVoices();
    Song song = songWith(true);
    Sample sample = sampleOf(1000, 0, 1000);
    engine.voices[35].position = 4242;   // the twin must stay untouched
    engine.voices[3].actualVolume = 90;
    Channel channel = channelOn(3);
    channel.updateFlags = UPDATE_TRIGGER;
    updateVoice(&engine, &channel, &sample, &song);
    EXPECT_EQ(channel.voice, 3);
    EXPECT_EQ(engine.voices[3].sample, &sample);
    EXPECT_EQ(engine.voices[3].actualVolume, 90);
    EXPECT_EQ(engine.voices[35].position, 4242);
    EXPECT_EQ(engine.voices[35].sample, nullptr);
}

TEST(UpdateVoiceTrigger, StartOffsetBeyondTheLoopEndStartsAtZero) {
    struct Case {
        uint32_t offset, loopStart, loopLength;
        int32_t position;
    };
    const Case cases[] = {
        {100, 0, 1000, 100},
        {999, 0, 1000, 999},
        {1000, 0, 1000, 0},    // at the end: 0
        {1000, 200, 800, 0},   // at loopStart + loopLength
        {999, 200, 800, 999},
        {5000, 0, 1000, 0},
    };
    for (const Case& c : cases) {
        clearVoices();
        Song song = songWith(true);
        // The sample ends exactly at loopStart + loopLength. An offset at or past that end starts
        // at 0; anything before it is kept, so 999 against an end of 1000 plays from 999.
        Sample sample = sampleOf(1000 + c.loopStart, c.loopStart, c.loopLength);
        engine.voices[7].startOffset = c.offset;
        Channel channel = channelOn(7);
        channel.updateFlags = UPDATE_TRIGGER;
        updateVoice(&engine, &channel, &sample, &song);
        EXPECT_EQ(engine.voices[7].position, c.position) << c.offset;
        EXPECT_EQ(engine.voices[7].startOffset, 0u);
    }
}

// A restart keeps the voice's own sample and ignores the one passed in. It rewinds only the
// position, its fraction and the stored offset. Direction, ramps and volumes stay, and the twin,
// voice 36, is not used.
TEST(UpdateVoiceTrigger, RestartAloneRewindsTheCurrentSample) {
    clearVoices();
    Song song = songWith(true);
    Sample sample = sampleOf(1000, 0, 1000);
    Voice& voice = engine.voices[4];
    voice.sample = &sample;
    voice.position = 700;
    voice.positionFrac = 123;
    voice.startOffset = 50;
    voice.direction = DIR_BACKWARD;
    voice.rampLeft = 999;
    voice.rampFramesLeft = 17;
    voice.leftVolume = 40;
    Channel channel = channelOn(4);
    channel.updateFlags = UPDATE_RESTART;
    updateVoice(&engine, &channel, &dummySample, &song);
    EXPECT_EQ(channel.voice, 4);
    EXPECT_EQ(voice.sample, &sample);
    EXPECT_EQ(voice.position, 0);
    EXPECT_EQ(voice.positionFrac, 0u);
    EXPECT_EQ(voice.startOffset, 0u);
    EXPECT_EQ(voice.direction, DIR_BACKWARD);
    EXPECT_EQ(voice.rampLeft, 999);
    EXPECT_EQ(voice.rampFramesLeft, 17);
    EXPECT_EQ(voice.leftVolume, 40);
    EXPECT_EQ(engine.voices[36].sample, nullptr);
}

// The expectations fit a linear step between neighbouring note periods by finetune / 128, with the
// fraction dropped. For example, 60 and 127 give 856 - 48 * 127 / 128, which is 809, and finetunes
// of ±1 leave 856 unchanged.
TEST(AmigaPeriod, NotesAndFinetunes) {
    struct Case {
        int32_t note, finetune, period;
    };
    // Note 0 is 13.375 * 2^11 = 27392. Its negative finetune takes half the gap to note 1, about
    // 768, giving 28160.
    const Case cases[] = {
        {60, 0, 856}, {61, 0, 808}, {59, 0, 907}, {72, 0, 428}, {84, 0, 214}, {95, 0, 113},
        {60, 64, 832}, {60, -64, 881}, {60, 127, 809}, {60, -128, 907}, {60, 1, 856}, {60, -1, 856},
        {72, 64, 416}, {72, -64, 440},
        {0, 0, 27392},
        {0, -64, 28160},   // note 0 borrows the interval to the note above
    };
    for (const Case& c : cases) {
        EXPECT_EQ(amigaPeriod(c.note, c.finetune), c.period) << c.note << " " << c.finetune;
    }
}

// Only note 2 comes out one above the exactly rounded period; every other note in 0..255 matches
// it.
TEST(AmigaPeriod, SinglePrecisionTwelfthChangesOnlyNoteTwo) {
    if (LDBL_MANT_DIG < 64) GTEST_SKIP() << "needs 64-bit extended precision as the reference";
    for (int32_t note = 0; note < 256; ++note) {
        const int64_t exact = std::llrint(13.375L * std::exp2((132.0L - note) / 12.0L));
        if (note == 2) {
            EXPECT_EQ(amigaPeriod(note, 0), exact + 1);
        } else {
            EXPECT_EQ(amigaPeriod(note, 0), exact) << note;
        }
    }
}

// The tables give powHelper's own results: every slot, cold and then filled, and the values just
// outside, against the formulas written out here.
TEST(PitchTables, LinearFrequencyEqualsThePowerOverEverySlot) {
    // The first pass meets cold tables and the second reads the filled ones; both must equal the
    // formula. The range runs 64 slots past each end, so values outside the table follow the same
    // formula.
    for (int pass = 0; pass < 2; ++pass) {
        for (int64_t offset = LINEAR_TABLE_FIRST - 64; offset < LINEAR_TABLE_END + 64; ++offset) {
            const double exact = std::nearbyint(8363.0 * powHelper(2.0, static_cast<double>(offset) * LINEAR_FACTOR));
            ASSERT_EQ(linearFrequency(offset), static_cast<int64_t>(exact)) << "offset " << offset << " pass " << pass;
        }
    }
    // A huge offset gives 4000000000 and a huge negative one gives 0, so the result stays defined
    // at the extremes.
    EXPECT_EQ(linearFrequency(int64_t{1} << 31), INT64_C(4000000000));
    EXPECT_EQ(linearFrequency(-(int64_t{1} << 31)), 0);
}

// Same check for the Amiga note table, eight slots past each end.
TEST(PitchTables, AmigaNotePeriodEqualsThePowerOverEverySlot) {
    for (int pass = 0; pass < 2; ++pass) {
        for (int64_t note = AMIGA_TABLE_FIRST - 8; note < AMIGA_TABLE_END + 8; ++note) {
            double period = std::nearbyint(13.375 * powHelper(2.0, static_cast<double>(132 - note) * AMIGA_TWELFTH));
            // Periods are capped at 1e9, as amigaNotePeriod does.
            if (period > 1.0e9) period = 1.0e9;
            ASSERT_EQ(amigaNotePeriod(note), static_cast<int32_t>(period)) << "note " << note << " pass " << pass;
        }
    }
}

// Extreme notes give the 1e9 cap or 0, and the periods keep rising below note 0.
TEST(AmigaPeriod, HostileNotesStayDefined) {
    EXPECT_EQ(amigaPeriod(INT32_MIN, -128), 1000000000);
    EXPECT_EQ(amigaPeriod(INT32_MAX, 127), 0);
    EXPECT_GT(amigaPeriod(-1, 0), amigaPeriod(0, 0));
}

// With a binding of -1, every flag together must leave the channel unbound and touch no voice
// array slot through it.
TEST(UpdateVoiceTrigger, BrokenBindingsStayDefined) {
    clearVoices();
    Song song = songWith(true);
    Sample sample = sampleOf(1000, 0, 1000);

    // With no sample given, the stored offset of 50 is ignored and the voice sits at position 0.
    Channel unbound = channelOn(0);
    unbound.voice = -1;
    unbound.period = 4608;
    unbound.updateFlags = UPDATE_TRIGGER | UPDATE_VOLUME | UPDATE_PAN | UPDATE_PITCH | UPDATE_RESTART;
    updateVoice(&engine, &unbound, &sample, &song);
    EXPECT_EQ(unbound.voice, -1);

    // No sample given: the voice goes idle from position 0.
    engine.voices[1].startOffset = 50;
    Channel channel = channelOn(1);
    channel.updateFlags = UPDATE_TRIGGER;
    updateVoice(&engine, &channel, nullptr, &song);
    EXPECT_EQ(engine.voices[1].sample, nullptr);
    EXPECT_EQ(engine.voices[1].position, 0);

    // A voice whose number has no twin in the table is reused in place.
    Sample other = sampleOf(10, 0, 10);
    // An index that does not fit the slot's pairing means there is no twin, so the trigger stays
    // on voice 9 and rebinds it to the new sample.
    engine.voices[9].sample = &other;
    engine.voices[9].index = -40;
    Channel corrupt = channelOn(9);
    corrupt.updateFlags = UPDATE_TRIGGER;
    updateVoice(&engine, &corrupt, &sample, &song);
    EXPECT_EQ(corrupt.voice, 9);
    EXPECT_EQ(engine.voices[9].sample, &sample);
}
