// The float mixer: exact frames, sample ends, loops, ramps, the mended edge cases, and identity
// with a plain frame-by-frame reference mixer written here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "mixer/voice.h"
#include "song/song.h"

namespace {

// The voices these mix, and the ramp they mix with.
Voice voiceTable[VOICE_MIX_COUNT];
// Shared by every test; SetUp puts back length 128 and its inverse because some tests change them.
MixRamp ramp{128, 1.0f / 128.0f};

// The largest sample value, so any read of the guard area shows up as a large, non-zero output.
constexpr int16_t POISON = 32767;   // fills memory outside a sample: reading it shows in the output
constexpr int GUARD = 16;           // poison frames on each side of a sample's allocation
// Zero frames placed after the data, which the mixer may read when it interpolates past the last
// frame.
constexpr int SLACK = SAMPLE_DATA_SLACK;
// Positions and steps are 32.32 fixed point: ONE is a step of one frame and HALF is half a frame
// of fraction.
constexpr uint64_t ONE = uint64_t(1) << 32;
constexpr uint32_t HALF = 1u << 31;
// Prefilled into output buffers so frames the mixer leaves alone can be told apart from frames it
// wrote.
constexpr float SENTINEL = 0.25f;

// Owns the backing storage, so `sample.data` stays valid for as long as the unique_ptr lives.
struct TestSample {
    std::vector<int16_t> storage;
    Sample sample{};
};

std::unique_ptr<TestSample> makeSample(const std::vector<int16_t>& frames, uint8_t loopMode = LOOP_OFF,
                                       uint32_t loopStart = 0, uint32_t loopLength = 0)
{
    auto s = std::make_unique<TestSample>();
    // Layout: GUARD poison, the frames, SLACK zeros, then GUARD poison; 10 frames take 16 + 10 +
    // SLACK + 16 values.
    s->storage.assign(GUARD + frames.size() + SLACK + GUARD, POISON);
    std::fill(s->storage.begin() + GUARD + long(frames.size()),
              s->storage.begin() + GUARD + long(frames.size()) + SLACK, 0);
    std::copy(frames.begin(), frames.end(), s->storage.begin() + GUARD);
    // An empty sample gets a null data pointer rather than a pointer into the guard.
    s->sample.data = frames.empty() ? nullptr : s->storage.data() + GUARD;
    s->sample.length = uint32_t(frames.size());
    s->sample.loopMode = loopMode;
    s->sample.loopStart = loopMode == LOOP_OFF ? 0 : loopStart;
    // Without a loop, the loop fields cover the whole sample, so for LOOP_OFF the loop end equals
    // the length.
    s->sample.loopLength = loopMode == LOOP_OFF ? uint32_t(frames.size()) : loopLength;
    finishSampleLoop(&s->sample);
    return s;
}

// Values rise linearly: rampData(3, -1000, 3) gives -1000, -997, -994. Callers keep the range
// inside int16_t; rampData(1000, -20000, 37) ends at 16963.
std::vector<int16_t> rampData(int n, int first, int delta)
{
    std::vector<int16_t> d(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; i++) d[size_t(i)] = int16_t(first + i * delta);
    return d;
}

// Puts voice k on the sample with a 32.32 step split into whole and fraction. The ramp levels are
// in 1/256 volume units and are set to the volumes times 256, so the voice starts settled with no
// ramp.
Voice& playing(int k, TestSample& s, int32_t position, uint32_t frac, uint64_t step, int32_t left, int32_t right,
               int32_t direction = DIR_FORWARD)
{
    Voice& v = voiceTable[k];
    v.sample = &s.sample;
    v.position = position;
    v.positionFrac = frac;
    v.stepWhole = int32_t(step >> 32);
    v.stepFrac = uint32_t(step);
    v.direction = direction;
    v.leftVolume = left;
    v.rightVolume = right;
    v.rampLeft = left * 256;   // settled: no ramp starts
    v.rampRight = right * 256;
    v.rampFramesLeft = 0;
    return v;
}

// Expected values, written out from the rule's formulas with plain doubles and floats.
float gainOf(int volume) { return float(double(volume) * double(0.003921568859368563f)); }
// Uses only the top 31 bits of the fraction: frac HALF gives 2^30 * 2^-31 = 0.5, the midpoint of a
// and b.
double lerp(int a, int b, uint32_t frac) { return a + double(frac >> 1) * 0x1p-31 * (double(b) - a); }
// Adds in double and rounds to float once per sample, as the mixer accumulates.
float add(float out, double x, double gain) { return float(double(out) + x * gain); }
uint32_t bitsOf(float f) { uint32_t u; std::memcpy(&u, &f, 4); return u; }

class MixerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetVoices(voiceTable, VOICE_MIX_COUNT);
        ramp.length = 128;
        ramp.inverse = 1 / 128.f;
    }
    // Two extra floats set to -99 follow the last frame and must survive, which checks that the
    // mixer writes no more than `frames` interleaved pairs.
    std::vector<float> mix(int frames, float fill = 0.0f)
    {
        std::vector<float> out(size_t(frames) * 2 + 2, fill);
        out[size_t(frames) * 2] = out[size_t(frames) * 2 + 1] = -99.0f;   // past the end: must stay
        mixVoices(voiceTable, VOICE_MIX_COUNT, ramp, out.data(), frames);
        EXPECT_EQ(out[size_t(frames) * 2], -99.0f);
        EXPECT_EQ(out[size_t(frames) * 2 + 1], -99.0f);
        out.resize(size_t(frames) * 2);
        return out;
    }
    void matchReferenceMixer();
};

TEST(MixerReset, EveryVoiceIsIdleNumberedAndSteppedByOne)
{
    // Filling with 0xAB bytes first means any field the reset skips would fail the byte compare.
    std::memset(static_cast<void*>(voiceTable), 0xAB, sizeof(Voice) * VOICE_MIX_COUNT);
    resetVoices(voiceTable, VOICE_MIX_COUNT);
    for (int k : {0, 1, 31, 32, 63}) {
        Voice expected{};
        expected.index = k;
        expected.stepWhole = 1;
        EXPECT_EQ(std::memcmp(&voiceTable[k], &expected, sizeof(Voice)), 0) << "voice " << k;
        EXPECT_EQ(voiceTable[k].sample, nullptr);
    }
}

