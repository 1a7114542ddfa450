// Tone portamento, vibrato, tremolo, tremor and the volume column on the row tick.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "player/channel.h"
#include "player/fx_pitch.h"
#include "player/fx_trigger.h"
#include "player/fx_volume.h"
#include "player/fx_wave.h"
#include "player/maths.h"

// Selector 0 is a sine: the first quarter is fixed up to 256 at position 16, and the rest of
// -32..31 follows from two mirrors, across 0 and across 16 (p and 32 - p).
TEST(Waveforms, SineQuarterAndSymmetries) {
    const int32_t quarter[] = {0, 25, 50, 74, 98, 121, 142, 162, 181, 198, 213, 226, 237, 245, 251, 255, 256};
    for (int32_t p = 0; p <= 16; ++p) EXPECT_EQ(vibratoWaveform(0, p), quarter[p]) << p;
    for (int32_t p = 1; p <= 31; ++p) {
        EXPECT_EQ(vibratoWaveform(0, -p), vibratoWaveform(0, p)) << p;
        EXPECT_EQ(vibratoWaveform(0, p), vibratoWaveform(0, 32 - p)) << p;
    }
    EXPECT_EQ(vibratoWaveform(0, -32), 0);
    // With selector 0, tremolo reads the same sine as vibrato over the whole position range.
    for (int32_t p = -32; p < 32; ++p) EXPECT_EQ(tremoloWaveform(0, p), vibratoWaveform(0, p)) << p;
}

// The sine comes from a table filled on first use: cold and filled, inside the table and beyond it,
// it is the exact sine's own value.
TEST(Waveforms, SineTableGivesTheExactSine) {
    // Positions run from -80 to 79, past both ends of -32..31, and the two passes read the same
    // positions again once the table has been filled.
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t p = -80; p < 80; ++p) {
            // The expected value is the absolute sine scaled by 256 and rounded to the nearest
            // integer with nearbyint.
            const int32_t exact = static_cast<int32_t>(std::nearbyint(std::fabs(sineHelper(2.0 * p * 0.049087375)) * 256.0));
            ASSERT_EQ(vibratoWaveform(0, p), exact) << p << " pass " << pass;
        }
    }
}

// The ramp rises 8 a step on positive positions (31 gives 248), and on negative ones it gives 255
// - 8 * (p + 32), so -16 gives 127 and -1 gives 7.
TEST(Waveforms, RampSquareAndSelectorThree) {
    for (int32_t p = 0; p < 32; ++p) EXPECT_EQ(vibratoWaveform(1, p), p * 8);
    const int32_t negative[][2] = {{-32, 255}, {-31, 247}, {-16, 127}, {-1, 7}};
    for (const auto& c : negative) {
        EXPECT_EQ(vibratoWaveform(1, c[0]), c[1]) << c[0];
        EXPECT_EQ(tremoloWaveform(1, c[0]), c[1]) << c[0];
    }
    for (int32_t p = -32; p < 32; ++p) {
        EXPECT_EQ(vibratoWaveform(2, p), 255);
        EXPECT_EQ(tremoloWaveform(2, p), 255);
        EXPECT_EQ(vibratoWaveform(3, p), 255) << p;                       // square for vibrato
        EXPECT_EQ(tremoloWaveform(3, p), tremoloWaveform(0, p)) << p;    // sine for tremolo
    }
}

