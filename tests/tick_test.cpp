/*
 * Checks what the sequencer does on each tick of a row: effects, the volume column, retriggers,
 * delays and the fadeout. Most tests build a TwoRows rig, which has already played row 0, and
 * record one channel field after every tick of row 1 through overRow. At speed 6 that gives six
 * values, ticks 0 to 5, or twelve when an EEx pattern delay repeats the row. Expected lists are
 * traced by hand from the linear scale, where one semitone is 64 period units.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "player/voice_update.h"
#include "support/sequencer_rig.h"

namespace {

// One semitone is 64 units here: C4 + 1 gives 4544 and C4 + 12 gives 3840.
constexpr uint8_t C4 = 49;   // linear period 4608

// One row of one channel at speed 6 (optionally lengthened by EEx in channel 1): the value of
// `field` after each tick of the row, tick 0 included.
std::vector<int> overRow(SequencerRig& rig, const std::function<int(const Channel&)>& field)
{
    // The first call runs tick 0. The loop ends on the tick after which the counter has wrapped to
    // 0, so the last value recorded is that of the row's final tick.
    std::vector<int> values;
    do {
        rig.tick();
        values.push_back(field(rig.channel(0)));
    } while (rig.state.tick != 0);
    return values;
}

// A rig whose row 0 strikes C-4 with instrument 1 and whose row 1 holds `row1` in channel 0.
struct TwoRows {
    SequencerRig rig;
    explicit TwoRows(Cell row1, bool linear = true, uint8_t volume = 64) : rig(2, {4}, linear)
    {
        // After rig.row() has played row 0, the next tick is tick 0 of row 1, which is the row the
        // tests inspect.
        int ins = rig.addInstrument(100000, volume);
        rig.at(0, 0, 0) = cell(C4, static_cast<uint8_t>(ins));
        rig.at(0, 1, 0) = row1;
        rig.start();
        rig.row();
    }
};

int periodDelta(const Channel& c) { return c.periodDelta; }
int period(const Channel& c) { return c.period; }
int volume(const Channel& c) { return c.volume; }
int pan(const Channel& c) { return c.pan; }
int triggered(const Channel& c) { return (c.updateFlags & UPDATE_TRIGGER) ? 1 : 0; }

TEST(ProcessTick, ArpeggioOnTheLinearScale)
{
    TwoRows t(fx(EFFECT_ARPEGGIO, 0x37));
    // 0x37 adds 3 and 7 semitones: 3 × 64 = 192 and 7 × 64 = 448, cycling from tick 0.
    EXPECT_EQ(overRow(t.rig, periodDelta), (std::vector<int>{0, 192, 448, 0, 192, 448}));
}

TEST(ProcessTick, ArpeggioKeepsCyclingThroughAPatternDelay)
{
    TwoRows t(fx(EFFECT_ARPEGGIO, 0x37));
    t.rig.at(0, 1, 1) = fx(EFFECT_PATTERN_DELAY, 1);
    // With the row played twice, the cycle runs on across all 12 ticks and does not restart at the
    // repeat.
    EXPECT_EQ(overRow(t.rig, periodDelta), (std::vector<int>{0, 192, 448, 0, 192, 448, 0, 192, 448, 0, 192, 448}));
}

TEST(ProcessTick, ArpeggioOnTheAmigaScaleRaisesThePitch)
{
    TwoRows t(fx(EFFECT_ARPEGGIO, 0x37), false);
    // On the Amiga scale a higher note has a smaller period, so both offsets are negative and the
    // fifth is below the third.
    const int base = amigaPeriod(48, 0);
    const int third = amigaPeriod(51, 0) - base;
    const int fifth = amigaPeriod(55, 0) - base;
    EXPECT_LT(third, 0);
    EXPECT_LT(fifth, third);
    EXPECT_EQ(overRow(t.rig, periodDelta), (std::vector<int>{0, third, fifth, 0, third, fifth}));
}

TEST(ProcessTick, PortamentoUpStopsAt56AndDownHasNoLimit)
{
    TwoRows up(fx(EFFECT_PORTA_UP, 0xFF));
    up.rig.channel(0).period = 1100;
    // 0xFF moves the period 0xFF × 4 = 1020 per tick from tick 1: 1100 becomes 80, and the next
    // step stops at 56.
    EXPECT_EQ(overRow(up.rig, period), (std::vector<int>{1100, 80, 56, 56, 56, 56}));

    TwoRows down(fx(EFFECT_PORTA_DOWN, 0x10));
    // 0x10 adds 64 per tick. Tick 0 leaves the period unchanged.
    EXPECT_EQ(overRow(down.rig, period), (std::vector<int>{4608, 4672, 4736, 4800, 4864, 4928}));

    TwoRows endless(fx(EFFECT_PORTA_DOWN, 0xFF));
    endless.rig.channel(0).period = (1 << 30) - 2000;
    // Sliding down stops only at 1 << 30: (1 << 30) - 2000 plus 1020 gives (1 << 30) - 980, and
    // the next step is held at 1 << 30.
    EXPECT_EQ(overRow(endless.rig, period),
              (std::vector<int>{(1 << 30) - 2000, (1 << 30) - 980, 1 << 30, 1 << 30, 1 << 30, 1 << 30}));
}

TEST(ProcessTick, TonePortamentoReachesTheTargetExactly)
{
    SequencerRig rig(1, {4});
    int ins = rig.addInstrument();
    rig.at(0, 0, 0) = cell(C4, static_cast<uint8_t>(ins));
    rig.at(0, 1, 0) = cell(C4 + 1, 0, {EFFECT_TONE_PORTA, 5});   // target 4544, 20 per tick
    rig.start();
    rig.row();
    // Steps of 20 give 4588, 4568 and 4548. The last step is cut to exactly 4544 and the period
    // then stays there.
    EXPECT_EQ(overRow(rig, period), (std::vector<int>{4608, 4588, 4568, 4548, 4544, 4544}));
}

TEST(ProcessTick, VolumeSlides)
{
    struct Case {
        Effect effect;
        uint8_t param;
        std::vector<int> volumes;
    };
    const Case cases[] = {
        {EFFECT_VOLUME_SLIDE, 0x4F, {30, 34, 38, 42, 46, 50}},
        {EFFECT_VOLUME_SLIDE, 0x0F, {30, 15, 0, 0, 0, 0}},
        {EFFECT_VOLUME_SLIDE, 0x00, {30, 30, 30, 30, 30, 30}},
        {EFFECT_VOLUME_SLIDE, 0xF0, {30, 45, 60, 64, 64, 64}},
        {EFFECT_VIBRATO_VOLUME_SLIDE, 0x02, {30, 28, 26, 24, 22, 20}},
        {EFFECT_TONE_PORTA_VOLUME_SLIDE, 0x20, {30, 32, 34, 36, 38, 40}},
    };
    for (const Case& c : cases) {
        TwoRows t(cell(0, 0, {VOLUME_SET, 30}, {c.effect, c.param}));
        EXPECT_EQ(overRow(t.rig, volume), c.volumes) << int(c.effect) << " " << int(c.param);
        EXPECT_TRUE(t.rig.channel(0).updateFlags & UPDATE_VOLUME);
    }
}

TEST(ProcessTick, PanSlides)
{
    struct Case {
        uint8_t param;
        int start;
        std::vector<int> pans;
    };
    // Pan is held to 0..255. For 0x21 the up nibble wins, giving steps of +2.
    const Case cases[] = {{0xF0, 250, {250, 255, 255, 255, 255, 255}}, {0x03, 7, {7, 4, 1, 0, 0, 0}},
                          {0x21, 100, {100, 102, 104, 106, 108, 110}}};
    for (const Case& c : cases) {
        TwoRows t(fx(EFFECT_PAN_SLIDE, c.param));
        t.rig.channel(0).pan = c.start;
        EXPECT_EQ(overRow(t.rig, pan), c.pans) << int(c.param);
    }
}

// Row 0 is played directly, without rig.row(). The global volume falls by 2 per tick from tick 1,
// so both channels' slides apply on each tick, the 0x00 one included.
TEST(ProcessTick, GlobalVolumeSlidesOncePerChannel)
{
    SequencerRig rig(3, {4});
    rig.at(0, 0, 0) = fx(EFFECT_GLOBAL_VOLUME_SLIDE, 0x01);
    rig.at(0, 0, 2) = fx(EFFECT_GLOBAL_VOLUME_SLIDE, 0x00);
    rig.start();
    std::vector<int> values;
    do {
        rig.tick();
        values.push_back(rig.state.globalVolume);
    } while (rig.state.tick != 0);
    EXPECT_EQ(values, (std::vector<int>{64, 62, 60, 58, 56, 54}));
}

TEST(ProcessTick, RetriggerAndNoteCut)
{
    struct Case {
        Effect effect;
        uint8_t param;
        std::vector<int> triggers, volumes;
    };
    // E93 retriggers on tick 3 and E91 on every tick from 1. E90 never retriggers, and EC0 leaves
    // the volume at 64 on these ticks. EC3 zeroes the volume from tick 3 onward.
    const Case cases[] = {
        {EFFECT_RETRIGGER, 3, {0, 0, 0, 1, 0, 0}, {64, 64, 64, 64, 64, 64}},
        {EFFECT_RETRIGGER, 1, {0, 1, 1, 1, 1, 1}, {64, 64, 64, 64, 64, 64}},
        {EFFECT_RETRIGGER, 0, {0, 0, 0, 0, 0, 0}, {64, 64, 64, 64, 64, 64}},
        {EFFECT_NOTE_CUT, 0, {0, 0, 0, 0, 0, 0}, {64, 64, 64, 64, 64, 64}},
        {EFFECT_NOTE_CUT, 3, {0, 0, 0, 0, 0, 0}, {64, 64, 64, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        TwoRows t(fx(c.effect, c.param));
        std::vector<int> triggers, volumes;
        do {
            t.rig.tick();
            triggers.push_back(triggered(t.rig.channel(0)));
            volumes.push_back(t.rig.channel(0).volume);
        } while (t.rig.state.tick != 0);
        EXPECT_EQ(triggers, c.triggers) << int(c.effect) << " " << int(c.param);
        EXPECT_EQ(volumes, c.volumes) << int(c.effect) << " " << int(c.param);
    }
}

TEST(ProcessTick, RunningTickNumberThroughAPatternDelay)
{
    // The tick number keeps counting through the repeated row, so a cut at tick 8, past speed 6,
    // lands on the ninth tick of twelve.
    TwoRows cut(fx(EFFECT_NOTE_CUT, 8));
    cut.rig.at(0, 1, 1) = fx(EFFECT_PATTERN_DELAY, 1);
    std::vector<int> volumes = overRow(cut.rig, volume);
    ASSERT_EQ(volumes.size(), 12u);
    EXPECT_EQ(volumes[7], 64);
    EXPECT_EQ(volumes[8], 0);

    TwoRows delay(cell(C4 + 12, 0, {EFFECT_NOTE_DELAY, 8}));
    delay.rig.at(0, 1, 1) = fx(EFFECT_PATTERN_DELAY, 1);
    std::vector<int> triggers = overRow(delay.rig, triggered);
    // The delayed note likewise strikes on running tick 8 of the doubled row.
    EXPECT_EQ(triggers, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
}

TEST(ProcessTick, NoteDelayStartsTheNoteOnItsTick)
{
    SequencerRig rig(1, {4});
    // The two instruments differ in default volume (40 against 20) and pan (50 against 200), so
    // the traces show which instrument is sounding.
    int first = rig.addInstrument(100000, 40, 50);
    int second = rig.addInstrument(100000, 20, 200);
    rig.at(0, 0, 0) = cell(C4, static_cast<uint8_t>(first));
    rig.at(0, 1, 0) = cell(C4 + 12, static_cast<uint8_t>(second), {VOLUME_SLIDE_UP, 10}, {EFFECT_NOTE_DELAY, 2});
    rig.start();
    rig.row();
    const Channel& ch = rig.channel(0);
    const uint8_t sound = UPDATE_VOLUME | UPDATE_PAN | UPDATE_TRIGGER;
    std::vector<int> periods, volumes, pans, flags;
    do {
        rig.tick();
        periods.push_back(ch.period);
        volumes.push_back(ch.volume);
        pans.push_back(ch.pan);
        flags.push_back(ch.updateFlags & sound);
    } while (rig.state.tick != 0);
    // Tick 0 holds the old sound; the slide of the volume column runs on ticks 1, 2, ... in the
    // channel; tick 2 strikes again: default volume 20, column +10 applied as on tick 0.
    EXPECT_EQ(periods, (std::vector<int>{4608, 4608, 3840, 3840, 3840, 3840}));
    EXPECT_EQ(volumes, (std::vector<int>{40, 50, 30, 40, 50, 60}));
    EXPECT_EQ(pans, (std::vector<int>{50, 50, 200, 200, 200, 200}));
    EXPECT_EQ(flags, (std::vector<int>{0, 0, sound, 0, 0, 0}));
    // After the delayed strike, the voice plays the second instrument's sample.
    EXPECT_EQ(rig.voice(0)->sample, &rig.sample(second));
}

TEST(ProcessTick, NoteDelayWithoutNoteOrWithKeyOffRestartsTheLastNote)
{
    for (uint16_t note : {NOTE_NONE, NOTE_KEY_OFF}) {
        SequencerRig rig(1, {4});
        int ins = rig.addInstrument(100000, 40);
        rig.at(0, 0, 0) = cell(C4, static_cast<uint8_t>(ins), {VOLUME_SET, 16});
        rig.at(0, 1, 0) = cell(note, 0, {EFFECT_NOTE_DELAY, 3});
        rig.start();
        rig.row();
        // Ticks 0 to 2 run before the strike. A key-off in the note column has already set keyOff,
        // while the volume still holds the 16 from row 0's column.
        rig.tick(3);
        EXPECT_EQ(rig.channel(0).keyOff, note == NOTE_KEY_OFF ? 1 : 0);
        EXPECT_EQ(rig.channel(0).volume, 16);
        // Tick 3 restarts C4: keyOff is cleared, the volume resets to the instrument default of
        // 40, and the period returns to 4608.
        rig.tick();
        EXPECT_EQ(rig.channel(0).keyOff, 0);
        EXPECT_EQ(rig.channel(0).volume, 40);
        EXPECT_EQ(rig.channel(0).period, 4608);
        EXPECT_TRUE(rig.channel(0).updateFlags & UPDATE_TRIGGER);
    }
}

TEST(ProcessTick, NoteDelayBeyondTheRowNeverStarts)
{
    for (uint8_t param : {0, 6, 15}) {
        TwoRows t(cell(C4 + 12, 0, {EFFECT_NOTE_DELAY, param}));
        std::vector<int> triggers = overRow(t.rig, triggered);
        // With ED0, and with delays at or past the row's six ticks, the row's note never sounds
        // and the period stays at C4's.
        EXPECT_EQ(triggers, (std::vector<int>{0, 0, 0, 0, 0, 0})) << int(param);
        EXPECT_EQ(t.rig.channel(0).period, 4608) << int(param);
    }
}

TEST(ProcessTick, MultiRetrigVolumeTable)
{
    struct Case {
        uint8_t mode;
        int32_t before, after;
    };
    // Traced from the pairs: modes 1 to 5 subtract 1, 2, 4, 8 and 16, and 9 to 13 add them. Mode 6
    // takes two thirds (64 gives 42), 7 halves (5 gives 2), 14 takes one and a half (30 gives 45)
    // and 15 doubles. Every result is held to 0..64, so mode 8 still turns 80 into 64.
    const Case cases[] = {{0, 30, 30},  {1, 30, 29},  {1, 0, 0},    {2, 30, 28},  {3, 30, 26},  {4, 30, 22},
                          {5, 30, 14},  {5, 10, 0},   {6, 64, 42},  {7, 5, 2},    {8, 80, 64},  {8, 30, 30},
                          {9, 30, 31},  {10, 30, 32}, {11, 30, 34}, {12, 30, 38}, {13, 30, 46}, {13, 60, 64},
                          {14, 43, 64}, {14, 50, 64}, {14, 30, 45}, {15, 20, 40}, {15, 40, 64}};
    for (const Case& c : cases) {
        // The low nibble 3 is the retrigger interval; the volume is set after tick 0 so that tick
        // 3 applies the mode to it.
        TwoRows t(fx(EFFECT_MULTI_RETRIG, static_cast<uint8_t>(c.mode << 4 | 3)));
        t.rig.tick();
        t.rig.channel(0).volume = c.before;
        t.rig.tick(2);
        EXPECT_EQ(t.rig.channel(0).volume, c.before) << "mode " << int(c.mode);
        EXPECT_FALSE(t.rig.channel(0).updateFlags & UPDATE_TRIGGER);
        t.rig.tick();   // tick 3
        EXPECT_EQ(t.rig.channel(0).volume, c.after) << "mode " << int(c.mode) << " from " << c.before;
        EXPECT_TRUE(t.rig.channel(0).updateFlags & UPDATE_TRIGGER);
        // Mode 0 leaves the volume alone, so only the other modes raise the volume flag.
        EXPECT_EQ((t.rig.channel(0).updateFlags & UPDATE_VOLUME) != 0, c.mode != 0);
    }
}

TEST(ProcessTick, MultiRetrigIntervals)
{
    struct Case {
        uint8_t param;
        std::vector<int> triggers;
    };
    // The interval counts from tick 0: 3 fires on ticks 0 and 3, and 2 fires on ticks 0, 2 and 4.
    // An interval of 0 fires only with the note on tick 0.
    const Case cases[] = {{0x03, {1, 0, 0, 1, 0, 0}}, {0x02, {1, 0, 1, 0, 1, 0}}, {0x00, {1, 0, 0, 0, 0, 0}}};
    for (const Case& c : cases) {
        // The note on row 1 triggers on tick 0 itself.
        SequencerRig rig(1, {4});
        int ins = rig.addInstrument(100000);
        rig.at(0, 0, 0) = cell(C4, static_cast<uint8_t>(ins), {EFFECT_MULTI_RETRIG, c.param});
        rig.start();
        EXPECT_EQ(overRow(rig, triggered), c.triggers) << int(c.param);
    }
}

TEST(ProcessTick, VolumeColumnOnLaterTicks)
{
    struct Case {
        VolumeCommand command;
        uint8_t value;
        std::vector<int> volumes, pans;
    };
    // Starting from volume 64 and pan 128, the plain slide and pan slides step on every recorded
    // tick, while the fine slide stops after its first step. The slide up is held at 64.
    const Case cases[] = {
        {VOLUME_SLIDE_DOWN, 3, {61, 58, 55, 52, 49, 46}, {128, 128, 128, 128, 128, 128}},
        {VOLUME_SLIDE_UP, 5, {64, 64, 64, 64, 64, 64}, {128, 128, 128, 128, 128, 128}},
        {VOLUME_FINE_SLIDE_DOWN, 3, {61, 61, 61, 61, 61, 61}, {128, 128, 128, 128, 128, 128}},   // tick 0 only
        {VOLUME_SET_PAN, 32, {64, 64, 64, 64, 64, 64}, {32, 32, 32, 32, 32, 32}},
        {VOLUME_PAN_SLIDE_LEFT, 15, {64, 64, 64, 64, 64, 64}, {113, 98, 83, 68, 53, 38}},
        {VOLUME_PAN_SLIDE_RIGHT, 15, {64, 64, 64, 64, 64, 64}, {143, 158, 173, 188, 203, 218}},
    };
    for (const Case& c : cases) {
        TwoRows t(vol(c.command, c.value));
        std::vector<int> volumes, pans;
        do {
            t.rig.tick();
            volumes.push_back(t.rig.channel(0).volume);
            pans.push_back(t.rig.channel(0).pan);
        } while (t.rig.state.tick != 0);
        EXPECT_EQ(volumes, c.volumes) << int(c.command);
        EXPECT_EQ(pans, c.pans) << int(c.command);
    }
}

TEST(ProcessTick, VolumeColumnPanSlideHasNoLimitButSaturates)
{
    TwoRows low(vol(VOLUME_PAN_SLIDE_LEFT, 15));
    low.rig.channel(0).pan = 20;
    // Unlike effect P, which stops at 0, the column's pan slide goes below 0 with no floor.
    EXPECT_EQ(overRow(low.rig, pan), (std::vector<int>{5, -10, -25, -40, -55, -70}));

    TwoRows edge(vol(VOLUME_PAN_SLIDE_RIGHT, 15));
    edge.rig.channel(0).pan = (1 << 30) - 20;
    std::vector<int> pans = overRow(edge.rig, pan);
    // The slide right stops at 1 << 30 instead of overflowing.
    EXPECT_EQ(pans.back(), 1 << 30);
}

TEST(ProcessTick, VolumeColumnVibratoWithTonePortamento)
{
    // The effect's reset of the offset cancels the column's vibrato, whose position still moves.
    TwoRows t(cell(C4 + 1, 0, {VOLUME_VIBRATO, 4}, {EFFECT_TONE_PORTA, 1}));
    t.rig.channel(0).vibratoSpeed = 8;
    std::vector<int> positions, deltas;
    do {
        t.rig.tick();
        positions.push_back(t.rig.channel(0).vibratoPos);
        deltas.push_back(t.rig.channel(0).periodDelta);
    } while (t.rig.state.tick != 0);
    // The position moves 8 per tick and wraps from 24 + 8 to -32, while the delta stays 0.
    EXPECT_EQ(positions, (std::vector<int>{0, 8, 16, 24, -32, -24}));
    EXPECT_EQ(deltas, (std::vector<int>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(t.rig.channel(0).vibratoDepth, 4);
}

TEST(ProcessTick, VolumeColumnVibratoWithVibratoEffectStepsTwice)
{
    // The effect sets speed 4 and keeps depth 8. Two steps of 4 per tick give the same 8-per-tick
    // positions as speed 8.
    TwoRows t(cell(0, 0, {VOLUME_VIBRATO, 8}, {EFFECT_VIBRATO, 0x40}));   // effect: speed 4, depth kept from the column
    std::vector<int> positions;
    do {
        t.rig.tick();
        positions.push_back(t.rig.channel(0).vibratoPos);
    } while (t.rig.state.tick != 0);
    EXPECT_EQ(positions, (std::vector<int>{0, 8, 16, 24, -32, -24}));
    EXPECT_EQ(t.rig.channel(0).vibratoDepth, 8);
    EXPECT_NE(t.rig.channel(0).periodDelta, 0);
}

TEST(ProcessTick, VolumeColumnTonePortamentoWithEffectMovesTwice)
{
    SequencerRig rig(1, {4});
    int ins = rig.addInstrument();
    rig.at(0, 0, 0) = cell(C4, static_cast<uint8_t>(ins));
    // The column stores speed 16, the effect then stores 2: two steps of 8 per tick.
    rig.at(0, 1, 0) = cell(C4 + 12, 0, {VOLUME_TONE_PORTA, 16}, {EFFECT_TONE_PORTA, 2});
    rig.start();
    rig.row();
    EXPECT_EQ(overRow(rig, period), (std::vector<int>{4608, 4592, 4576, 4560, 4544, 4528}));
    // The effect's value is the one left stored for later rows.
    EXPECT_EQ(rig.channel(0).portaSpeed, 2);
}

TEST(ProcessTick, TremoloAndTremorOnLaterTicks)
{
    TwoRows tremolo(cell(0, 0, {VOLUME_SET, 44}, {EFFECT_TREMOLO, 0x8F}));   // volume 44, speed 8, depth 15, sine
    std::vector<int> deltas;
    do {
        tremolo.rig.tick();
        deltas.push_back(tremolo.rig.channel(0).volumeDelta);
    } while (tremolo.rig.state.tick != 0);
    EXPECT_EQ(deltas[0], 0);
    EXPECT_EQ(deltas[1], 0);    // position 0
    EXPECT_EQ(deltas[2], 20);   // position 8: 181 x 15 >> 6 = 42, limited to 64 - 44
    EXPECT_EQ(tremolo.rig.channel(0).volume, 44);

    TwoRows tremor(fx(EFFECT_TREMOR, 0x10));   // 2 ticks on, 1 off
    std::vector<int> silent;
    do {
        tremor.rig.tick();
        silent.push_back(tremor.rig.channel(0).volumeDelta == -64 ? 1 : 0);
    } while (tremor.rig.state.tick != 0);
    // Silent ticks show as a volume delta of -64. With 2 ticks on and 1 off counted from tick 0,
    // ticks 2 and 5 are silent.
    EXPECT_EQ(silent, (std::vector<int>{0, 0, 1, 0, 0, 1}));
}

TEST(ProcessTick, EnvelopeFadeoutRunsEveryTickAfterKeyOff)
{
    SequencerRig rig(1, {4});
    int ins = rig.addInstrument();
    // The envelope is turned on with two flat points at 64, so only the fadeout changes the
    // volume. From 65536, each tick takes 4096: after tick i the value is 65536 - (i + 1) × 4096,
    // reaching 0 on the sixteenth tick and staying there.
    rig.instrument(ins).fadeout = 4096;
    rig.instrument(ins).volumeEnvelope.flags = ENVELOPE_ON;
    rig.instrument(ins).volumeEnvelope.pointCount = 2;
    rig.instrument(ins).volumeEnvelope.points[0] = {0, 64};
    rig.instrument(ins).volumeEnvelope.points[1] = {100, 64};
    rig.at(0, 0, 0) = cell(C4, static_cast<uint8_t>(ins));
    rig.at(0, 1, 0) = cell(NOTE_KEY_OFF);
    rig.start();
    rig.row();
    std::vector<int> fade;
    for (int i = 0; i < 18; i++) {
        rig.tick();
        fade.push_back(rig.channel(0).fadeoutVolume);
    }
    EXPECT_EQ(fade[0], 65536 - 4096);
    EXPECT_EQ(fade[14], 65536 - 15 * 4096);
    EXPECT_EQ(fade[15], 0);
    EXPECT_EQ(fade[17], 0);
    EXPECT_EQ(rig.channel(0).volEnv.value, 64);   // the envelope still runs, no cut
}

}  // namespace