TEST_F(MixerTest, StepOneAtFullVolumeAddsTheDataExactly)
{
    // At volume 255 on both sides the output equals each data value plus the 0.5 prefill exactly,
    // even at both int16_t extremes.
    auto s = makeSample({-32768, -1, 0, 1, 32767, 12345, -7, 3}, LOOP_OFF);
    playing(0, *s, 0, 0, ONE, 255, 255);
    auto out = mix(8, 0.5f);
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(out[size_t(2 * i)], float(s->sample.data[i]) + 0.5f) << i;
        EXPECT_EQ(out[size_t(2 * i + 1)], float(s->sample.data[i]) + 0.5f) << i;
    }
}

TEST_F(MixerTest, StepHalfInterpolatesMidway)
{
    auto s = makeSample({100, 201, -300, 0, 7, 9, 11, 13, 15, 17}, LOOP_OFF);
    // From frame 2 at step one half, the reads fall at 2, 2.5, 3, 3.5 and 4, giving -300, -150, 0,
    // 3.5 and 7. The voice then stops at 4.5, so position 4 with fraction HALF. Right volume 0
    // leaves the right side at 0.
    playing(0, *s, 2, 0, ONE / 2, 255, 0);
    auto out = mix(5);
    const float expected[] = {-300.0f, -150.0f, 0.0f, 3.5f, 7.0f};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(out[size_t(2 * i)], expected[i]) << i;
        EXPECT_EQ(out[size_t(2 * i + 1)], 0.0f) << i;
    }
    EXPECT_EQ(voiceTable[0].position, 4);
    EXPECT_EQ(voiceTable[0].positionFrac, HALF);
}

// Neighbouring narrowings must each round to float: gains kept in double give other bits here.
TEST_F(MixerTest, GainsRoundToFloatBeforeUseToTheBit)
{
    auto s = makeSample(std::vector<int16_t>(16, 30001), LOOP_OFF);
    playing(0, *s, 0, 0, ONE, 7, 11);
    auto out = mix(3);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(bitsOf(out[size_t(2 * i)]), 0x444de3a5u) << i;
        EXPECT_EQ(bitsOf(out[size_t(2 * i + 1)]), 0x44a1c525u) << i;
    }
    // A ramp from levels 1000/2000 towards volumes 7/11: float start gains and float steps.
    resetVoices(voiceTable, VOICE_MIX_COUNT);
    Voice& v = playing(0, *s, 0, 0, ONE, 7, 11);
    // The target is 7 * 256 = 1792 on the left and 11 * 256 = 2816 on the right. The ramp steps
    // come from 7 - (1000 >> 8) = 4 and 11 - (2000 >> 8) = 4, which is why both sides get the same
    // step bits.
    v.rampLeft = 1000;
    v.rampRight = 2000;
    out = mix(3);
    EXPECT_EQ(bitsOf(v.rampStepLeft), 0x39008081u);
    EXPECT_EQ(bitsOf(v.rampStepRight), 0x39008081u);
    const uint32_t expected[3][2] = {{0x43e5c97e, 0x4465c97e}, {0x43e7a019, 0x4466b4cc}, {0x43e976b4, 0x4467a019}};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(bitsOf(out[size_t(2 * i)]), expected[i][0]) << i;
        EXPECT_EQ(bitsOf(out[size_t(2 * i + 1)]), expected[i][1]) << i;
    }
}

// A voice that reaches the end of a sample without a loop mixes exactly `mixed` frames and goes idle.
struct EndCase {
    // One EndCase per stopping scenario: the voice's start position and fraction, its 32.32 step,
    // the frames requested, and how many of them the mixer must mix before it stops.
    const char* name;
    int length;          // -1: the dummy sample
    int32_t position;
    uint32_t frac;
    uint64_t step;
    int frames;
    int mixed;
};

TEST_F(MixerTest, VoiceStopsAtTheEndOfASampleWithoutLoop)
{
    // Case traces: from 9.5 at step 1 in 20 frames, the reads are 9.5 through 19.5, which is 11
    // frames. From 10 at step 0.5, reaching 20 takes 20 frames. 0xFFFFFF9C above 19 is 100 units
    // below 20, fewer than 256 units, so the voice stops before mixing anything.
    const EndCase cases[] = {
        {"second block of a 1000-frame sample", 1000, 884, 0, ONE, 884, 116},
        {"last frame pairs d[999] with the zero frame", 1000, 884, HALF, ONE, 884, 116},
        {"distance 10.5 gives 11 frames", 20, 9, HALF, ONE, 20, 11},
        {"step 0.5 over 10 frames", 20, 10, 0, ONE / 2, 30, 20},
        {"under 256 units before the end: at once", 20, 19, 0xFFFFFF9Cu, ONE, 5, 0},
        {"already past the end: at once", 20, 20, 5, ONE, 5, 0},
        {"far past the end: at once", 20, 5000, 0, ONE, 5, 0},
        {"length 0, no data", 0, 0, 0, ONE, 5, 0},
        {"dummy sample", -1, 0, 0, ONE, 5, 0},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetVoices(voiceTable, VOICE_MIX_COUNT);
        // std::max keeps the dummy case at an empty sample; its voice is then pointed at
        // dummySample instead.
        auto s = makeSample(rampData(std::max(c.length, 0), -20000, 37), LOOP_OFF);
        Voice& v = playing(5, *s, c.position, c.frac, c.step, 255, 128);
        if (c.length < 0) v.sample = &dummySample;
        auto out = mix(c.frames, SENTINEL);
        uint64_t p = (uint64_t(uint32_t(c.position)) << 32) | c.frac;
        // Clearing the lowest fraction bit before each step mirrors the reference mixer, so the
        // expected positions match bit for bit.
        for (int i = 0; i < c.mixed; i++, p = (p & ~uint64_t(1)) + c.step) {
            const int w = int(p >> 32);
            // Past the last frame the slack reads as 0, so the final frame interpolates towards
            // zero.
            const double x = lerp(s->sample.data[w], w + 1 < c.length ? s->sample.data[w + 1] : 0, uint32_t(p));
            ASSERT_EQ(out[size_t(2 * i)], add(SENTINEL, x, gainOf(255))) << i;
            ASSERT_EQ(out[size_t(2 * i + 1)], add(SENTINEL, x, gainOf(128))) << i;
        }
        // Frames after the stop keep the sentinel: a stopped voice adds nothing for the rest of
        // the call.
        for (int i = c.mixed; i < c.frames; i++) {
            ASSERT_EQ(out[size_t(2 * i)], SENTINEL) << i;
            ASSERT_EQ(out[size_t(2 * i + 1)], SENTINEL) << i;
        }
        // Reaching the end without a loop clears the sample and resets the position to 0.0.
        EXPECT_EQ(v.sample, nullptr);
        EXPECT_EQ(v.position, 0);
        EXPECT_EQ(v.positionFrac, 0u);
    }
}