// Each call moves the period by speed * 4 towards the target and stops on the target instead of
// passing it: 100 with speed 10 goes to 140, 190 goes to 200. The cases near INT32_MAX and
// INT32_MIN must land on the target without overflowing.
TEST(TonePortamento, StepsTowardsTheTargetAndLandsOnIt) {
    struct Case {
        int32_t period, target;
        uint8_t speed;
        int32_t next;
    };
    const Case cases[] = {
        {100, 200, 10, 140}, {190, 200, 10, 200}, {300, 200, 10, 260}, {210, 200, 10, 200},
        {150, 150, 5, 150}, {100, 200, 0, 100}, {0, 10000, 255, 1020},
        {INT32_MAX - 5, INT32_MAX, 255, INT32_MAX}, {INT32_MIN + 5, INT32_MIN, 255, INT32_MIN},
    };
    for (const Case& c : cases) {
        Channel channel{};
        channel.period = c.period;
        channel.portaTarget = c.target;
        channel.portaSpeed = c.speed;
        tonePortamento(&channel);
        EXPECT_EQ(channel.period, c.next) << c.period << " -> " << c.target;
        // The pitch flag is set on every call, even with speed 0 or when the period already equals
        // the target.
        EXPECT_EQ(channel.updateFlags, UPDATE_PITCH);
    }
}

// The offset is negative while the position is 0 or above and positive below 0. Sine 256 at
// position 16 with depth 15 gives 256 * 15 / 128 = 30, times 4 is 120. Square 255 with depth 15
// gives 29 * 4 = 116.
TEST(Vibrato, OffsetFromWaveformDepthAndHalfCycle) {
    struct Case {
        uint8_t waveControl, depth;
        int8_t pos;
        int32_t delta;
    };
    const Case cases[] = {
        {0, 0, 16, 0}, {0, 15, 16, -120}, {0, 15, -16, 120},
        {2, 15, 0, -116}, {2, 15, 31, -116}, {2, 15, -32, 116}, {2, 15, -1, 116},
        {3, 15, 5, -116},            // selector 3 is square
        {1, 15, 31, -116},           // 248 * 15 / 128 = 29.06 -> 29 * 4
        {1, 7, 3, -4},               // 24 * 7 = 168 -> 5 -> cleared to 4
        {0x42, 15, 0, -116},         // the upper bits of the nibble are not read here
        {0x20, 15, 8, -84},          // the tremolo nibble does not matter: sine 181
    };
    for (const Case& c : cases) {
        Channel channel{};
        channel.waveControl = c.waveControl;
        channel.vibratoDepth = c.depth;
        channel.vibratoPos = c.pos;
        // The 999 placed here shows that vibrato replaces periodDelta instead of adding to it.
        channel.periodDelta = 999;
        vibrato(&channel);
        EXPECT_EQ(channel.periodDelta, c.delta) << int(c.waveControl) << " at " << int(c.pos);
        // vibrato() itself leaves the position where it was; vibratoTick is what moves it.
        EXPECT_EQ(channel.vibratoPos, c.pos);
        EXPECT_EQ(channel.updateFlags, UPDATE_PITCH);
    }
}

// The position stays within -32..31: 30 + 15 = 45 comes back as 45 - 64 = -19, and 31 + 1 becomes
// -32.
TEST(Vibrato, TickStepMovesThePositionInEightBits) {
    struct Case {
        int8_t pos;
        uint8_t speed;
        int8_t next;
    };
    const Case cases[] = {{31, 1, -32}, {30, 15, -19}, {-32, 15, -17}, {0, 0, 0}, {-1, 1, 0}, {16, 15, 31}};
    for (const Case& c : cases) {
        Channel channel{};
        channel.waveControl = 2;
        channel.vibratoDepth = 15;
        channel.vibratoPos = c.pos;
        channel.vibratoSpeed = c.speed;
        vibratoTick(&channel);
        // Waveform 2 at depth 15 gives 116, with its sign taken from the position before the step.
        EXPECT_EQ(channel.periodDelta, c.pos >= 0 ? -116 : 116);   // offset from the old position
        EXPECT_EQ(channel.vibratoPos, c.next) << int(c.pos) << " + " << int(c.speed);
    }
}

