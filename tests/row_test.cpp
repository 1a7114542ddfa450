/*
 * Runs the sequencer through SequencerRig and checks what each row's cells leave in the channels,
 * the play state and the voices, starting with note periods on the linear scale, or on the Amiga
 * scale when the rig's third argument is false. Each case builds a fresh rig, writes cells, calls
 * start and then steps with tick or row, so no state passes from one case to the next. Many cases
 * set defaultSpeed to 1 so that every tick begins a new row; the others keep the default speed of
 * 6. Some fields are set by hand after start, so a change made by the row can be told apart from
 * the starting value.
 */
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "support/sequencer_rig.h"

namespace {

constexpr uint8_t C4 = 49;   // cell note of 0-based note 48, linear period 4608

// Linear periods follow 7680 − 64 × realNote − finetune/2, with the half cut toward zero. For
// example, finetune 127 gives 4608 − 63 = 4545 and −3 gives 4609, while ±1 change nothing.
// realNote is note − 1 + relative note kept in a byte, so note 1 with relative −1 wraps to 255 and
// gives −8640.
TEST(ProcessRow, NotePeriodOnTheLinearScale)
{
    struct Case {
        uint8_t note;
        int8_t relativeNote, finetune;
        uint8_t realNote;
        int32_t notePeriod;
    };
    const Case cases[] = {
        {C4, 0, 0, 48, 4608},    {C4, 12, 0, 60, 3840},    {C4, 0, -128, 48, 4672}, {C4, 0, 127, 48, 4545},
        {C4, 0, -1, 48, 4608},   {C4, 0, 1, 48, 4608},     {C4, 0, -3, 48, 4609},   {1, -1, 0, 255, -8640},
        {96, 48, 0, 143, -1472},
    };
    for (const Case& c : cases) {
        SequencerRig rig(1, {4});
        int ins = rig.addInstrument(1000, 64, 128, c.finetune, c.relativeNote);
        rig.at(0, 0, 0) = cell(c.note, static_cast<uint8_t>(ins));
        rig.start();
        // A single tick plays tick 0 of row 0, where the note strikes.
        rig.tick();
        const Channel& ch = rig.channel(0);
        EXPECT_EQ(ch.note, c.note - 1);
        // instrumentIndex is 0-based: instrument number 1 in the cell reads as 0.
        EXPECT_EQ(ch.instrumentIndex, 0);
        EXPECT_EQ(ch.realNote, c.realNote) << int(c.note) << " " << int(c.relativeNote);
        EXPECT_EQ(ch.notePeriod, c.notePeriod) << int(c.note) << " " << int(c.finetune);
        EXPECT_EQ(ch.period, c.notePeriod);
        EXPECT_TRUE(ch.updateFlags & UPDATE_TRIGGER);
    }
}

// On the Amiga scale, one octave up (note 73 against 61) halves 856 to 428; finetune 64 and −64
// move the period to 832 and 881.
TEST(ProcessRow, NotePeriodOnTheAmigaScale)
{
    struct Case {
        uint8_t note;
        int8_t finetune;
        int32_t notePeriod;
    };
    const Case cases[] = {{61, 0, 856}, {73, 0, 428}, {61, 64, 832}, {61, -64, 881}};
    for (const Case& c : cases) {
        SequencerRig rig(1, {4}, false);
        int ins = rig.addInstrument(1000, 64, 128, c.finetune);
        rig.at(0, 0, 0) = cell(c.note, static_cast<uint8_t>(ins));
        rig.start();
        rig.tick();
        EXPECT_EQ(rig.channel(0).notePeriod, c.notePeriod) << int(c.note) << " " << int(c.finetune);
        EXPECT_EQ(rig.channel(0).period, c.notePeriod);
    }
}

// Row 0 strikes C4 on the first instrument (volume 40) and row 1 lowers the volume to 16. Row 2
// brings a tone portamento to C4+12 on a second instrument whose relative note is +12 and whose
// volume is 20.
TEST(ProcessRow, PortamentoRowKeepsNoteInstrumentAndPeriod)
{
    for (Effect effect : {EFFECT_TONE_PORTA, EFFECT_TONE_PORTA_VOLUME_SLIDE}) {
        SequencerRig rig(1, {4});
        int first = rig.addInstrument(1000, 40);
        int second = rig.addInstrument(1000, 20, 128, 0, 12);
        rig.song.defaultSpeed = 1;
        rig.at(0, 0, 0) = cell(C4, static_cast<uint8_t>(first));
        rig.at(0, 1, 0) = vol(VOLUME_SET, 16);
        rig.at(0, 2, 0) = cell(C4 + 12, static_cast<uint8_t>(second), {effect, 0x10});
        rig.start();
        rig.tick(2);
        EXPECT_EQ(rig.channel(0).volume, 16);
        rig.tick();
        const Channel& ch = rig.channel(0);
        // The note, the instrument and the sounding period all stay those of row 0.
        EXPECT_EQ(ch.note, 48);
        EXPECT_EQ(ch.instrumentIndex, 0);
        EXPECT_EQ(ch.period, 4608);
        // The target is the new note on the old instrument's sample (relative note 0).
        EXPECT_EQ(ch.realNote, 60);
        EXPECT_EQ(ch.portaTarget, 3840);
        // The combined effect's parameter belongs to its volume slide, so only the plain tone
        // portamento stores 0x10 as its speed.
        EXPECT_EQ(ch.portaSpeed, effect == EFFECT_TONE_PORTA ? 0x10 : 0);
        EXPECT_FALSE(ch.updateFlags & UPDATE_TRIGGER);
        // The cell's instrument number still strikes: volume back to the (old) sample's default.
        EXPECT_EQ(ch.volume, 40);
    }
}

TEST(ProcessRow, TonePortamentoWithoutNoteAimsAtTheLastNote)
{
    SequencerRig rig(1, {4});
    int ins = rig.addInstrument();
    rig.song.defaultSpeed = 1;
    rig.at(0, 0, 0) = cell(C4 + 1, static_cast<uint8_t>(ins));
    rig.at(0, 1, 0) = fx(EFFECT_TONE_PORTA, 0x08);
    rig.start();
    rig.tick();
    // Moved by hand, so the target cannot be confused with the period.
    rig.channel(0).period = 5000;
    rig.tick();
    // C4+1 is 0-based note 49: 7680 − 49 × 64 = 4544. At speed 1 the row has only tick 0, and the
    // period stays where it was set.
    EXPECT_EQ(rig.channel(0).portaTarget, 4544);
    EXPECT_EQ(rig.channel(0).period, 5000);
}

TEST(ProcessRow, InstrumentWithoutNoteRestrikesWithoutTrigger)
{
    SequencerRig rig(1, {4});
    int ins = rig.addInstrument(1000, 50, 60);
    rig.song.defaultSpeed = 1;
    rig.at(0, 0, 0) = cell(C4, static_cast<uint8_t>(ins), {VOLUME_SET, 16}, {EFFECT_KEY_OFF, 0});
    rig.at(0, 1, 0) = cell(0, static_cast<uint8_t>(ins));
    rig.start();
    rig.tick();
    EXPECT_EQ(rig.channel(0).keyOff, 1);
    // Pan is changed by hand so that the reset to the sample's pan of 60 shows.
    rig.channel(0).pan = 10;
    rig.tick();
    const Channel& ch = rig.channel(0);
    // Volume, pan, key-on, fadeout and the volume envelope all go back to the instrument's start,
    // yet there is no trigger, so the sample plays on.
    EXPECT_EQ(ch.volume, 50);
    EXPECT_EQ(ch.pan, 60);
    EXPECT_EQ(ch.keyOff, 0);
    EXPECT_EQ(ch.fadeoutVolume, 65536);
    EXPECT_EQ(ch.volEnv.value, 64);
    EXPECT_FALSE(ch.updateFlags & UPDATE_TRIGGER);
    EXPECT_TRUE(ch.updateFlags & UPDATE_VOLUME);
    EXPECT_TRUE(ch.updateFlags & UPDATE_PAN);
}

TEST(ProcessRow, NoteWithoutInstrumentStaysKeyedOff)
{
    SequencerRig rig(1, {4});
    int ins = rig.addInstrument(1000, 50);
    rig.instrument(ins).fadeout = 1000;
    rig.song.defaultSpeed = 1;
    rig.at(0, 0, 0) = cell(C4, static_cast<uint8_t>(ins));
    rig.at(0, 1, 0) = cell(NOTE_KEY_OFF);
    rig.at(0, 2, 0) = cell(C4 + 2, 0, {VOLUME_SET, 32});
    rig.start();
    rig.tick(2);
    EXPECT_EQ(rig.channel(0).keyOff, 1);
    rig.tick();
    const Channel& ch = rig.channel(0);
    EXPECT_EQ(ch.keyOff, 1);
    // C4+2 is 0-based note 50. The note triggers, but with no instrument number the key-off from
    // row 1 stays in force.
    EXPECT_EQ(ch.note, 50);
    EXPECT_EQ(ch.volume, 32);
    EXPECT_TRUE(ch.updateFlags & UPDATE_TRIGGER);
}

TEST(ProcessRow, KeyOffNoteWithInstrumentIsStillKeyedOff)
{
    SequencerRig rig(1, {4});
    int ins = rig.addInstrument(1000, 50);
    rig.at(0, 0, 0) = cell(NOTE_KEY_OFF, static_cast<uint8_t>(ins));
    rig.start();
    rig.tick();
    EXPECT_EQ(rig.channel(0).keyOff, 1);
    // The instrument number still sets the sample's volume of 50, though the note is a key-off.
    EXPECT_EQ(rig.channel(0).volume, 50);
    EXPECT_FALSE(rig.channel(0).updateFlags & UPDATE_TRIGGER);
}

TEST(ProcessRow, KeyOffEffectWhateverItsParameter)
{
    // The key-off effect acts whatever its parameter, zero included.
    for (uint8_t param : {0x00, 0x05, 0xFF}) {
        SequencerRig rig(1, {4});
        int ins = rig.addInstrument();
        rig.at(0, 0, 0) = cell(C4, static_cast<uint8_t>(ins), {EFFECT_KEY_OFF, param});
        rig.start();
        rig.tick();
        EXPECT_EQ(rig.channel(0).keyOff, 1) << int(param);
    }
}

TEST(ProcessRow, VolumeColumnActsBeforeTheEffect)
{
    SequencerRig rig(2, {4});
    int ins = rig.addInstrument();
    rig.at(0, 0, 0) = cell(C4, static_cast<uint8_t>(ins), {VOLUME_SET, 32}, {EFFECT_SET_VOLUME, 0x10});
    rig.at(0, 0, 1) = cell(C4, static_cast<uint8_t>(ins), {VOLUME_SET_PAN, 64}, {EFFECT_SET_PAN, 0x80});
    rig.start();
    rig.tick();
    // The effect column acts after the volume column, so 0x10 replaces 32 and 0x80 replaces 64.
    EXPECT_EQ(rig.channel(0).volume, 16);
    EXPECT_EQ(rig.channel(1).pan, 128);
}

// The effect's memory: a non-zero parameter is stored, a zero parameter leaves it.
TEST(ProcessRow, ParameterMemories)
{
    struct Case {
        Effect effect;
        uint8_t param;
        std::function<int(const Channel&)> field;
        int expected;
    };
    // Tremor stores each nibble plus one, so 0x21 reads back as 3 on-ticks and 2 off-ticks (0x32).
    // Vibrato 0x50 is checked only for its speed of 5. Fine volume up and fine volume down share a
    // single memory.
    const Case cases[] = {
        {EFFECT_PORTA_UP, 0x21, [](const Channel& c) { return c.portaUpMemory; }, 0x21},
        {EFFECT_PORTA_DOWN, 0x13, [](const Channel& c) { return c.portaDownMemory; }, 0x13},
        {EFFECT_TONE_PORTA, 0x44, [](const Channel& c) { return c.portaSpeed; }, 0x44},
        {EFFECT_VIBRATO, 0x5A, [](const Channel& c) { return c.vibratoSpeed * 16 + c.vibratoDepth; }, 0x5A},
        {EFFECT_VIBRATO, 0x50, [](const Channel& c) { return c.vibratoSpeed; }, 5},
        {EFFECT_TONE_PORTA_VOLUME_SLIDE, 0x0C, [](const Channel& c) { return c.volumeSlideMemory; }, 0x0C},
        {EFFECT_VIBRATO_VOLUME_SLIDE, 0x0C, [](const Channel& c) { return c.volumeSlideMemory; }, 0x0C},
        {EFFECT_VOLUME_SLIDE, 0x30, [](const Channel& c) { return c.volumeSlideMemory; }, 0x30},
        {EFFECT_TREMOLO, 0x38, [](const Channel& c) { return c.tremoloSpeed * 16 + c.tremoloDepth; }, 0x38},
        {EFFECT_SAMPLE_OFFSET, 0x02, [](const Channel& c) { return c.sampleOffsetMemory; }, 2},
        {EFFECT_PAN_SLIDE, 0x0A, [](const Channel& c) { return c.panSlideMemory; }, 0x0A},
        {EFFECT_MULTI_RETRIG, 0x93, [](const Channel& c) { return c.retrigVolumeMode * 16 + c.retrigInterval; }, 0x93},
        {EFFECT_TREMOR, 0x21, [](const Channel& c) { return c.tremorOnTicks * 16 + c.tremorOffTicks; }, 0x32},
        {EFFECT_EXTRA_FINE_PORTA_UP, 7, [](const Channel& c) { return c.extraFinePortaUpMemory; }, 7},
        {EFFECT_EXTRA_FINE_PORTA_DOWN, 6, [](const Channel& c) { return c.extraFinePortaDownMemory; }, 6},
        {EFFECT_FINE_PORTA_UP, 3, [](const Channel& c) { return c.finePortaUpMemory; }, 3},
        {EFFECT_FINE_PORTA_DOWN, 4, [](const Channel& c) { return c.finePortaDownMemory; }, 4},
        {EFFECT_FINE_VOLUME_UP, 5, [](const Channel& c) { return c.fineVolumeSlideMemory; }, 5},
        {EFFECT_FINE_VOLUME_DOWN, 6, [](const Channel& c) { return c.fineVolumeSlideMemory; }, 6},
    };
    for (const Case& c : cases) {
        SequencerRig rig(1, {4});
        int ins = rig.addInstrument(100000);
        rig.song.defaultSpeed = 1;
        rig.at(0, 0, 0) = cell(C4, static_cast<uint8_t>(ins), {c.effect, c.param});
        rig.at(0, 1, 0) = fx(c.effect, 0);   // value 0: the memory stays
        rig.start();
        rig.tick();
        EXPECT_EQ(c.field(rig.channel(0)), c.expected) << "effect " << int(c.effect) << " " << int(c.param);
        rig.tick();
        EXPECT_EQ(c.field(rig.channel(0)), c.expected) << "effect " << int(c.effect) << " zero";
    }
}

TEST(ProcessRow, GlobalVolumeSlideMemoryIsTheSongs)
{
    SequencerRig rig(2, {4});
    rig.song.defaultSpeed = 1;
    // The slide is set in channel 1 and its zero parameter given in channel 0, yet the memory
    // holds, because it lives in the play state rather than in a channel.
    rig.at(0, 0, 1) = fx(EFFECT_GLOBAL_VOLUME_SLIDE, 0x05);
    rig.at(0, 1, 0) = fx(EFFECT_GLOBAL_VOLUME_SLIDE, 0x00);
    rig.start();
    rig.tick(2);
    EXPECT_EQ(rig.state.globalVolumeSlideMemory, 0x05);
}

TEST(ProcessRow, FinePortamentoAndExtraFinePortamento)
{
    struct Case {
        Effect effect;
        uint8_t param;
        int32_t period;
    };
    // Fine portamento moves the period four units per step and extra fine portamento one unit. For
    // example, up 2 gives 4608 − 8 = 4600 and extra fine down 3 gives 4611, while parameter 0
    // leaves 4608.
    const Case cases[] = {{EFFECT_FINE_PORTA_UP, 2, 4600},       {EFFECT_FINE_PORTA_DOWN, 2, 4616},
                          {EFFECT_EXTRA_FINE_PORTA_UP, 3, 4605}, {EFFECT_EXTRA_FINE_PORTA_DOWN, 3, 4611},
                          {EFFECT_FINE_PORTA_UP, 0, 4608}};
    for (const Case& c : cases) {
        SequencerRig rig(1, {4});
        int ins = rig.addInstrument();
        rig.at(0, 0, 0) = cell(C4, static_cast<uint8_t>(ins), {c.effect, c.param});
        rig.start();
        rig.tick();
        EXPECT_EQ(rig.channel(0).period, c.period) << int(c.effect) << " " << int(c.param);
    }
}

TEST(ProcessRow, EndlessFineSlidesSaturateInsteadOfOverflowing)
{
    struct Case {
        Effect effect;
        int32_t start, expected;
    };
    // Each start sits within one step of ±2^30 (fine F moves 60 units, extra fine F moves 15), so
    // the slides reach the limit and must stop there.
    const int32_t limit = 1 << 30;
    const Case cases[] = {{EFFECT_FINE_PORTA_UP, -limit + 10, -limit}, {EFFECT_FINE_PORTA_DOWN, limit - 10, limit},
                          {EFFECT_EXTRA_FINE_PORTA_UP, -limit + 3, -limit}, {EFFECT_EXTRA_FINE_PORTA_DOWN, limit - 3, limit}};
    for (const Case& c : cases) {
        SequencerRig rig(1, {1});
        rig.song.defaultSpeed = 1;
        rig.at(0, 0, 0) = fx(c.effect, 0xF);
        rig.start();
        rig.channel(0).period = c.start;
        rig.tick(3);
        EXPECT_EQ(rig.channel(0).period, c.expected) << int(c.effect);
    }
}

TEST(ProcessRow, PanAndWaveformEffects)
{
    SequencerRig rig(4, {4});
    rig.at(0, 0, 0) = fx(EFFECT_SET_PAN, 0x3C);
    rig.at(0, 0, 1) = fx(EFFECT_SET_PAN, 0xB0);
    rig.at(0, 0, 2) = fx(EFFECT_VIBRATO_WAVEFORM, 6);
    rig.at(0, 0, 3) = fx(EFFECT_TREMOLO_WAVEFORM, 5);
    rig.start();
    rig.channel(2).waveControl = 0x31;
    rig.channel(3).waveControl = 0x31;
    rig.tick();
    EXPECT_EQ(rig.channel(0).pan, 0x3C);
    EXPECT_TRUE(rig.channel(0).updateFlags & UPDATE_PAN);
    EXPECT_EQ(rig.channel(1).pan, 0xB0);
    EXPECT_TRUE(rig.channel(1).updateFlags & UPDATE_PAN);
    // Both channels started at 0x31. The vibrato waveform replaces only the low nibble (0x36) and
    // the tremolo waveform only the high nibble (0x51).
    EXPECT_EQ(rig.channel(2).waveControl, 0x36);
    EXPECT_EQ(rig.channel(3).waveControl, 0x51);
}

TEST(ProcessRow, FineVolumeSlidesStayWithinRange)
{
    struct Case {
        Effect effect;
        uint8_t param;
        int32_t start, expected;
    };
    // Volume stays within 0 to 64: 60 + 15 stops at 64, 3 − 15 stops at 0, and parameter 0 changes
    // nothing.
    const Case cases[] = {{EFFECT_FINE_VOLUME_UP, 5, 30, 35},  {EFFECT_FINE_VOLUME_UP, 15, 60, 64},
                          {EFFECT_FINE_VOLUME_DOWN, 5, 30, 25}, {EFFECT_FINE_VOLUME_DOWN, 15, 3, 0},
                          {EFFECT_FINE_VOLUME_UP, 0, 30, 30}};
    for (const Case& c : cases) {
        SequencerRig rig(1, {4});
        rig.at(0, 0, 0) = fx(c.effect, c.param);
        rig.start();
        rig.channel(0).volume = c.start;
        rig.tick();
        EXPECT_EQ(rig.channel(0).volume, c.expected) << int(c.effect) << " " << int(c.param);
    }
}

TEST(ProcessRow, SpeedTempoAndVolumesOfTheSong)
{
    struct Case {
        Effect effect;
        uint8_t param;
        int32_t speed, bpm, globalVolume, volume;
    };
    // From the defaults of speed 6, BPM 125 and global volume 64: a global volume of 0x50 is held
    // at 64, while the set-volume effect stores 0xFF as 255.
    const Case cases[] = {
        {EFFECT_SET_SPEED, 0x00, 0, 125, 64, 0},          {EFFECT_SET_SPEED, 0x1F, 31, 125, 64, 0},
        {EFFECT_SET_TEMPO, 0x20, 6, 32, 64, 0},           {EFFECT_SET_TEMPO, 0xFF, 6, 255, 64, 0},
        {EFFECT_SET_GLOBAL_VOLUME, 0x50, 6, 125, 64, 0},  {EFFECT_SET_GLOBAL_VOLUME, 0x20, 6, 125, 32, 0},
        {EFFECT_SET_VOLUME, 0x50, 6, 125, 64, 80},        {EFFECT_SET_VOLUME, 0xFF, 6, 125, 64, 255},
    };
    for (const Case& c : cases) {
        SequencerRig rig(1, {4});
        rig.at(0, 0, 0) = fx(c.effect, c.param);
        rig.start();
        rig.tick();
        EXPECT_EQ(rig.state.speed, c.speed) << int(c.effect) << " " << int(c.param);
        EXPECT_EQ(rig.state.bpm, c.bpm) << int(c.effect) << " " << int(c.param);
        EXPECT_EQ(rig.state.globalVolume, c.globalVolume) << int(c.effect) << " " << int(c.param);
        EXPECT_EQ(rig.channel(0).volume, c.volume) << int(c.effect) << " " << int(c.param);
    }
}

TEST(ProcessRow, TempoChangeSetsTheFramesOfThatVeryTick)
{
    SequencerRig rig(1, {4});
    rig.at(0, 0, 0) = fx(EFFECT_SET_TEMPO, 180);
    rig.start();
    // At 125 BPM a tick is 882 frames, and at 180 BPM it is 613 (612.5 rounded up), in line with
    // 44100 × 5 / (2 × BPM). The new length already applies on the tick that holds the effect.
    EXPECT_EQ(rig.state.samplesPerTick, 882);
    rig.tick();
    EXPECT_EQ(rig.state.samplesPerTick, 613);
}

TEST(ProcessRow, PositionJumpAndPatternBreak)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int, Cell>> row0;   // (channel, cell) of row 0 of order 0
        Position next;
    };
    // Positions are (order, row). A jump past the last of the three orders goes to order 0, and a
    // break goes to the next order at the given row. A jump and a break in one row combine, but a
    // jump in a later channel than the break resets the row to 0.
    const Case cases[] = {
        {"jump", {{0, fx(EFFECT_POSITION_JUMP, 2)}}, {2, 0}},
        {"jump past the end", {{0, fx(EFFECT_POSITION_JUMP, 9)}}, {0, 0}},
        {"break 25", {{0, fx(EFFECT_PATTERN_BREAK, 25)}}, {1, 25}},
        {"break 63", {{0, fx(EFFECT_PATTERN_BREAK, 63)}}, {1, 63}},
        {"jump then break", {{2, fx(EFFECT_POSITION_JUMP, 2)}, {5, fx(EFFECT_PATTERN_BREAK, 12)}}, {2, 12}},
        {"break then jump", {{2, fx(EFFECT_PATTERN_BREAK, 12)}, {5, fx(EFFECT_POSITION_JUMP, 2)}}, {2, 0}},
    };
    for (const Case& c : cases) {
        SequencerRig rig(6, {64, 64, 64});
        rig.song.defaultSpeed = 1;
        for (const auto& [channel, content] : c.row0)
            rig.at(0, 0, channel) = content;
        rig.start();
        // The first two rows played: row 0, and wherever play goes next.
        EXPECT_EQ(rowsPlayed(rig, 2), (std::vector<Position>{{0, 0}, c.next})) << c.what;
    }
}