// 884 frames never reach the end of a 1000-frame sample, so the voice keeps its sample and rests
// at 884.0.
TEST_F(MixerTest, ThousandFrameSampleFillsTheFirstBlockAndStaysPlaying)
{
    auto s = makeSample(rampData(1000, -20000, 37), LOOP_OFF);
    Voice& v = playing(0, *s, 0, 0, ONE, 255, 255);
    auto out = mix(884);
    EXPECT_EQ(out[2 * 883], float(s->sample.data[883]));
    EXPECT_EQ(v.sample, &s->sample);
    EXPECT_EQ(v.position, 884);
    EXPECT_EQ(v.positionFrac, 0u);
}

// Loop handling: the position and direction after `frames` frames.
struct LoopCase {
    // Each LoopCase gives the sample's loop mode and loop, the voice's start state, the frames to
    // mix, and the position, fraction and direction it must end with.
    const char* name;
    uint8_t mode;
    uint32_t loopStart, loopLength;
    int length;
    int32_t position;
    uint32_t frac;
    int32_t direction;
    uint64_t step;
    int frames;
    int32_t endPosition;
    uint32_t endFrac;
    int32_t endDirection;
};

TEST_F(MixerTest, LoopsWrapAndReflect)
{
    // Traces: 148 + 3 = 151 wraps back 50 frames to 101. From 170, past loop end 150, the wrap
    // comes first: 170 - 50 = 120, and one frame of mixing reaches 121. 120 + 300 = 420 needs six
    // subtractions of 50 to get back to 120. For ping-pong, 150.5 mirrors around 150 as 2E - 1 -
    // p, giving 149 plus HALF - 1. In the restart case, 0.0 backward mirrors to 199.99.., then to
    // 100.0, then to 99.99.. forward, and one frame reaches 100 plus 0xFFFFFFFE.
    const LoopCase cases[] = {
        {"forward wrap 148 step 3 lands on 101", LOOP_FORWARD, 100, 50, 160, 148, 0, DIR_FORWARD, 3 * ONE, 1, 101, 0, DIR_FORWARD},
        {"forward wrap keeps the fraction", LOOP_FORWARD, 100, 50, 150, 149, 0x1234, DIR_FORWARD, ONE, 1, 100, 0x1234, DIR_FORWARD},
        {"forward past the sample end wraps at once", LOOP_FORWARD, 100, 50, 160, 170, 0, DIR_FORWARD, ONE, 1, 121, 0, DIR_FORWARD},
        {"step of 300 frames wraps in one go", LOOP_FORWARD, 100, 50, 150, 120, 0, DIR_FORWARD, 300 * ONE, 1, 120, 0, DIR_FORWARD},
        {"ping-pong 149.5 forward reflects to 149 + 2^31-1", LOOP_PINGPONG, 100, 50, 150, 149, HALF, DIR_FORWARD, ONE, 1, 149, HALF - 1, DIR_BACKWARD},
        {"ping-pong 100.5 backward reflects at the start", LOOP_PINGPONG, 100, 50, 150, 100, HALF, DIR_BACKWARD, ONE, 1, 100, HALF - 1, DIR_FORWARD},
        {"ping-pong turns at both ends within one call", LOOP_PINGPONG, 10, 4, 20, 10, 0, DIR_FORWARD, ONE, 11, 13, 0, DIR_FORWARD},
        {"ping-pong far past the sample end mirrors back in", LOOP_PINGPONG, 100, 50, 1000, 99000, 0, DIR_FORWARD, ONE, 1, 101, 0, DIR_FORWARD},
        // Mended: a backward voice restarted below its loop turns at once instead of leaving its data.
        {"restart of a backward voice below the loop", LOOP_PINGPONG, 100, 50, 150, 0, 0, DIR_BACKWARD, ONE, 1, 100, 0xFFFFFFFE, DIR_FORWARD},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetVoices(voiceTable, VOICE_MIX_COUNT);
        auto s = makeSample(rampData(c.length, -1000, 3), c.mode, c.loopStart, c.loopLength);
        Voice& v = playing(0, *s, c.position, c.frac, c.step, 255, 0, c.direction);
        auto out = mix(c.frames);
        ASSERT_EQ(v.sample, &s->sample);
        EXPECT_EQ(v.position, c.endPosition);
        EXPECT_EQ(v.positionFrac, c.endFrac);
        EXPECT_EQ(v.direction, c.endDirection);
        for (int i = 0; i < c.frames; i++) {   // every frame read comes from inside the loop region
            // The lower bound uses the frame just before the loop start, because a read at 99.99..
            // blends it in. The 3.0 margin equals one rampData step.
            EXPECT_GE(out[size_t(2 * i)], float(s->sample.data[std::max<int>(0, int(c.loopStart) - 1)]) - 3.0f);
            EXPECT_LE(out[size_t(2 * i)], float(s->sample.data[c.length - 1]) + 3.0f);
        }
    }
}

TEST_F(MixerTest, RestartedBackwardVoiceReadsTheLoopNotItsStart)
{
    auto s = makeSample(rampData(150, -1000, 3), LOOP_PINGPONG, 100, 50);
    playing(0, *s, 0, 0, ONE, 255, 0, DIR_BACKWARD);
    auto out = mix(1);
    // Turned at the start (to 199.99..), at the end (to 100.0) and at the start again (to 99.99.. forward).
    EXPECT_EQ(out[0], float(lerp(s->sample.data[99], s->sample.data[100], 0xFFFFFFFF)));
}