// The offset is waveform * depth >> 6, cut so that volume plus offset stays within 0..64: sine 256
// at depth 15 gives 60, which a volume of 60 cuts to 4. The upper nibble of waveControl picks the
// tremolo waveform.
TEST(Tremolo, VolumeOffsetStaysWithinZeroToSixtyFour) {
    struct Case {
        uint8_t waveControl, depth;
        int8_t pos;
        int32_t volume, delta;
    };
    const Case cases[] = {
        {0x00, 15, 16, 60, 4},     // 60 capped at 64 - 60
        {0x00, 15, -16, 60, -60},
        {0x00, 15, -16, 10, -10},  // not below 0
        {0x00, 15, 16, 0, 60},
        {0x20, 15, 5, 0, 59},      // square: 255 * 15 >> 6
        {0x10, 8, -31, 32, -30},   // ramp 247 * 8 >> 6
        {0x30, 15, -16, 64, -60},  // selector 3: sine
        {0x02, 15, 0, 30, 0},      // the vibrato nibble does not matter: sine 0
    };
    for (const Case& c : cases) {
        Channel channel{};
        channel.waveControl = c.waveControl;
        channel.tremoloDepth = c.depth;
        channel.tremoloPos = c.pos;
        channel.volume = c.volume;
        tremolo(&channel, false);
        EXPECT_EQ(channel.volumeDelta, c.delta) << int(c.waveControl) << " at " << int(c.pos);
        EXPECT_EQ(channel.updateFlags, UPDATE_VOLUME);
    }
}

// Unlike vibrato, each tremolo call moves its own position by the speed, with the same wrap: 28 +
// 6 = 34 becomes -30, then -24.
TEST(Tremolo, MovesItsOwnPosition) {
    Channel channel{};
    channel.tremoloPos = 28;
    channel.tremoloSpeed = 6;
    tremolo(&channel, false);
    EXPECT_EQ(channel.tremoloPos, -30);
    tremolo(&channel, false);
    EXPECT_EQ(channel.tremoloPos, -24);
}