TEST(ProcessRow, BreakOnTheLastOrderGoesToOrderZero)
{
    SequencerRig rig(1, {4, 4});
    rig.song.defaultSpeed = 1;
    rig.song.restartPosition = 1;
    rig.at(1, 0, 0) = fx(EFFECT_PATTERN_BREAK, 2);
    rig.start();
    std::vector<Position> played = rowsPlayed(rig, 6);
    // Each pattern has four rows, so played[4] is order 1 row 0. Its break goes to order 0 row 2,
    // not to the restart position 1.
    EXPECT_EQ(played[4], Position(1, 0));
    EXPECT_EQ(played[5], Position(0, 2));
}

TEST(ProcessRow, PatternLoopPlaysTheRowsAgain)
{
    SequencerRig rig(2, {20});
    rig.song.defaultSpeed = 1;
    rig.at(0, 8, 1) = fx(EFFECT_PATTERN_LOOP, 0);
    rig.at(0, 15, 1) = fx(EFFECT_PATTERN_LOOP, 2);
    rig.start();
    // The loop starts at row 8 and E62 sits at row 15, so rows 8 to 15 play three times, then rows
    // 16 and 17 follow: 8 + 24 + 2 = 34 rows in all.
    std::vector<Position> played = rowsPlayed(rig, 8 + 8 * 3 + 2);
    std::vector<Position> expected;
    for (int r = 0; r < 8; r++)
        expected.push_back({0, r});
    for (int pass = 0; pass < 3; pass++)
        for (int r = 8; r <= 15; r++)
            expected.push_back({0, r});
    expected.push_back({0, 16});
    expected.push_back({0, 17});
    EXPECT_EQ(played, expected);
    // Once the loop has run out, its count is back at 0.
    EXPECT_EQ(rig.channel(1).patternLoopCount, 0);
}