// The slot before the first frame reads as 0: after a reflection at loop start 0 that lands on it,
// after a forward wrap that lands a hair before it (mended), and where the end search counts one
// frame too many on the way down. The poison before the data would show if it were read.
TEST_F(MixerTest, SlotBeforeTheFirstFrameReadsAsZero)
{
    // A ping-pong loop from 0, so the reflections below land right next to the slot before d[0].
    auto s = makeSample(rampData(50, 1000, 11), LOOP_PINGPONG, 0, 50);
    const int16_t* d = s->sample.data;
    const double gain = gainOf(255);

    // Frame 1 reads d[1] and steps to 0.0; reflecting 0.0 at loop start 0 gives -1 unit, which
    // reads the slot before d[0]. Clearing the low bit and stepping forward then ends at 0 plus
    // 0xFFFFFFFE.
    playing(0, *s, 1, 0, ONE, 255, 255, DIR_BACKWARD);
    auto out = mix(2);
    EXPECT_EQ(out[0], add(0, d[1], gain));
    EXPECT_EQ(out[2], add(0, lerp(0, d[0], 0xFFFFFFFF), gain));
    EXPECT_EQ(voiceTable[0].position, 0);
    EXPECT_EQ(voiceTable[0].positionFrac, 0xFFFFFFFEu);
    EXPECT_EQ(voiceTable[0].direction, DIR_FORWARD);

    // Step 1 + 255 units from 2 + 256 units: the third frame lands at -255 units.
    resetVoices(voiceTable, VOICE_MIX_COUNT);
    playing(0, *s, 2, 256, ONE + 255, 255, 255, DIR_BACKWARD);
    out = mix(3);
    EXPECT_EQ(out[0], add(0, lerp(d[2], d[3], 256), gain));
    EXPECT_EQ(out[2], add(0, lerp(d[1], d[2], 1), gain));
    // The end search divides 2^25 + 1 by 2^24 in 1/2^24-frame units and rounds up, allowing three
    // frames where only two stay at or above 0. After the third read at -255 units, the step gives
    // -2^32 - 511, and mirroring at 0 gives 1.0 plus 510 units.
    EXPECT_EQ(out[4], add(0, lerp(0, d[0], 0xFFFFFF01), gain));
    EXPECT_EQ(voiceTable[0].position, 1);
    EXPECT_EQ(voiceTable[0].positionFrac, 510u);
    EXPECT_EQ(voiceTable[0].direction, DIR_FORWARD);

    // Mended: 10 units before the end of a forward loop from 0 wraps to -10 units and stays there.
    auto f = makeSample(rampData(50, 1000, 11), LOOP_FORWARD, 0, 50);
    resetVoices(voiceTable, VOICE_MIX_COUNT);
    playing(0, *f, 49, 0xFFFFFFF6, ONE, 255, 255);
    out = mix(2);
    // 10 units before loop end 50 is under 256 units, so the wrap comes before any frame is mixed:
    // subtracting 50 frames leaves -10 units, which blends the zero slot with d[0].
    EXPECT_EQ(out[0], add(0, lerp(0, f->sample.data[0], 0xFFFFFFF6), gain));
    EXPECT_EQ(out[2], add(0, lerp(f->sample.data[0], f->sample.data[1], 0xFFFFFFF6), gain));
    EXPECT_EQ(voiceTable[0].position, 1);
    EXPECT_EQ(voiceTable[0].positionFrac, 0xFFFFFFF6u);
}

// Mended: a count above 32 bits does not wrap to a short chunk (2^32 + 3 would end after 3 frames).
TEST_F(MixerTest, HugeEndCountDoesNotCutTheChunk)
{
    auto s = makeSample(rampData(300, 0, 5), LOOP_OFF);
    // 0xFFFFFD00 above 43 is 768 units below 44, so the distance to 300 is 256 frames plus 768
    // units. Shifted down by 8 bits, that is 2^32 + 3 against a step of 1, far above 10 frames.
    // Ten steps of 256 units then end at 44.0 plus 1792 units.
    Voice& v = playing(0, *s, 43, 0xFFFFFD00, 256, 255, 255);
    mix(10);
    EXPECT_EQ(v.sample, &s->sample);
    EXPECT_EQ(v.position, 44);
    EXPECT_EQ(v.positionFrac, 1792u);
}

// Steps of 256 frames or more keep their full width in the end search and stop at the data's end.
TEST_F(MixerTest, StepsBeyond256FramesStopAtTheEnd)
{
    // Reads fall at 0, 300, ... 9900, which is 34 frames, and the next step would pass 10000. A
    // step of 300 frames shifted by 8 is 300 * 2^24, at or above 2^32, so the end search takes its
    // full-width branch.
    auto s = makeSample(rampData(10000, -15000, 3), LOOP_OFF);
    Voice& v = playing(0, *s, 0, 0, 300 * ONE, 255, 0);
    auto out = mix(100, SENTINEL);
    for (int i = 0; i < 34; i++) ASSERT_EQ(out[size_t(2 * i)], add(SENTINEL, s->sample.data[300 * i], gainOf(255))) << i;
    for (int i = 34; i < 100; i++) ASSERT_EQ(out[size_t(2 * i)], SENTINEL) << i;
    EXPECT_EQ(v.sample, nullptr);
}

// Ramp gains frame by frame: start level, float step, sums held in double.
float rampStep(int32_t level, int32_t volume)
{
    return float(double(volume - (level >> 8)) * double(0.003921568859368563f) * double(1 / 128.f));
}

// Returns frames + 1 gains: the float start gain, then running sums of the float step kept in
// double, ending with the gain after the last step.
std::vector<double> rampGains(int32_t level, float step, int frames)
{
    const float start = float(double(level) * (1.0 / 256) * double(0.003921568859368563f));
    std::vector<double> g;
    double gain = start;
    for (int i = 0; i < frames; i++, gain += step) g.push_back(gain);
    g.push_back(gain);   // after the last frame's step
    return g;
}

TEST_F(MixerTest, TriggeredNoteRampsOneSideOver128FramesThenPlaysFlat)
{
    // Left volume 100 and right 0 from level 0: the ramp runs on both sides for 128 frames, but
    // the right step is 0 and its gain stays 0.
    auto s = makeSample(std::vector<int16_t>(2000, 10000), LOOP_OFF);
    Voice& v = playing(0, *s, 0, 0, ONE, 100, 0);
    v.rampLeft = v.rampRight = 0;   // a trigger starts from silence
    auto out = mix(884);
    const auto g = rampGains(0, rampStep(0, 100), 128);
    for (int i = 0; i < 128; i++) {
        ASSERT_EQ(out[size_t(2 * i)], add(0, 10000, g[size_t(i)])) << i;
        ASSERT_EQ(out[size_t(2 * i + 1)], 0.0f) << i;
    }
    // From frame 128 on the gain is flat; a ramp running on would overshoot it from frame 129.
    ASSERT_NE(add(0, 10000, g[128] + rampStep(0, 100)), add(0, 10000, gainOf(100)));
    for (int i = 128; i < 884; i++) ASSERT_EQ(out[size_t(2 * i)], add(0, 10000, gainOf(100))) << i;
    EXPECT_EQ(v.rampFramesLeft, 0);
    EXPECT_EQ(v.rampLeft, 100 * 256);
    EXPECT_EQ(v.rampRight, 0);
    EXPECT_EQ(v.rampStepLeft, 0.0f);
    EXPECT_EQ(v.rampStepRight, 0.0f);
    EXPECT_EQ(v.rampTargetLeft, 100);
    EXPECT_EQ(v.rampTargetRight, 0);
}