// With 3 on and 2 off the channel sounds for three calls and is silent for two, then repeats. 0/0
// silences every call, and 2/0 never does.
TEST(Tremor, OnOffCycle) {
    struct Case {
        uint8_t on, off;
        std::vector<int> silent;   // 1 where the call silences the channel
    };
    const Case cases[] = {
        {3, 2, {0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 0}},
        {0, 0, {1, 1, 1, 1}},
        {1, 1, {0, 1, 0, 1}},
        {2, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Channel channel{};
        channel.volume = 40;
        channel.tremorOnTicks = c.on;
        channel.tremorOffTicks = c.off;
        std::vector<int> silent;
        for (size_t i = 0; i < c.silent.size(); ++i) {
            // The delta and the flags are cleared before each call, so each recorded entry shows
            // that call alone.
            channel.volumeDelta = 0;
            channel.updateFlags = 0;
            tremor(&channel);
            EXPECT_EQ(channel.updateFlags, UPDATE_VOLUME);
            // A silenced call is seen as a volumeDelta of -40 against the volume of 40.
            silent.push_back(channel.volumeDelta == -40 ? 1 : 0);
        }
        EXPECT_EQ(silent, c.silent) << int(c.on) << "/" << int(c.off);
    }
}

// Volume slides are held within 0..64 (2 - 3 gives 0, 63 + 3 gives 64). Pan slides are not held
// within any range (1 - 3 gives -2, 254 + 3 gives 257). VOLUME_NONE and VOLUME_INERT change
// nothing and set no flag.
TEST(VolumeColumn, RowTickActions) {
    struct Case {
        VolumeCommand command;
        uint8_t value;
        int32_t volume, pan;
        int32_t expectVolume, expectPan;
        uint8_t expectFlags;
    };
    const Case cases[] = {
        {VOLUME_NONE, 0, 30, 100, 30, 100, 0},
        {VOLUME_SET, 0, 30, 100, 0, 100, UPDATE_VOLUME},
        {VOLUME_SET, 64, 30, 100, 64, 100, UPDATE_VOLUME},
        {VOLUME_INERT, 0, 30, 100, 30, 100, 0},
        {VOLUME_SLIDE_DOWN, 3, 2, 100, 0, 100, UPDATE_VOLUME},
        {VOLUME_SLIDE_DOWN, 3, 20, 100, 17, 100, UPDATE_VOLUME},
        {VOLUME_SLIDE_UP, 3, 63, 100, 64, 100, UPDATE_VOLUME},
        {VOLUME_SLIDE_UP, 3, 20, 100, 23, 100, UPDATE_VOLUME},
        {VOLUME_FINE_SLIDE_DOWN, 3, 10, 100, 7, 100, UPDATE_VOLUME},
        {VOLUME_FINE_SLIDE_DOWN, 15, 10, 100, 0, 100, UPDATE_VOLUME},
        {VOLUME_FINE_SLIDE_UP, 3, 10, 100, 13, 100, UPDATE_VOLUME},
        {VOLUME_FINE_SLIDE_UP, 15, 60, 100, 64, 100, UPDATE_VOLUME},
        {VOLUME_SET_PAN, 80, 30, 100, 30, 80, UPDATE_PAN},
        {VOLUME_SET_PAN, 240, 30, 100, 30, 240, UPDATE_PAN},
        {VOLUME_PAN_SLIDE_LEFT, 3, 30, 1, 30, -2, UPDATE_PAN},
        {VOLUME_PAN_SLIDE_RIGHT, 3, 30, 254, 30, 257, UPDATE_PAN},
    };
    for (const Case& c : cases) {
        Channel channel{};
        channel.volume = c.volume;
        channel.pan = c.pan;
        applyVolumeColumn(&channel, c.command, c.value);
        EXPECT_EQ(channel.volume, c.expectVolume) << int(c.command) << " " << int(c.value);
        EXPECT_EQ(channel.pan, c.expectPan) << int(c.command) << " " << int(c.value);
        EXPECT_EQ(channel.updateFlags, c.expectFlags) << int(c.command) << " " << int(c.value);
    }
}

// Speed and depth are stored as given, 0 included, and neither sets an update flag.
TEST(VolumeColumn, VibratoSettingsWithoutFlags) {
    Channel channel{};
    channel.vibratoSpeed = 9;
    channel.vibratoDepth = 9;
    applyVolumeColumn(&channel, VOLUME_VIBRATO_SPEED, 5);
    EXPECT_EQ(channel.vibratoSpeed, 5);
    applyVolumeColumn(&channel, VOLUME_VIBRATO_SPEED, 0);
    EXPECT_EQ(channel.vibratoSpeed, 0);
    applyVolumeColumn(&channel, VOLUME_VIBRATO, 7);
    EXPECT_EQ(channel.vibratoDepth, 7);
    applyVolumeColumn(&channel, VOLUME_VIBRATO, 0);
    EXPECT_EQ(channel.vibratoDepth, 0);
    EXPECT_EQ(channel.updateFlags, 0);
}

// A value of 0 keeps the previous speed of 32, and any other value replaces it. In every case the
// target becomes notePeriod, and only the trigger flag is taken out of the flags already set.
TEST(VolumeColumn, TonePortamentoAimsAtTheNoteAndDropsTheTrigger) {
    struct Case {
        uint8_t value;
        uint8_t speed;
    };
    const Case cases[] = {{0, 32}, {64, 64}, {240, 240}};
    for (const Case& c : cases) {
        Channel channel{};
        channel.portaSpeed = 32;
        channel.notePeriod = 4321;
        channel.portaTarget = 1;
        channel.updateFlags = UPDATE_TRIGGER | UPDATE_PITCH | UPDATE_VOLUME;
        applyVolumeColumn(&channel, VOLUME_TONE_PORTA, c.value);
        EXPECT_EQ(channel.portaSpeed, c.speed) << int(c.value);
        EXPECT_EQ(channel.portaTarget, 4321);
        EXPECT_EQ(channel.updateFlags, UPDATE_PITCH | UPDATE_VOLUME);
    }
}