TEST(ProcessRow, PatternLoopTogetherWithBreak)
{
    // Loop back to row 1 from row 3; the break in the other channel decides by channel order.
    struct Case {
        int loopChannel, breakChannel;
        Position next;
    };
    // A loop in an earlier channel gives the row to the break (order 1, row 5). A loop in a later
    // channel keeps the break's next order but takes row 1.
    const Case cases[] = {{0, 1, {1, 5}}, {1, 0, {1, 1}}};
    for (const Case& c : cases) {
        SequencerRig rig(2, {8, 8});
        rig.song.defaultSpeed = 1;
        rig.at(0, 1, c.loopChannel) = fx(EFFECT_PATTERN_LOOP, 0);
        rig.at(0, 3, c.loopChannel) = fx(EFFECT_PATTERN_LOOP, 1);
        rig.at(0, 3, c.breakChannel) = fx(EFFECT_PATTERN_BREAK, 5);
        rig.start();
        std::vector<Position> played = rowsPlayed(rig, 5);
        EXPECT_EQ(played[3], Position(0, 3));
        EXPECT_EQ(played[4], c.next) << "loop in channel " << c.loopChannel;
    }
}

TEST(ProcessRow, PatternDelayUsesTheSpeedInForceAtThatChannel)
{
    struct Case {
        int speedChannel, delayChannel, ticks;
    };
    // F03 before EE2: 3 + 2 x 3 ticks; EE2 before F03: 3 + 2 x 6 ticks.
    const Case cases[] = {{0, 1, 9}, {1, 0, 15}};
    for (const Case& c : cases) {
        SequencerRig rig(2, {4});
        rig.at(0, 0, c.speedChannel) = fx(EFFECT_SET_SPEED, 3);
        rig.at(0, 0, c.delayChannel) = fx(EFFECT_PATTERN_DELAY, 2);
        rig.start();
        int ticks = 0;
        // Counts ticks until the tick counter wraps back to 0, which is the row's full length with
        // its delay.
        do {
            rig.tick();
            ticks++;
        } while (rig.state.tick != 0);
        EXPECT_EQ(ticks, c.ticks);
    }
}