TEST_F(MixerTest, VolumeChangeMidRampStartsAFullRampFromTheLevelReached)
{
    auto s = makeSample(std::vector<int16_t>(2000, -20000), LOOP_OFF);
    Voice& v = playing(0, *s, 0, 0, ONE, 100, 50);
    v.rampLeft = v.rampRight = 0;
    mix(60);
    const auto g = rampGains(0, rampStep(0, 100), 60);
    // After 60 of 128 frames, 68 remain. The stored level is the reached gain times 255 * 256,
    // rounded to the nearest integer.
    const int32_t reached = int32_t(std::lrint(g[60] * 255 * 256));
    EXPECT_EQ(v.rampFramesLeft, 68);
    EXPECT_EQ(v.rampLeft, reached);
    // The step is still the one set when the ramp began.
    EXPECT_EQ(v.rampStepLeft, float(double(100) * double(0.003921568859368563f) / 128));

    // A new target mid-ramp starts a full 128-frame ramp from the reached level, so after 100 more
    // frames 28 remain.
    v.leftVolume = 200;
    auto out = mix(100);
    const float step2 = rampStep(reached, 200);
    const auto g2 = rampGains(reached, step2, 100);
    for (int i = 0; i < 100; i++) ASSERT_EQ(out[size_t(2 * i)], add(0, -20000, g2[size_t(i)])) << i;
    EXPECT_EQ(v.rampFramesLeft, 28);
    const int32_t reached2 = int32_t(std::lrint(g2[100] * 255 * 256));
    EXPECT_EQ(v.rampLeft, reached2);
    EXPECT_EQ(v.rampStepLeft, step2);

    // The ramp goes on with its step, from the level stored at the end of the last call.
    out = mix(100);
    const auto g3 = rampGains(reached2, step2, 28);
    for (int i = 0; i < 28; i++) ASSERT_EQ(out[size_t(2 * i)], add(0, -20000, g3[size_t(i)])) << i;
    for (int i = 28; i < 100; i++) ASSERT_EQ(out[size_t(2 * i)], add(0, -20000, gainOf(200))) << i;
    EXPECT_EQ(v.rampFramesLeft, 0);
    EXPECT_EQ(v.rampLeft, 200 * 256);
    EXPECT_EQ(v.rampRight, 50 * 256);
}

TEST_F(MixerTest, TriggerAtZeroVolumeHasNoRampAndAddsNothing)
{
    auto s = makeSample(std::vector<int16_t>(100, 12345), LOOP_OFF);
    // Both volumes equal their levels, 0, so no ramp starts and nothing is added, yet the position
    // still advances one frame per output frame.
    Voice& v = playing(0, *s, 0, 0, ONE, 0, 0);
    v.rampLeft = v.rampRight = 0;
    auto out = mix(50, SENTINEL);
    for (float f : out) ASSERT_EQ(f, SENTINEL);
    EXPECT_EQ(v.rampFramesLeft, 0);
    EXPECT_EQ(v.rampLeft, 0);
    EXPECT_EQ(v.rampRight, 0);
    EXPECT_EQ(v.position, 50);
}

TEST_F(MixerTest, ZeroOrNegativeFrameCountDoesNothing)
{
    auto s = makeSample(std::vector<int16_t>(100, 12345), LOOP_OFF);
    Voice& v = playing(0, *s, 3, 0, ONE, 10, 10);
    float out[2] = {SENTINEL, SENTINEL};
    // Zero and negative counts must leave both the buffer and the voice's position untouched.
    mixVoices(voiceTable, VOICE_MIX_COUNT, ramp, out, 0);
    mixVoices(voiceTable, VOICE_MIX_COUNT, ramp, out, -5);
    EXPECT_EQ(out[0], SENTINEL);
    EXPECT_EQ(v.position, 3);
}

// Voices outside what the sequencer produces: no crash, no hang, and nothing read outside the
// data (the data is silent and the poison around it would show).
struct BrokenCase {
    // Each BrokenCase describes a malformed sample and voice: loop fields, a length that may
    // differ from the 40 stored frames, an optional missing data pointer, and a raw position,
    // direction and step.
    const char* name;
    uint8_t mode;
    uint32_t loopStart, loopLength, length;
    bool noData;
    int32_t position;
    int32_t direction;
    int32_t stepWhole;
    uint32_t stepFrac;
};