TEST(ProcessRow, SampleOffset)
{
    SequencerRig rig(1, {8});
    int ins = rig.addInstrument(1000);
    rig.song.defaultSpeed = 1;
    rig.at(0, 0, 0) = cell(C4, static_cast<uint8_t>(ins), {EFFECT_SAMPLE_OFFSET, 3});
    rig.at(0, 1, 0) = cell(C4, 0, {EFFECT_SAMPLE_OFFSET, 4});
    rig.at(0, 2, 0) = cell(C4, 0, {EFFECT_SAMPLE_OFFSET, 0});
    rig.at(0, 3, 0) = fx(EFFECT_SAMPLE_OFFSET, 2);
    rig.start();
    rig.tick();
    EXPECT_TRUE(rig.channel(0).updateFlags & UPDATE_TRIGGER);
    EXPECT_EQ(rig.voice(0)->sample, &rig.sample(ins));
    // Offset 3 starts at 3 × 256 = 768 of the sample's 1000 frames.
    EXPECT_EQ(rig.voice(0)->position, 768);
    // 4 x 256 frames lies beyond the sample: no trigger, the sounding voice restarts at 0.
    rig.tick();
    EXPECT_FALSE(rig.channel(0).updateFlags & UPDATE_TRIGGER);
    EXPECT_TRUE(rig.channel(0).updateFlags & UPDATE_RESTART);
    EXPECT_EQ(rig.channel(0).sampleOffsetMemory, 4);
    // Parameter 0 uses the memory: still beyond the end.
    rig.tick();
    EXPECT_TRUE(rig.channel(0).updateFlags & UPDATE_RESTART);
    // Without a note the offset waits in the voice for its next trigger.
    rig.tick();
    EXPECT_FALSE(rig.channel(0).updateFlags & UPDATE_TRIGGER);
    EXPECT_FALSE(rig.channel(0).updateFlags & UPDATE_RESTART);
    // Offset 2 gives 2 × 256 = 512 frames, kept for the voice's next trigger.
    EXPECT_EQ(rig.voice(0)->startOffset, 512u);
}

TEST(ProcessRow, NoteDelayHoldsTheOldSoundOnTickZero)
{
    SequencerRig rig(1, {4});
    int first = rig.addInstrument(1000, 40, 50);
    int second = rig.addInstrument(1000, 20, 200, 0, 12);
    rig.at(0, 0, 0) = cell(C4, static_cast<uint8_t>(first));
    rig.at(0, 1, 0) = cell(C4 + 2, static_cast<uint8_t>(second), {VOLUME_SET, 8}, {EFFECT_NOTE_DELAY, 3});
    rig.start();
    rig.row();
    rig.tick();
    // Row 1 delays a new note, instrument, volume and pan by 3 ticks. On its tick 0, period,
    // volume and pan stay those of row 0's sound, while note, instrument and real note are already
    // taken.
    const Channel& ch = rig.channel(0);
    EXPECT_EQ(ch.period, 4608);
    EXPECT_EQ(ch.volume, 40);
    EXPECT_EQ(ch.pan, 50);
    EXPECT_EQ(ch.note, 50);
    EXPECT_EQ(ch.instrumentIndex, 1);
    EXPECT_EQ(ch.realNote, 62);
    // C4+2 is note 50, and the second instrument's relative note of 12 makes realNote 62.
    EXPECT_EQ(ch.notePeriod, 7680 - 62 * 64);
    EXPECT_EQ(ch.updateFlags & (UPDATE_VOLUME | UPDATE_PAN | UPDATE_TRIGGER), 0);
}