TEST_F(MixerTest, BrokenVoicesStayInsideTheirData)
{
    const BrokenCase cases[] = {
        {"step 0", LOOP_OFF, 0, 40, 40, false, 3, DIR_FORWARD, 0, 0},
        // The FT2 set's frequency falls to 0 Hz on the lowest periods, a ping-pong loop's way back included.
        {"step 0 backward", LOOP_PINGPONG, 10, 20, 40, false, 15, DIR_BACKWARD, 0, 0},
        {"step 0 at a ping-pong loop's start", LOOP_PINGPONG, 10, 20, 40, false, 10, DIR_BACKWARD, 0, 0},
        {"step under 256 units", LOOP_FORWARD, 0, 40, 40, false, 39, DIR_FORWARD, 0, 255},
        {"negative step", LOOP_FORWARD, 10, 20, 40, false, 15, DIR_FORWARD, -1, 0},
        {"negative step backward", LOOP_PINGPONG, 10, 20, 40, false, 15, DIR_BACKWARD, -3, 7},
        {"largest step", LOOP_FORWARD, 10, 20, 40, false, 15, DIR_FORWARD, INT32_MAX, 0xFFFFFFFF},
        {"largest step ping-pong", LOOP_PINGPONG, 10, 20, 40, false, 15, DIR_FORWARD, INT32_MAX, 0},
        {"forward loop of length 0", LOOP_FORWARD, 40, 0, 40, false, 40, DIR_FORWARD, 1, 0},
        {"ping-pong loop of length 0", LOOP_PINGPONG, 20, 0, 40, false, 20, DIR_BACKWARD, 1, 0},
        {"loop end beyond the data", LOOP_FORWARD, 10, 100, 40, false, 0, DIR_FORWARD, 1, 0x12345},
        {"ping-pong end beyond the data", LOOP_PINGPONG, 30, 100, 40, false, 35, DIR_FORWARD, 2, 0},
        {"no data behind a length", LOOP_FORWARD, 0, 40, 40, true, 0, DIR_FORWARD, 1, 0},
        {"position at the top of the range", LOOP_PINGPONG, 0, 40, 40, false, INT32_MAX, DIR_FORWARD, 1, 0},
        {"position at the bottom, backward", LOOP_FORWARD, 0, 40, 40, false, INT32_MIN, DIR_BACKWARD, 1, 0},
        {"position at the bottom, forward", LOOP_OFF, 0, 40, 40, false, INT32_MIN, DIR_FORWARD, 5, 0},
        {"backward without a loop", LOOP_OFF, 0, 40, 40, false, 20, DIR_BACKWARD, 1, 0},
        {"length beyond any position", LOOP_OFF, 0, 0xFFFFFFFF, 0xFFFFFFFF, false, 0, DIR_FORWARD, 1, 0},
        {"backward in a forward loop", LOOP_FORWARD, 10, 20, 40, false, 25, DIR_BACKWARD, 3, 0},
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetVoices(voiceTable, VOICE_MIX_COUNT);
        // The 40 stored frames are zero, so any non-zero output means a value was read from the
        // poison guard or from somewhere else outside.
        auto s = makeSample(std::vector<int16_t>(40, 0), LOOP_OFF);
        s->sample.loopMode = c.mode;
        s->sample.loopStart = c.loopStart;
        s->sample.loopLength = c.loopLength;
        s->sample.length = c.length;
        if (c.noData) s->sample.data = nullptr;
        // The step argument is 0 here, and the raw fields are written right after, so stepWhole
        // can take negative and extreme values directly.
        Voice& v = playing(0, *s, c.position, 0, 0, 255, 255, c.direction);
        v.stepWhole = c.stepWhole;
        v.stepFrac = c.stepFrac;
        // Three calls of 1500 frames each mix again from whatever state the previous call left
        // behind.
        for (int call = 0; call < 3; call++) {
            auto out = mix(1500);
            for (size_t i = 0; i < out.size(); i++) ASSERT_EQ(out[i], 0.0f) << "call " << call << " value " << i;
        }
    }
}

TEST_F(MixerTest, RampLengthZeroJumpsToTheVolumes)
{
    // A ramp length of 0 must give flat gains from the first frame and settle the levels at once.
    ramp.length = 0;
    auto s = makeSample(std::vector<int16_t>(100, 1000), LOOP_OFF);
    Voice& v = playing(0, *s, 0, 0, ONE, 100, 30);
    v.rampLeft = v.rampRight = 0;
    auto out = mix(10);
    EXPECT_EQ(out[0], add(0, 1000, gainOf(100)));
    EXPECT_EQ(out[1], add(0, 1000, gainOf(30)));
    EXPECT_EQ(v.rampFramesLeft, 0);
    EXPECT_EQ(v.rampLeft, 100 * 256);
    EXPECT_EQ(v.rampRight, 30 * 256);
}

// ---- A plain reference mixer: frame by frame, every read checked, loops mirrored one at a time.

int32_t refRead(const Sample& s, int64_t i)
{
    // Reads outside the data and slack give 0, while reads inside the slack return whatever is
    // stored there, so random slack reads the same in both mixers.
    return s.data && i >= 0 && i < int64_t(s.length) + SLACK ? s.data[i] : 0;
}