TEST(ProcessRow, TremoloOffsetStaysInTheVolumeWhenTremoloEnds)
{
    struct Case {
        Effect effect;
        int32_t volume;
    };
    // Once tremolo is left behind, its offset of −20 joins the volume (50 becomes 30), while
    // tremolo again keeps 50; the offset is cleared either way.
    const Case cases[] = {{EFFECT_NONE, 30}, {EFFECT_TREMOLO, 50}, {EFFECT_VOLUME_SLIDE, 30}};
    for (const Case& c : cases) {
        SequencerRig rig(1, {4});
        rig.at(0, 0, 0) = fx(c.effect, 0);
        rig.start();
        rig.channel(0).volume = 50;
        rig.channel(0).lastEffect = EFFECT_TREMOLO;
        rig.channel(0).volumeDelta = -20;
        rig.tick();
        EXPECT_EQ(rig.channel(0).volume, c.volume) << int(c.effect);
        EXPECT_EQ(rig.channel(0).volumeDelta, 0);
        EXPECT_EQ(rig.channel(0).lastEffect, c.effect);
    }
}

TEST(ProcessRow, SetFinetuneChangesTheSampleForLaterNotesInThePlayStateOnly)
{
    SequencerRig rig(2, {4});
    int ins = rig.addInstrument();
    rig.song.defaultSpeed = 1;
    rig.at(0, 0, 0) = cell(C4, static_cast<uint8_t>(ins), {EFFECT_SET_FINETUNE, 7});
    rig.at(0, 1, 1) = cell(C4, static_cast<uint8_t>(ins));
    rig.start();
    rig.tick();
    EXPECT_EQ(rig.channel(0).notePeriod, 4608);   // computed before the change
    // The new finetune is kept per sample id in the play state.
    EXPECT_EQ(rig.state.finetunes[rig.sample(ins).id], 7);
    EXPECT_EQ(rig.sample(ins).finetune, 0);   // the loaded song never changes
    rig.tick();
    // Channel 1's later note uses it: 7 / 2 = 3 comes off 4608.
    EXPECT_EQ(rig.channel(1).notePeriod, 4608 - 3);
}