void refMixVoice(Voice& v, float* out, int32_t frames)
{
    const Sample& s = *v.sample;
    // Positions and steps are held as 128-bit 32.32 values, so large steps and out-of-range
    // positions cannot overflow here.
    __int128 p = __int128(v.position) * (__int128(1) << 32) + v.positionFrac;
    // stepWhole is reinterpreted as unsigned, so a negative whole part becomes a very large
    // forward step.
    const __int128 step = __int128(uint64_t(uint32_t(v.stepWhole)) << 32 | v.stepFrac);
    const float k255 = 0.003921568859368563f;
    int32_t left = frames;
    while (true) {
        // End search.
        __int128 delta;
        const int64_t loopEnd = int64_t(s.loopStart) + s.loopLength;
        if (v.direction == DIR_FORWARD) {
            // Forward, the end is the loop end, or the sample end once the voice is already past
            // the loop. With LOOP_OFF the loop end is the length.
            const int64_t e = int64_t(p >> 32) > loopEnd ? int64_t(s.length) : loopEnd;
            delta = (__int128(e) << 32) - p;
        } else {
            // Backward, the distance runs down to the loop start.
            delta = p - (__int128(s.loopStart) << 32);
        }
        int32_t chunk = left;
        bool cut = false;
        // Both distance and step drop their lowest 8 bits, and the frame count is the rounded-up
        // quotient: 10.5 frames at step 1 gives 11.
        const __int128 sfix = step >> 8;
        if (delta < 0) {
            chunk = 0;
            cut = true;
        } else if (delta < (__int128(1) << 56) || sfix >= (__int128(1) << 32)) {
            const __int128 dfix = delta >> 8;
            if (dfix == 0) {
                chunk = 0;
                cut = true;
            } else if (sfix != 0) {
                const __int128 n = (dfix + sfix - 1) / sfix;
                if (n <= chunk) {
                    chunk = int32_t(n);
                    cut = true;
                }
            }
        }
        // Remembers the end-limited chunk before a ramp may shorten it, to tell an end cut from a
        // ramp cut.
        const int32_t afterEnd = chunk;
        // Ramp set-up.
        if (!(v.rampFramesLeft > 0 && v.leftVolume == v.rampTargetLeft && v.rightVolume == v.rampTargetRight)) {
            v.rampTargetLeft = v.leftVolume;
            v.rampTargetRight = v.rightVolume;
            const int dl = v.leftVolume - (v.rampLeft >> 8);
            const int dr = v.rightVolume - (v.rampRight >> 8);
            v.rampStepLeft = float(dl * double(k255) * double(ramp.inverse));
            v.rampStepRight = float(dr * double(k255) * double(ramp.inverse));
            // With no gap on either side, there is no ramp and the levels snap to the volumes
            // times 256.
            if (dl || dr) {
                v.rampFramesLeft = ramp.length;
            } else {
                v.rampFramesLeft = 0;
                v.rampStepLeft = v.rampStepRight = 0;
                v.rampLeft = v.leftVolume * 256;
                v.rampRight = v.rightVolume * 256;
            }
        }
        const bool ramp = v.rampFramesLeft > 0;
        // The chunk stops where the ramp ends, so the gain is flat from the next frame on.
        if (ramp && v.rampFramesLeft < chunk) chunk = v.rampFramesLeft;
        double gl, gr;
        if (ramp) {
            // Start gains are rounded to float but then accumulated in double across the chunk.
            gl = float(v.rampLeft / 256.0 * double(k255));
            gr = float(v.rampRight / 256.0 * double(k255));
        } else {
            gl = float(v.leftVolume * double(k255));
            gr = float(v.rightVolume * double(k255));
        }
        for (int i = 0; i < chunk; i++) {
            const int64_t w = int64_t(p >> 32);
            const uint32_t frac = uint32_t(uint64_t(p & 0xFFFFFFFF));
            const int32_t a = refRead(s, w), b = refRead(s, w + 1);
            const double x = a + double(frac >> 1) / 2147483648.0 * (double(b) - double(a));
            out[0] = float(double(out[0]) + x * gl);
            out[1] = float(double(out[1]) + x * gr);
            out += 2;
            if (ramp) {
                gl += v.rampStepLeft;
                gr += v.rampStepRight;
            }
            // The lowest fraction bit is cleared before every step, which is why reflections can
            // leave odd fractions that the next step evens out.
            p -= p & 1;
            p += v.direction == DIR_FORWARD ? step : -step;
        }
        left -= chunk;
        if (ramp && chunk > 0) {
            // The reached gain is stored back as a level in 1/256 volume units, rounded to the
            // nearest integer.
            v.rampLeft = int32_t(std::lrint(gl * 255 * 256));
            v.rampRight = int32_t(std::lrint(gr * 255 * 256));
            v.rampFramesLeft -= chunk;
            if (v.rampFramesLeft == 0) {
                v.rampStepLeft = v.rampStepRight = 0;
                v.rampLeft = v.leftVolume * 256;
                v.rampRight = v.rightVolume * 256;
            }
        }
        // A ramp cut the chunk short: search the end again, with no wrap yet.
        if (chunk < afterEnd) continue;
        // No end was reached within the frames left, so the call is finished.
        if (!cut) break;
        const __int128 S = __int128(s.loopStart) << 32, E = __int128(loopEnd) << 32;
        // A backward voice in a forward loop moves up by whole loop lengths until it is back at or
        // above the loop start.
        if ((s.loopMode & LOOP_FORWARD) && v.direction != DIR_FORWARD) {
            do p += __int128(s.loopLength) << 32;
            while (p < S);
        } else if (s.loopMode & LOOP_FORWARD) {
            do p -= __int128(s.loopLength) << 32;
            while (p >= E);
        } else if (s.loopMode & LOOP_PINGPONG) {
            // Each reflection mirrors p around a loop edge as 2E - 1 - p or 2S - 1 - p and turns
            // the direction. It repeats until p lands inside the loop, so a voice far outside is
            // folded back in.
            while (true) {
                if (v.direction == DIR_FORWARD) {
                    p = 2 * E - 1 - p;
                    v.direction = DIR_BACKWARD;
                    if (p >= S) break;
                } else {
                    p = 2 * S - 1 - p;
                    v.direction = DIR_FORWARD;
                    if (p < E) break;
                }
            }
        } else {
            // No loop: the voice stops and its position is reset, with the frames after it left
            // untouched.
            v.sample = nullptr;
            v.position = 0;
            v.positionFrac = 0;
            return;
        }
        if (left == 0) break;
    }
    v.position = int32_t(int64_t(p >> 32));
    v.positionFrac = uint32_t(uint64_t(p & 0xFFFFFFFF));
}

// Every mixing path the processor has, each against the same reference; a third of the voices are
// silent on one side and some on both, which the mixer skips.
TEST_F(MixerTest, MatchesAPlainFrameByFrameMixerToTheBit)
{
    // The current path is saved and restored afterwards, so later tests run on the path chosen at
    // start-up.
    const MixPath chosen = mixCurrentPath();
    for (int32_t path = 0; path < MIX_PATH_COUNT; path++) {
        SCOPED_TRACE(mixPathName(MixPath(path)));
        // Paths this processor cannot run are skipped.
        if (!mixSetPath(MixPath(path)))
            continue;
        matchReferenceMixer();
    }
    mixSetPath(chosen);
}