TEST(ProcessRow, SetEnvelopePosition)
{
    struct Case {
        const char* what;
        uint8_t flags, param;
        int32_t point, tick, step, frac, value, stopped;
    };
    // The points (0, 64) and (10, 0) fall 6.4 per envelope tick, held in 16.16 fixed point.
    const int32_t step = static_cast<int32_t>(-6.4 * 65536);
    // Row 0 strikes the note (6 envelope ticks), row 1's tick 0 steps once more, then moves it.
    const Case cases[] = {
        {"inside", ENVELOPE_ON, 6, 1, 6, step, 64 * 65536 + 6 * step, 25, 0},
        {"on the last point", ENVELOPE_ON, 10, 1, 10, step, 64 * 65536 + 10 * step, 0, 0},
        {"beyond: holds the last point", ENVELOPE_ON, 0x20, 1, 7, step, 64 * 65536 + 6 * step, 0, 1},
        {"no envelope", 0, 6, 0, 0, 0, 0, 64, 0},
    };
    // A position beyond the last point holds there and stops the envelope. With no envelope, the
    // value stays the plain 64 and nothing moves.
    for (const Case& c : cases) {
        SequencerRig rig(1, {4});
        int ins = rig.addInstrument();
        Instrument& instrument = rig.instrument(ins);
        instrument.volumeEnvelope.flags = c.flags;
        instrument.volumeEnvelope.pointCount = 2;
        instrument.volumeEnvelope.points[0] = {0, 64};
        instrument.volumeEnvelope.points[1] = {10, 0};
        rig.at(0, 0, 0) = cell(C4, static_cast<uint8_t>(ins));
        rig.at(0, 1, 0) = fx(EFFECT_ENVELOPE_POSITION, c.param);
        rig.start();
        rig.row();
        rig.tick();
        const Channel& ch = rig.channel(0);
        EXPECT_EQ(ch.volEnv.point, c.point) << c.what;
        EXPECT_EQ(ch.volEnv.tick, c.tick) << c.what;
        EXPECT_EQ(ch.volEnv.step, c.step) << c.what;
        EXPECT_EQ(ch.volEnv.frac, c.frac) << c.what;
        EXPECT_EQ(ch.volEnv.value, c.value) << c.what;
        EXPECT_EQ(ch.volEnv.stopped, c.stopped) << c.what;
    }
}

TEST(ProcessRow, SetEnvelopePositionReadsOnlyStoredPoints)
{
    SequencerRig rig(1, {4});
    int ins = rig.addInstrument();
    Instrument& instrument = rig.instrument(ins);
    instrument.volumeEnvelope.flags = ENVELOPE_ON;
    instrument.volumeEnvelope.pointCount = 255;   // malformed: far more than are stored
    for (int i = 0; i < ENVELOPE_MAX_POINTS; i++)
        instrument.volumeEnvelope.points[i] = {static_cast<uint16_t>(i), static_cast<uint16_t>(i)};
    rig.at(0, 0, 0) = cell(C4, static_cast<uint8_t>(ins), {EFFECT_ENVELOPE_POSITION, 0xFF});
    rig.start();
    rig.tick();
    // Position 0xFF clamps to the last stored point, whose value equals its index because the
    // points were set to (i, i).
    EXPECT_EQ(rig.channel(0).volEnv.point, ENVELOPE_MAX_POINTS - 1);
    EXPECT_EQ(rig.channel(0).volEnv.value, ENVELOPE_MAX_POINTS - 1);
    EXPECT_EQ(rig.channel(0).volEnv.stopped, 1);
}

TEST(ProcessRow, NotesBeyondTheKeymapPlayTheDummySample)
{
    for (bool linear : {true, false}) {
        // Notes 97 and above lie beyond the keymap on both scales, and an arpeggio runs through
        // all six ticks of the row.
        for (uint8_t note : {97, 120, 254}) {
            SequencerRig rig(1, {4}, linear);
            int ins = rig.addInstrument();
            rig.at(0, 0, 0) = cell(note, static_cast<uint8_t>(ins), {EFFECT_ARPEGGIO, 0x47});
            rig.start();
            rig.tick(6);
            EXPECT_EQ(rig.channel(0).note, note - 1);
            EXPECT_EQ(rig.channel(0).realNote, note - 1);
            EXPECT_EQ(rig.channel(0).volume, 0);   // the dummy sample's default volume
            EXPECT_EQ(rig.voice(0)->sample, &dummySample);
        }
    }
}

TEST(ProcessRow, MissingInstrumentUsesTheDummyRecords)
{
    SequencerRig rig(1, {4});
    rig.addInstrument();
    // Instrument 9 where only one exists: its index is still kept (8, 0-based), while the sound
    // comes from the dummy records.
    rig.at(0, 0, 0) = cell(C4, 9);
    rig.start();
    rig.tick();
    EXPECT_EQ(rig.channel(0).instrumentIndex, 8);
    EXPECT_EQ(rig.channel(0).volume, 0);
    EXPECT_EQ(rig.channel(0).fadeoutVolume, 65536);
    EXPECT_EQ(rig.voice(0)->sample, &dummySample);
}

// A note cut silences the channel on its row, or by the FT2 set on a note delay's tick; the note,
// its key-on and its pitch stay, so a later volume brings it back.
TEST(ProcessRow, NoteCutSilencesTheNoteWhereItPlays)
{
    struct Case {
        int32_t set;
        Cell row1;
        std::vector<int> volumes;
    };
    // Volumes are checked per tick of row 1 at speed 6. The cut silences tick 0, except for a note
    // delay of 2 under FT2, where it waits for tick 2.
    const Case cases[] = {
        {BEHAVIOUR_EXACT, cell(NOTE_CUT), {0, 0, 0, 0, 0, 0}},
        {BEHAVIOUR_FT2, cell(NOTE_CUT), {0, 0, 0, 0, 0, 0}},
        {BEHAVIOUR_FT2, cell(NOTE_CUT, 0, {EFFECT_NOTE_DELAY, 2}), {40, 40, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SequencerRig rig(1, {4});
        int ins = rig.addInstrument(100000, 40);
        rig.at(0, 0, 0) = cell(C4, static_cast<uint8_t>(ins));
        rig.at(0, 1, 0) = c.row1;
        rig.at(0, 2, 0) = vol(VOLUME_SET, 20);
        rig.start(c.set);
        rig.row();
        std::vector<int> volumes;
        do {
            rig.tick();
            volumes.push_back(rig.channel(0).volume);
            EXPECT_FALSE(rig.channel(0).updateFlags & UPDATE_TRIGGER) << "set " << c.set;
        } while (rig.state.tick != 0);
        EXPECT_EQ(volumes, c.volumes) << "set " << c.set;
        // Key-on and pitch stay, so row 2's volume of 20 alone brings the note back.
        EXPECT_EQ(rig.channel(0).keyOff, 0);
        EXPECT_EQ(rig.channel(0).period, 4608);
        rig.tick();
        EXPECT_EQ(rig.channel(0).volume, 20);
    }
}

}  // namespace