void MixerTest::matchReferenceMixer()
{
    // A fixed seed makes each failing round reproducible.
    std::mt19937 rng(20261212);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<std::unique_ptr<TestSample>> samples;
    for (int n = 0; n < 24; n++) {
        const int length = pick(1, 400);
        std::vector<int16_t> d(static_cast<size_t>(length), 0);
        for (auto& f : d) f = int16_t(pick(-32768, 32767));
        const int mode = pick(0, 2);
        // Only loop modes get a start, and only half the time; LOOP_OFF keeps start 0.
        const uint32_t start = mode && pick(0, 1) ? uint32_t(pick(0, length - 1)) : 0;
        // A length of 1 to length - start keeps the loop inside the data.
        const uint32_t len = uint32_t(pick(1, length - int(start)));
        samples.push_back(makeSample(d, mode == 0 ? LOOP_OFF : mode == 1 ? LOOP_FORWARD : LOOP_PINGPONG, start, len));
        // Random slack after the data sharpens the comparison: both mixers read it the same way.
        if (pick(0, 1)) for (int i = length + 1; i < length + SLACK; i++) samples.back()->storage[size_t(GUARD + i)] = int16_t(pick(-999, 999));
    }
    // Steps covering exactly 1, 1/2, just off 1, whole multiples, 300 frames, under 256 units, and
    // odd fractions above and below one frame.
    const uint64_t steps[] = {ONE, ONE / 2, ONE + 255, 3 * ONE, 300 * ONE, 256, 0x2F3C5A1, 0x1FFFFFFFF, 0x7A3B2C1D};
    // The player's ramp of 128 frames mostly; the others give steps off the grid that ramps four
    // frames at a time need (a ramp of 2^20 frames), and odd lengths.
    const int32_t rampLengths[] = {128, 128, 77, 1 << 20};
    for (int round = 0; round < 300; round++) {
        SCOPED_TRACE(round);
        resetVoices(voiceTable, VOICE_MIX_COUNT);
        ramp.length = rampLengths[pick(0, 3)];
        ramp.inverse = 1.0f / float(ramp.length);
        for (int k = 0; k < VOICE_MIX_COUNT; k++) {
            // About a quarter of the voices stay idle, which the mixer must skip.
            if (pick(0, 3) == 0) continue;
            TestSample& s = *samples[size_t(pick(0, int(samples.size()) - 1))];
            const uint64_t step = pick(0, 2) ? steps[pick(0, 8)] : uint64_t(pick(1, 0x7FFFFFFF)) * uint64_t(pick(1, 7));
            // Positions run from -1 up to the length, and one time in ten up to 600 frames past
            // it.
            const int32_t pos = pick(-1, int(s.sample.length) + (pick(0, 9) == 0 ? 600 : 0));
            const uint32_t frac = pick(0, 1) ? 0u : uint32_t(rng());
            const int32_t left = pick(0, 2) ? pick(0, 255) : 0, right = pick(0, 2) ? pick(0, 255) : 0;
            Voice& v = playing(k, s, pos, frac, step, left, right, pick(0, 1) ? DIR_FORWARD : DIR_BACKWARD);
            // A backward voice at -1 is moved to 0, so only forward voices start below the data.
            if (pos < 0 && v.direction != DIR_FORWARD) v.position = 0;
            v.rampLeft = pick(0, 255 * 256);
            v.rampRight = pick(0, 255 * 256);
            // Ramp state is randomised, so voices begin mid-ramp, with or without matching
            // targets.
            v.rampFramesLeft = pick(0, 1) ? pick(0, 128) : 0;
            v.rampTargetLeft = pick(0, 1) ? v.leftVolume : pick(0, 255);
            v.rampTargetRight = v.rightVolume;
            // Steps scaled by 1/3e9 are tiny against the gains, which tests the double
            // accumulation.
            const float stepScale = pick(0, 3) ? 1.0f / 65536.0f : 1.0f / 3e9f;
            v.rampStepLeft = float(pick(-1000, 1000)) * stepScale;
            v.rampStepRight = float(pick(-1000, 1000)) * stepScale;
        }
        Voice reference[VOICE_MIX_COUNT];
        // A copy of the voices for the reference, so both mixers start from identical state.
        std::copy(voiceTable, voiceTable + VOICE_MIX_COUNT, reference);
        for (int call = 0; call < 4; call++) {
            const int frames = pick(1, 1200);
            std::vector<float> got(size_t(frames) * 2), want(size_t(frames) * 2);
            for (size_t i = 0; i < got.size(); i++) got[i] = want[i] = float(pick(-100, 100));
            mixVoices(voiceTable, VOICE_MIX_COUNT, ramp, got.data(), frames);
            for (int k = 0; k < VOICE_MIX_COUNT; k++)
                if (reference[k].sample) refMixVoice(reference[k], want.data(), frames);
            // Outputs and every voice field are compared byte for byte after each call.
            ASSERT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0) << "call " << call;
            for (int k = 0; k < VOICE_MIX_COUNT; k++)
                ASSERT_EQ(std::memcmp(&voiceTable[k], &reference[k], sizeof(Voice)), 0) << "voice " << k << " call " << call;
            for (int k = 0; k < VOICE_MIX_COUNT; k++) {   // the sequencer's volume changes between calls
                if (pick(0, 2) == 0) {
                    reference[k].leftVolume = voiceTable[k].leftVolume = pick(0, 2) ? pick(0, 255) : 0;
                    reference[k].rightVolume = voiceTable[k].rightVolume = pick(0, 2) ? pick(0, 255) : 0;
                }
            }
        }
    }
}

// A ramp's gains reach the mix to the last bit of the double: the buffer starts as the negated mix,
// so each sample keeps only what the float rounding of the sum throws away, and a gain one step off
// in its last bit shows. Steps on the grid of the four-frames-a-pass ramp (the player's 128 frames,
// and 77) and off it (2^30 frames), both directions.
TEST_F(MixerTest, RampGainsReachTheMixToTheLastBitOnEveryPath)
{
    std::mt19937 rng(20261213);
    std::vector<int16_t> data(4000);
    for (auto& f : data) f = int16_t(std::uniform_int_distribution<int>(-32768, 32767)(rng));
    auto s = makeSample(data, LOOP_OFF);
    const MixPath chosen = mixCurrentPath();
    for (int32_t path = 0; path < MIX_PATH_COUNT; path++) {
        if (!mixSetPath(MixPath(path))) continue;
        for (const int32_t length : {128, 77, 1 << 30}) {
            for (const int32_t direction : {DIR_FORWARD, DIR_BACKWARD}) {
                SCOPED_TRACE(::testing::Message() << mixPathName(MixPath(path)) << " ramp " << length << " dir " << direction);
                ramp.length = length;
                ramp.inverse = 1.0f / float(length);
                resetVoices(voiceTable, VOICE_MIX_COUNT);
                Voice& v = playing(0, *s, direction == DIR_FORWARD ? 7 : 3990, 0x12345678, ONE + 0x9E3779B, 201, 77, direction);
                v.rampLeft = 250 * 256 + 77;   // near 1: a sum with a step that fine rounds
                v.rampRight = 250 * 256;
                const int32_t frames = 1000;
                // Separate copies produce the probe mix and the reference; the mixed voice itself
                // lives in voiceTable.
                Voice probeVoice = v, refVoice = v;
                std::vector<float> probe(size_t(frames) * 2, 0.0f);
                refMixVoice(probeVoice, probe.data(), frames);
                std::vector<float> got(probe.size()), want(probe.size());
                // Both buffers start as the negated probe, so each sum keeps only the rounding
                // residue and any gain off in its last bit changes the result.
                for (size_t i = 0; i < probe.size(); i++) got[i] = want[i] = -probe[i];
                mixVoices(voiceTable, VOICE_MIX_COUNT, ramp, got.data(), frames);
                refMixVoice(refVoice, want.data(), frames);
                ASSERT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0);
                // The whole voice state, including the stored ramp level and frames left, must
                // match after the ramp.
                ASSERT_EQ(std::memcmp(&voiceTable[0], &refVoice, sizeof(Voice)), 0);
            }
        }
    }
    mixSetPath(chosen);
}

}  // namespace
