// The FT2 behaviour set against the exact one: for each group of flags, one tiny song whose second
// row shows the difference tick by tick, played by both sets.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "quillmere/quillmere.h"

#include "player/behaviour.h"
#include "player/tempo.h"
#include "player/voice_update.h"
#include "support/sequencer_rig.h"
#include "support/xm_builder.h"

namespace {

constexpr uint8_t C4 = 49;
constexpr const char* FT2 = "FastTracker v2.00";

// Row 0 strikes C-4 with an instrument of volume 64 without envelopes; row 1 holds `row1` in
// channel 0. Returns `field` after each tick of row 1 (speed 6), played by `set`.
std::vector<int> secondRow(const Cell& row1, int32_t set, const std::function<int(SequencerRig&)>& field)
{
    SequencerRig rig(2, {4});
    const int ins = rig.addInstrument(100000, 64);
    rig.at(0, 0, 0) = cell(C4, static_cast<uint8_t>(ins));
    rig.at(0, 1, 0) = row1;
    rig.start(set);
    rig.row();
    std::vector<int> values;
    do {
        rig.tick();
        values.push_back(field(rig));
    } while (rig.state.tick != 0);
    return values;
}

int triggered(SequencerRig& rig) { return (rig.channel(0).updateFlags & UPDATE_TRIGGER) ? 1 : 0; }
int keyOff(SequencerRig& rig) { return rig.channel(0).keyOff; }
int volume(SequencerRig& rig) { return rig.channel(0).volume; }
int volumeDelta(SequencerRig& rig) { return rig.channel(0).volumeDelta; }
int voiceVolume(SequencerRig& rig) { return rig.voice(0)->actualVolume; }
int periodDelta(SequencerRig& rig) { return rig.channel(0).periodDelta; }
int heardVolume(SequencerRig& rig) { return rig.channel(0).volume + rig.channel(0).volumeDelta; }

// Channel 0 plays `rows` (row 0 first) with an instrument of `volume` (no envelopes); returns
// `field` after each tick of the rows from `from` on (speed 6), played by `set`.
std::vector<int> rowTicks(const std::vector<Cell>& rows, int from, int32_t set,
                          const std::function<int(SequencerRig&)>& field, uint8_t volume = 64)
{
    SequencerRig rig(2, {static_cast<int32_t>(rows.size()) + 1});
    rig.addInstrument(100000, volume);
    for (size_t r = 0; r < rows.size(); r++)
        rig.at(0, static_cast<int>(r), 0) = rows[r];
    rig.start(set);
    for (int r = 0; r < from; r++)
        rig.row();
    std::vector<int> values;
    for (size_t r = static_cast<size_t>(from); r < rows.size(); r++) {
        do {
            rig.tick();
            values.push_back(field(rig));
        } while (rig.state.tick != 0);
    }
    return values;
}

struct Difference {
    const char* name;
    Cell row1;
    std::function<int(SequencerRig&)> field;
    std::vector<int> exact, ft2;
};

TEST(BehaviourSets, EachFlagGroupChangesTheTicksItShould)
{
    const Difference cases[] = {
        // keyOffFt2: a note-off without a volume envelope is a volume of 0, which the volume
        // column beside it sets back; the exact set cuts the envelope value for good.
        {"note-off beside a volume", cell(NOTE_KEY_OFF, 0, {VOLUME_SET, 64}), voiceVolume,
         {0, 0, 0, 0, 0, 0}, {128, 128, 128, 128, 128, 128}},
        // keyOffFt2: Kxx keys off on tick xx.
        {"K03", fx(EFFECT_KEY_OFF, 3), keyOff, {1, 1, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 1}},
        // noteDelayFt2: ED0 is no delay; EDx with x > 0 delays alike.
        {"ED0", cell(C4, 1, {EFFECT_NOTE_DELAY, 0}), triggered, {0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}},
        {"ED2", cell(C4, 1, {EFFECT_NOTE_DELAY, 2}), triggered, {0, 0, 1, 0, 0, 0}, {0, 0, 1, 0, 0, 0}},
        // multiRetrigFt2: Rxy counts ticks from tick 0 on, not the tick number.
        {"R02", fx(EFFECT_MULTI_RETRIG, 0x02), triggered, {0, 0, 1, 0, 1, 0}, {0, 1, 0, 1, 0, 1}},
        // tremorFt2: nothing on tick 0, then a first T00 sounds one tick and mutes the next.
        {"T00", fx(EFFECT_TREMOR, 0x00), volumeDelta, {-64, -64, -64, -64, -64, -64}, {0, 0, -64, 0, -64, 0}},
        // volumeColumnSlidesFt2: a volume-column slide waits for the ticks after the first.
        {"volume column -2", vol(VOLUME_SLIDE_DOWN, 2), volume, {62, 60, 58, 56, 54, 52}, {64, 62, 60, 58, 56, 54}},
        // vibratoFt2: B8 beside 41F: the position moves twice a tick at the effect's depth F (the
        // exact set's column sets depth 8 again on every tick).
        {"B8 beside 41F", cell(NOTE_NONE, 0, {VOLUME_VIBRATO, 8}, {EFFECT_VIBRATO, 0x1F}), periodDelta,
         {0, -4, -16, -28, -40, -48}, {0, -8, -32, -56, -72, -92}},
    };
    for (const Difference& c : cases) {
        EXPECT_EQ(secondRow(c.row1, BEHAVIOUR_EXACT, c.field), c.exact) << c.name << ", exact set";
        EXPECT_EQ(secondRow(c.row1, BEHAVIOUR_FT2, c.field), c.ft2) << c.name << ", FT2 set";
    }
}

// ft2PanLaw: the voice's left and right volumes of a full-volume note (128) by pan, after the
// linear law of the exact set and the square-root law of FT2's.
TEST(BehaviourSets, Ft2PanLawIsTheSquareRootLaw)
{
    const struct {
        uint8_t pan;
        int exactLeft, exactRight, ft2Left, ft2Right;
    } cases[] = {
        {0, 128, 0, 128, 0},
        {128, 63, 64, 90, 90},
        {255, 0, 128, 8, 127},
    };
    for (const auto& c : cases) {
        for (int32_t set : {BEHAVIOUR_EXACT, BEHAVIOUR_FT2}) {
            const Cell pan = fx(EFFECT_SET_PAN, c.pan);
            const int left = secondRow(pan, set, [](SequencerRig& rig) { return rig.voice(0)->leftVolume; })[0];
            const int right = secondRow(pan, set, [](SequencerRig& rig) { return rig.voice(0)->rightVolume; })[0];
            EXPECT_EQ(left, set == BEHAVIOUR_FT2 ? c.ft2Left : c.exactLeft) << "pan " << int(c.pan) << ", set " << set;
            EXPECT_EQ(right, set == BEHAVIOUR_FT2 ? c.ft2Right : c.exactRight) << "pan " << int(c.pan) << ", set " << set;
        }
    }
}

// tickFramesRoundDown: the frames of a tick after Fxx sets the tempo, rounded to nearest by the
// exact set and down by FT2's (2force.xm plays at 140, heroes02.xm at 149); whole tempos agree.
TEST(BehaviourSets, Ft2TickFramesRoundDown)
{
    const struct {
        uint8_t tempo;
        int exact, ft2;
    } cases[] = {{140, 788, 787}, {149, 740, 739}, {133, 829, 828}, {125, 882, 882}, {32, 3445, 3445}};
    const auto frames = [](SequencerRig& rig) { return rig.state.samplesPerTick; };
    for (const auto& c : cases) {
        const Cell tempo = fx(EFFECT_SET_TEMPO, c.tempo);
        EXPECT_EQ(secondRow(tempo, BEHAVIOUR_EXACT, frames)[0], c.exact) << "tempo " << int(c.tempo);
        EXPECT_EQ(secondRow(tempo, BEHAVIOUR_FT2, frames)[0], c.ft2) << "tempo " << int(c.tempo);
    }
    // The set a play state starts on gives the frames of its first tick, at the song's own tempo.
    for (int32_t set : {BEHAVIOUR_EXACT, BEHAVIOUR_FT2}) {
        SequencerRig rig(2, {4});
        rig.song.defaultBpm = 140;
        rig.start(set);
        EXPECT_EQ(rig.state.samplesPerTick, set == BEHAVIOUR_FT2 ? 787 : 788) << "set " << set;
    }
}

// A set is found by its number only where one has it; behaviourFor, for numbers checked already,
// falls back to the exact set.
TEST(BehaviourSets, OnlyTheNumbersOfSetsNameASet)
{
    const struct {
        int32_t set;
        bool exists, ft2;
    } cases[] = {{BEHAVIOUR_EXACT, true, false}, {BEHAVIOUR_FT2, true, true}, {BEHAVIOUR_SET_COUNT, false, false},
                 {-1, false, false}, {99, false, false}};
    for (const auto& c : cases) {
        Behaviour found = behaviourFt2();
        found.keyOffFt2 = false;   // a mark: untouched when no set has the number
        EXPECT_EQ(behaviourForSet(c.set, &found), c.exists) << "set " << c.set;
        EXPECT_EQ(found.keyOffFt2, c.ft2) << "set " << c.set;
        EXPECT_EQ(found.periodWrapFt2, c.exists ? c.ft2 : true) << "set " << c.set;
        EXPECT_EQ(behaviourFor(c.set).keyOffFt2, c.ft2) << "set " << c.set;
    }
    EXPECT_FALSE(behaviourForSet(BEHAVIOUR_EXACT, nullptr));
}

// loopRowCarriesOver and rowPastEndPlaysEmpty: where the next pattern starts after a pattern loop,
// by the two sets (PatLoop-Various and PatLoop-Overflow in miniature).
TEST(BehaviourSets, Ft2PatternLoopRowCarriesIntoTheNextPattern)
{
    using Rows = std::vector<Position>;
    const struct {
        const char* name;
        int breakRow;   // row of pattern 0 holding D00 after the loop, -1 for none
        int32_t nextRows;
        Rows exact, ft2;
    } cases[] = {
        // The loop on rows 1-2 ends; pattern 0 runs out and the FT2 set enters pattern 1 on row 1.
        {"carried", -1, 4,
         {{0, 0}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}},
         {{0, 0}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 3}, {1, 1}, {1, 2}}},
        // A break after the loop takes the carried row away.
        {"break", 3, 4,
         {{0, 0}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}},
         {{0, 0}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}}},
        // Pattern 1 has no row 1: the FT2 set plays it empty and goes on to pattern 2.
        {"past the end", -1, 1,
         {{0, 0}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {2, 0}},
         {{0, 0}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 3}, {1, 1}, {2, 0}}},
    };
    for (const auto& c : cases) {
        for (int32_t set : {BEHAVIOUR_EXACT, BEHAVIOUR_FT2}) {
            SequencerRig rig(2, {4, c.nextRows, 4});
            rig.at(0, 1, 1) = fx(EFFECT_PATTERN_LOOP, 0);
            rig.at(0, 2, 1) = fx(EFFECT_PATTERN_LOOP, 1);
            if (c.breakRow >= 0)
                rig.at(0, c.breakRow, 0) = fx(EFFECT_PATTERN_BREAK, 0);
            rig.start(set);
            EXPECT_EQ(rowsPlayed(rig, 8 * 6), set == BEHAVIOUR_FT2 ? c.ft2 : c.exact) << c.name << ", set " << set;
        }
    }
}

// The frequency in Hz a voice plays at, from its step (whole and 32-bit fraction of frames per
// output frame): the fraction was rounded down from remainder * 2^32 / rate, so rounding it back up
// gives the remainder again.
int64_t voiceHz(const Voice* v)
{
    const uint64_t rate = static_cast<uint64_t>(mixRate);
    return static_cast<int64_t>(uint64_t(v->stepWhole) * rate + ((uint64_t{v->stepFrac} * rate + 0xFFFFFFFFu) >> 32));
}

// periodWrapFt2: a slide from `from` by row 1's effect, the period after it and the frequency the
// voice plays (linear table). The exact set slides without a bound but its 1xx floor of 56 and
// floors the frequency at 100 Hz; FT2's period is a signed 16-bit register whose frequency table
// is read upside down (X = (9216 - period) & 0xFFFF, 8363 * 256 * 2^(X mod 768 / 768) Hz >>
// ((14 - X / 768) & 31)).
TEST(BehaviourSets, Ft2PeriodSlidesWrapAndTheFrequencyShiftWraps)
{
    const struct {
        const char* name;
        int32_t from;
        Cell row1;
        int32_t exactPeriod, ft2Period;
        int64_t exactHz, ft2Hz;
    } cases[] = {
        // 32020 reads as 32000..32767: FT2 stops at 31999, far below hearing (shift 23).
        {"2FF to 32020", 31000, fx(EFFECT_PORTA_DOWN, 0xFF), 32020, 31999, 100, 0},
        // 33020 reads negative: no stop (X = 41732, shift (14 - 54) & 31 = 24: silent as well).
        {"2FF to 33020", 32000, fx(EFFECT_PORTA_DOWN, 0xFF), 33020, 33020, 100, 0},
        // 66020 wraps to 484: the ordinary 8363 * 2^((4608 - 484) / 768).
        {"2FF past 65535", 65000, fx(EFFECT_PORTA_DOWN, 0xFF), 66020, 484, 100, 345804},
        // Past 9216 the count is (14 - 85) & 31 = 25: silence, where the exact set gives 126 Hz.
        {"E2F past 9216", 9200, fx(EFFECT_FINE_PORTA_DOWN, 0xF), 9260, 9260, 126, 0},
        // Past 14080 the count comes round to 0: table entry 763, some 4.26 MHz.
        {"X2F past 14080", 14070, fx(EFFECT_EXTRA_FINE_PORTA_DOWN, 0xF), 14085, 14085, 100, 4262578},
        // A slide up stops at 1 (the exact set's 1xx at 56; its X1x has no floor).
        {"1FF below 1", 500, fx(EFFECT_PORTA_UP, 0xFF), 56, 1, 508853, 534749},
        {"X1F below 1", 10, fx(EFFECT_EXTRA_FINE_PORTA_UP, 0xF), -5, 1, 537653, 534749},
        // From a wrapped period, which reads negative: straight to 1.
        {"1FF from 40000", 40000, fx(EFFECT_PORTA_UP, 0xFF), 38980, 1, 100, 534749},
        // ... or, where the difference reads 32000..32767, to 31999.
        {"E1F from 32800", 32800, fx(EFFECT_FINE_PORTA_UP, 0xF), 32740, 31999, 100, 0},
    };
    for (const auto& c : cases) {
        for (int32_t set : {BEHAVIOUR_EXACT, BEHAVIOUR_FT2}) {
            SequencerRig rig(2, {4});
            const int ins = rig.addInstrument(100000, 64);
            rig.at(0, 0, 0) = cell(C4, static_cast<uint8_t>(ins));
            rig.at(0, 1, 0) = c.row1;
            rig.start(set);
            rig.row();
            rig.channel(0).period = c.from;
            rig.tick(2);
            const bool ft2 = set == BEHAVIOUR_FT2;
            EXPECT_EQ(rig.channel(0).period, ft2 ? c.ft2Period : c.exactPeriod) << c.name << ", set " << set;
            ASSERT_NE(rig.voice(0), nullptr);
            EXPECT_EQ(voiceHz(rig.voice(0)), ft2 ? c.ft2Hz : c.exactHz) << c.name << ", set " << set;
        }
    }
}

// periodWrapFt2: the frequency at the edges of FT2's shift, every 768 periods an octave. Entry r of
// the table is 8363 * 2^((6144 + r) / 768) rounded: entry 0 is 2140928 Hz, entry 767 4277994 Hz.
TEST(BehaviourSets, Ft2LinearFrequencyAtTheShiftEdges)
{
    const struct {
        int64_t period, hz;
    } cases[] = {
        {4608, 8363},        // C-4: entry 0 >> 8
        {0, 535232},         // entry 0 >> 2
        {9216, 131},         // the last ordinary period, 8363 / 64 rounded
        {9217, 0},           // X = 65535: entry 255 >> 25
        {14080, 0},          // X = 60672: entry 0 >> 31
        {14081, 4277994},    // X = 60671: entry 767 >> 0
        {38657, 4277994},    // 24576 periods on, the same
        {63233, 4277994},
        {65535, 535715},     // X = 9217: entry 1 >> 2
        {-2303, 4277994},    // X = 11519: the highest ordinary period, entry 767 >> 0
        {-2304, 0},          // X = 11520: entry 0 >> 31, where the exact set gives 4281857
    };
    for (const auto& c : cases)
        EXPECT_EQ(linearFrequencyFt2(c.period), c.hz) << "period " << c.period;
}

// jumpPastEndRestarts: a break on the last order and a jump past it go on at the restart position
// for the FT2 set, at order 0 for the exact set.
TEST(BehaviourSets, Ft2JumpsPastTheLastOrderGoToTheRestartPosition)
{
    using Rows = std::vector<Position>;
    const struct {
        const char* name;
        Cell flow;   // in order 1, row 1
        Rows exact, ft2;
    } cases[] = {
        {"D00", fx(EFFECT_PATTERN_BREAK, 0), {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 0}}, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 0}}},
        {"B07", fx(EFFECT_POSITION_JUMP, 7), {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 0}}, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 0}}},
    };
    for (const auto& c : cases) {
        for (int32_t set : {BEHAVIOUR_EXACT, BEHAVIOUR_FT2}) {
            SequencerRig rig(1, {2, 4});
            rig.song.restartPosition = 1;
            rig.at(1, 1, 0) = c.flow;
            rig.start(set);
            EXPECT_EQ(rowsPlayed(rig, 5 * 6), set == BEHAVIOUR_FT2 ? c.ft2 : c.exact) << c.name << ", set " << set;
        }
    }
}

// noteRangeDrop: a note that the sample's relative note takes outside 0..118 is dropped by the FT2
// set (the channel keeps its note and strikes nothing), played by the exact set (NoteLimit, lowest).
TEST(BehaviourSets, Ft2DropsNotesTransposedOutOfRange)
{
    const struct {
        const char* name;
        int8_t relativeNote;
        uint8_t note;   // cell note of row 1
        bool ft2Strikes;
    } cases[] = {
        {"C-0 an octave down", -12, 1, false},
        {"B-0 an octave down", -12, 12, false},
        {"C-1 an octave down", -12, 13, true},
        {"B-7 two octaves up", 24, 96, false},
        {"A#7 two octaves up", 23, 96, true},
    };
    for (const auto& c : cases) {
        for (int32_t set : {BEHAVIOUR_EXACT, BEHAVIOUR_FT2}) {
            SequencerRig rig(2, {4});
            const int ins = rig.addInstrument(100000, 64, 128, 0, c.relativeNote);
            rig.at(0, 0, 0) = cell(C4, static_cast<uint8_t>(ins));
            rig.at(0, 1, 0) = cell(c.note, static_cast<uint8_t>(ins));
            rig.start(set);
            rig.row();
            rig.tick();
            const bool strikes = set == BEHAVIOUR_EXACT || c.ft2Strikes;
            EXPECT_EQ(rig.channel(0).note, strikes ? c.note - 1 : C4 - 1) << c.name << ", set " << set;
            EXPECT_EQ((rig.channel(0).updateFlags & UPDATE_TRIGGER) != 0, strikes) << c.name << ", set " << set;
        }
    }
}

// The period a channel's voice plays on its song's scale: a linear period sounds as period -
// periodDelta, an Amiga one as period + periodDelta.
int heard(SequencerRig& rig)
{
    const Channel& ch = rig.channel(0);
    return rig.song.linearPeriods ? ch.period - ch.periodDelta : ch.period + ch.periodDelta;
}

// Names the rig's song as written by Fasttracker 2 (finetuneSixteenths depends on it).
void writtenByFt2(SequencerRig& rig, const char* tracker = "FastTracker v2.00")
{
    std::snprintf(rig.song.tracker, sizeof rig.song.tracker, "%s", tracker);
}

// finetuneFt2 and finetuneSixteenths: the finetune a note plays with, in 16ths of a semitone (4
// linear periods each) in a song FT2 wrote: each struck note takes its sample's; E5x tunes the note
// beside it, to (x - 8) / 8 semitone, and nothing else. The exact set keeps the finetune to 128ths
// and lets E5x retune the sample for every later note, to x / 128 semitone. C-4 without finetune
// is linear period 4608.
TEST(BehaviourSets, Ft2FinetuneBelongsToTheNoteBesideIt)
{
    const struct {
        const char* name;
        const char* tracker;
        int8_t sampleFinetune;
        Cell row1;                  // channel 0, beside the sample's C-4 of row 0
        int exact, ft2;             // the period channel 0 plays on row 1
        int exactLater, ft2Later;   // a plain C-4 of the sample on channel 1, row 2
    } cases[] = {
        {"-28 to 16ths", FT2, -28, Cell{}, 4622, 4624, 4622, 4624},
        {"-1 to 16ths", FT2, -1, Cell{}, 4608, 4612, 4608, 4612},
        {"+7 to 16ths", FT2, 7, Cell{}, 4605, 4608, 4605, 4608},
        // Another tracker's file keeps its 128ths; E5x is the FT2 set's all the same.
        {"-28 by OpenMPT", "OpenMPT 1.22.07.19", -28, Cell{}, 4622, 4622, 4622, 4622},
        {"E5F by OpenMPT", "OpenMPT 1.22.07.19", -28, cell(C4, 0, {EFFECT_SET_FINETUNE, 0xF}), 4622, 4552, 4601, 4622},
        {"E50 beside a note", FT2, -32, cell(C4, 0, {EFFECT_SET_FINETUNE, 0x0}), 4624, 4672, 4608, 4624},
        {"E58 beside a note", FT2, -32, cell(C4, 0, {EFFECT_SET_FINETUNE, 0x8}), 4624, 4608, 4604, 4624},
        {"E5F beside a note", FT2, -32, cell(C4, 0, {EFFECT_SET_FINETUNE, 0xF}), 4624, 4552, 4601, 4624},
        {"E5F alone", FT2, -32, fx(EFFECT_SET_FINETUNE, 0xF), 4624, 4624, 4601, 4624},
    };
    for (const auto& c : cases) {
        for (int32_t set : {BEHAVIOUR_EXACT, BEHAVIOUR_FT2}) {
            SequencerRig rig(2, {4});
            writtenByFt2(rig, c.tracker);
            const int ins = rig.addInstrument(100000, 64, 128, c.sampleFinetune);
            rig.at(0, 0, 0) = cell(C4, static_cast<uint8_t>(ins));
            rig.at(0, 1, 0) = c.row1;
            rig.at(0, 2, 1) = cell(C4, static_cast<uint8_t>(ins));
            rig.start(set);
            rig.row();
            rig.tick();
            const bool ft2 = set == BEHAVIOUR_FT2;
            EXPECT_EQ(heard(rig), ft2 ? c.ft2 : c.exact) << c.name << ", set " << set;
            rig.row();
            rig.tick();
            EXPECT_EQ(rig.channel(1).period, ft2 ? c.ft2Later : c.exactLater) << c.name << ", set " << set;
        }
    }
    // A tone portamento aims with the channel's finetune: after E5F a 3xx towards C-4 (no instrument)
    // targets C-4 at +7/8 semitone, not the sample's.
    SequencerRig rig(1, {4});
    const int ins = rig.addInstrument(100000, 64, 128, -32);
    rig.at(0, 0, 0) = cell(C4, static_cast<uint8_t>(ins), {EFFECT_SET_FINETUNE, 0xF});
    rig.at(0, 1, 0) = cell(C4, 0, {EFFECT_TONE_PORTA, 0x10});
    rig.start(BEHAVIOUR_FT2);
    rig.row();
    rig.tick();
    EXPECT_EQ(rig.channel(0).portaTarget, 4552);
}

// semitoneGridFt2 and arpeggioFt2: an arpeggio step is added to the channel's period rounded to the
// nearest semitone of the note's finetune grid (64 linear periods apart; a period half-way goes to
// the lower note), and stops at note 96 without finetune (linear period 1536). Row 1 plays 044 on
// C-4 after the period was moved by `moved`; the heard periods of ticks 1..5 (the phase counts from
// the row's end: 4, 4, 0, 4, 4 semitones at speed 6). The exact set adds 4 semitones (256) to the
// moved period as it is.
TEST(BehaviourSets, Ft2ArpeggioStepsFromTheNearestSemitone)
{
    const struct {
        const char* name;
        uint8_t note;
        int8_t finetune;
        int moved;         // added to the period after row 0 (positive: lower)
        uint8_t arpeggio;
        std::vector<int> exact, ft2;
    } cases[] = {
        {"on the note", C4, 0, 0, 0x44, {4352, 4352, 4608, 4352, 4352}, {4352, 4352, 4608, 4352, 4352}},
        {"31 up rounds back", C4, 0, -31, 0x44, {4321, 4321, 4577, 4321, 4321}, {4352, 4352, 4577, 4352, 4352}},
        {"half-way up stays", C4, 0, -32, 0x44, {4320, 4320, 4576, 4320, 4320}, {4352, 4352, 4576, 4352, 4352}},
        {"33 up goes on", C4, 0, -33, 0x44, {4319, 4319, 4575, 4319, 4319}, {4288, 4288, 4575, 4288, 4288}},
        {"half-way down goes down", C4, 0, 32, 0x44, {4384, 4384, 4640, 4384, 4384}, {4416, 4416, 4640, 4416, 4416}},
        {"31 down rounds back", C4, 0, 31, 0x44, {4383, 4383, 4639, 4383, 4383}, {4352, 4352, 4639, 4352, 4352}},
        // The grid moves with the finetune: +64/128 is half a semitone, 32 periods.
        {"finetune 64, 20 up", C4, 64, -20, 0x44, {4300, 4300, 4556, 4300, 4300}, {4320, 4320, 4556, 4320, 4320}},
        // Note 95 (B-7) + 2 and + 1: clamped at 1536 and reached exactly.
        {"clamp", 96, 0, 0, 0x21, {1472, 1536, 1600, 1472, 1536}, {1536, 1536, 1600, 1536, 1536}},
        // A-7 + 2 at +127/128 (15 16ths, 60 periods): 1540, above the clamp.
        {"near the clamp", 94, 127, 0, 0x22, {1537, 1537, 1665, 1537, 1537}, {1540, 1540, 1668, 1540, 1540}},
    };
    for (const auto& c : cases) {
        for (int32_t set : {BEHAVIOUR_EXACT, BEHAVIOUR_FT2}) {
            SequencerRig rig(1, {4});
            writtenByFt2(rig);
            const int ins = rig.addInstrument(100000, 64, 128, c.finetune);
            rig.at(0, 0, 0) = cell(c.note, static_cast<uint8_t>(ins));
            rig.at(0, 1, 0) = fx(EFFECT_ARPEGGIO, c.arpeggio);
            rig.start(set);
            rig.row();
            rig.channel(0).period += c.moved;
            rig.tick();   // row 1, tick 0: no arpeggio
            std::vector<int> periods;
            for (int t = 1; t < 6; t++) {
                rig.tick();
                periods.push_back(heard(rig));
            }
            EXPECT_EQ(periods, set == BEHAVIOUR_FT2 ? c.ft2 : c.exact) << c.name << ", set " << set;
        }
    }
}

// semitoneGridFt2 on an Amiga-table song: the same rule on the Amiga periods (C-4 1712, C#4 1616,
// D#4 1440, E-4 1359, F-4 1283 by our formula), and the clamp at note 96's period (107).
TEST(BehaviourSets, Ft2AmigaArpeggioStepsFromTheNearestSemitone)
{
    const struct {
        const char* name;
        uint8_t note;
        int moved;
        uint8_t arpeggio;
        int ft2Step;   // the period of ticks 1 and 2
    } cases[] = {
        {"on the note", C4, 0, 0x44, 1359},
        {"47 up rounds back", C4, -47, 0x44, 1359},
        {"half-way up (48) stays", C4, -48, 0x44, 1359},
        {"49 up goes on", C4, -49, 0x44, 1283},
        {"60 down goes down", C4, 60, 0x44, 1440},
        {"clamp", 96, 0, 0x22, 107},
    };
    for (const auto& c : cases) {
        SequencerRig rig(1, {4}, false);
        const int ins = rig.addInstrument(100000, 64);
        rig.at(0, 0, 0) = cell(c.note, static_cast<uint8_t>(ins));
        rig.at(0, 1, 0) = fx(EFFECT_ARPEGGIO, c.arpeggio);
        rig.start(BEHAVIOUR_FT2);
        rig.row();
        rig.channel(0).period += c.moved;
        rig.tick(2);
        EXPECT_EQ(heard(rig), c.ft2Step) << c.name;
        rig.tick();
        EXPECT_EQ(heard(rig), c.ft2Step) << c.name;
    }
}

// semitoneGridFt2: with E31 a tone portamento plays its period rounded to the semitone grid while
// its own period slides smoothly; E30 slides as heard. C-4 (4608) to D-4 (4480) at 308, 32 periods a
// tick: ticks 1..5 of row 1 and the first tick of row 2 (still sliding: 300).
TEST(BehaviourSets, Ft2GlissandoPlaysWholeSemitones)
{
    const struct {
        const char* name;
        bool linear;
        uint8_t glissando;
        std::vector<int> smooth, heard;
    } cases[] = {
        {"linear E31", true, 1, {4576, 4544, 4512, 4480, 4480, 4480}, {4608, 4544, 4544, 4480, 4480, 4480}},
        {"linear E30", true, 0, {4576, 4544, 4512, 4480, 4480, 4480}, {4576, 4544, 4512, 4480, 4480, 4480}},
        // Amiga: C-4 1712, C#4 1616, D-4 1525; the period falls by 32 a tick (row 2's first tick
        // does not slide, and plays the rounded period).
        {"Amiga E31", false, 1, {1680, 1648, 1616, 1584, 1552, 1552}, {1712, 1616, 1616, 1616, 1525, 1525}},
    };
    for (const auto& c : cases) {
        for (int32_t set : {BEHAVIOUR_EXACT, BEHAVIOUR_FT2}) {
            SequencerRig rig(1, {4}, c.linear);
            const int ins = rig.addInstrument(100000, 64);
            rig.at(0, 0, 0) = cell(C4, static_cast<uint8_t>(ins), {EFFECT_GLISSANDO, c.glissando});
            rig.at(0, 1, 0) = cell(C4 + 2, 0, {EFFECT_TONE_PORTA, 0x08});
            rig.at(0, 2, 0) = fx(EFFECT_TONE_PORTA, 0x00);
            rig.start(set);
            rig.row();
            rig.tick();
            std::vector<int> smooth, played;
            for (int t = 0; t < 6; t++) {
                rig.tick();
                smooth.push_back(rig.channel(0).period);
                played.push_back(heard(rig));
            }
            EXPECT_EQ(smooth, c.smooth) << c.name << ", set " << set;
            EXPECT_EQ(played, set == BEHAVIOUR_FT2 ? c.heard : c.smooth) << c.name << ", set " << set;
        }
    }
}

// amigaFrequencyExact: an Amiga period sounds at 8363 * 1712 / period Hz to the step's precision
// (2^-32 frames a frame, 1e-5 Hz at 44,100 Hz); the exact set cuts 14317056 / period to whole hertz.
TEST(BehaviourSets, Ft2AmigaFrequencyKeepsItsFraction)
{
    const struct {
        int32_t period;
        double ft2Hz;
        int64_t exactHz;
    } cases[] = {
        {1712, 8363.0, 8362},
        {1713, 8358.11792, 8357},
        {907, 15785.50827, 15785},
        {113, 126703.15044, 126699},
        {6848, 2090.75, 2090},
    };
    for (const auto& c : cases) {
        for (int32_t set : {BEHAVIOUR_EXACT, BEHAVIOUR_FT2}) {
            SequencerRig rig(1, {4}, false);
            const int ins = rig.addInstrument(100000, 64);
            rig.at(0, 0, 0) = cell(C4, static_cast<uint8_t>(ins));
            rig.at(0, 1, 0) = fx(EFFECT_PORTA_UP, 0);   // a pitch effect: the voice takes the period again
            rig.start(set);
            rig.row();
            rig.channel(0).period = c.period;
            rig.tick(2);
            const Voice* v = rig.voice(0);
            ASSERT_NE(v, nullptr);
            if (set == BEHAVIOUR_EXACT) {
                EXPECT_EQ(voiceHz(v), c.exactHz) << "period " << c.period;
                continue;
            }
            const double hz = (double(v->stepWhole) + double(v->stepFrac) / 4294967296.0) * mixRate;
            EXPECT_NEAR(hz, c.ft2Hz, 2e-5) << "period " << c.period;
        }
    }
}

// A new player plays by the FT2 set; set_compat switches and restarts; unknown sets are refused.
TEST(BehaviourSets, PlayerObjectDefaultsToFt2AndSwitchesOnRequest)
{
    XmModule module;
    module.channels = 1;
    XmInstrument ins;
    ins.samples.push_back(sample16(squareWave(2000, 50, 8000), 1, 0, 2000));
    module.instruments.push_back(ins);
    XmPattern pattern;
    pattern.rows = 4;
    pattern.at(0, 0, xmCell(C4, 1));
    module.patterns.push_back(pattern);
    module.orders = {0};
    const std::vector<uint8_t> bytes = buildXm(module);
    quillmere_module* loaded = quillmere_module_load(bytes.data(), bytes.size(), nullptr);
    ASSERT_NE(loaded, nullptr);
    quillmere_player* player = quillmere_player_create(loaded);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(quillmere_player_get_compat(player), QUILLMERE_COMPAT_FT2);
    std::vector<int16_t> ft2(2000 * 2), exact(2000 * 2), again(2000 * 2);
    ASSERT_EQ(quillmere_player_render(player, ft2.data(), 2000), 2000);
    EXPECT_TRUE(quillmere_player_set_compat(player, QUILLMERE_COMPAT_EXACT));
    EXPECT_EQ(quillmere_player_get_compat(player), QUILLMERE_COMPAT_EXACT);
    ASSERT_EQ(quillmere_player_render(player, exact.data(), 2000), 2000);
    // The centred note is louder by the square-root law: the sets differ from the first frames.
    EXPECT_NE(ft2, exact);
    // Back to FT2: from the start again, the same frames.
    EXPECT_TRUE(quillmere_player_set_compat(player, QUILLMERE_COMPAT_FT2));
    ASSERT_EQ(quillmere_player_render(player, again.data(), 2000), 2000);
    EXPECT_EQ(again, ft2);
    EXPECT_FALSE(quillmere_player_set_compat(player, 2));
    EXPECT_FALSE(quillmere_player_set_compat(nullptr, QUILLMERE_COMPAT_FT2));
    EXPECT_EQ(quillmere_player_get_compat(player), QUILLMERE_COMPAT_FT2);
    quillmere_player_free(player);
    quillmere_module_free(loaded);
}

// vibratoFt2: Ax and Bx with x = 0 keep the memories, and a vibrato row's first tick plays the last
// vibrato tick's offset. Row 0 strikes C-4 with 448 (its last tick at position 16: offset -64,
// then position 20).
TEST(BehaviourSets, Ft2VolumeColumnVibratoKeepsItsMemories)
{
    const Cell note = cell(C4, 1, {EFFECT_VIBRATO, 0x48});
    const struct {
        const char* name;
        Cell row1;
        std::vector<int> exact, ft2;
    } cases[] = {
        // B0: the exact set's depth 0 stops the vibrato; FT2's goes on at depth 8 from position 20
        // (back to the note on the first tick, after a row of 4xy).
        {"B0", vol(VOLUME_VIBRATO, 0), {0, 0, 0, 0, 0, 0}, {0, -56, -44, -24, 0, 24}},
        // A0 beside 400: the exact set's speed 0 freezes the position at 20; FT2's keeps speed 4
        // and holds the last tick's offset on the first.
        {"A0 400", cell(NOTE_NONE, 0, {VOLUME_VIBRATO_SPEED, 0}, {EFFECT_VIBRATO, 0}),
         {-56, -56, -56, -56, -56, -56}, {-64, -56, -44, -24, 0, 24}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rowTicks({note, c.row1}, 1, BEHAVIOUR_EXACT, periodDelta), c.exact) << c.name << ", exact set";
        EXPECT_EQ(rowTicks({note, c.row1}, 1, BEHAVIOUR_FT2, periodDelta), c.ft2) << c.name << ", FT2 set";
    }
}

// tremoloVolumeFt2: the heard volume (volume + tremolo offset) on rows 1 and 2 after row 0 strikes
// a note of volume 32 with 748 (offsets 0, 12, 22, 29, 32 on its later ticks). The exact set's
// first tick of a tremolo row shows the volume, and the row after keeps the last offset in the
// volume; FT2's first tick keeps the last tremolo volume unless the cell sets one, and the row
// after goes back to the volume before the tremolo.
TEST(BehaviourSets, Ft2TremoloHoldsOnlyItsOwnRowsFirstTick)
{
    const Cell tremolo = fx(EFFECT_TREMOLO, 0x48);
    const Cell note = cell(C4, 1, {EFFECT_TREMOLO, 0x48});
    const struct {
        const char* name;
        Cell row1, row2;
        std::vector<int> exact, ft2;
    } cases[] = {
        {"748, empty", tremolo, Cell{}, {32, 61, 54, 44, 32, 20, 20, 20, 20, 20, 20, 20},
         {64, 61, 54, 44, 32, 20, 32, 32, 32, 32, 32, 32}},
        {"748, A01", tremolo, fx(EFFECT_VOLUME_SLIDE, 0x01), {32, 61, 54, 44, 32, 20, 20, 19, 18, 17, 16, 15},
         {64, 61, 54, 44, 32, 20, 32, 31, 30, 29, 28, 27}},
        {"volume 48 and 748, empty", cell(NOTE_NONE, 0, {VOLUME_SET, 48}, {EFFECT_TREMOLO, 0x48}), Cell{},
         {48, 64, 64, 60, 48, 36, 36, 36, 36, 36, 36, 36}, {48, 64, 64, 60, 48, 36, 48, 48, 48, 48, 48, 48}},
        // The instrument number also starts the tremolo's position again.
        {"instrument and 748, empty", cell(NOTE_NONE, 1, {EFFECT_TREMOLO, 0x48}), Cell{},
         {32, 32, 44, 54, 61, 64, 64, 64, 64, 64, 64, 64}, {32, 32, 44, 54, 61, 64, 32, 32, 32, 32, 32, 32}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rowTicks({note, c.row1, c.row2}, 1, BEHAVIOUR_EXACT, heardVolume, 32), c.exact) << c.name << ", exact set";
        EXPECT_EQ(rowTicks({note, c.row1, c.row2}, 1, BEHAVIOUR_FT2, heardVolume, 32), c.ft2) << c.name << ", FT2 set";
    }
}

// multiRetrigFt2: which cells restart Rxy's count and when tick 0 counts. Row 0 strikes C-4 with
// R04 (count 1, 2, 3, strike, 1, 2); row 1 holds R04 beside the cell; a tick strikes when a note or
// the count does.
TEST(BehaviourSets, Ft2MultiRetrigCountRestartsOnInstrumentNumbers)
{
    const Cell note = cell(C4, 1, {EFFECT_MULTI_RETRIG, 0x04});
    const EffectOf r04{EFFECT_MULTI_RETRIG, 0x04};
    const struct {
        const char* name;
        Cell row1;
        std::vector<int> ft2;
    } cases[] = {
        {"alone", cell(NOTE_NONE, 0, r04), {0, 1, 0, 0, 0, 1}},
        {"a note: no restart", cell(C4, 0, r04), {1, 1, 0, 0, 0, 1}},
        {"an instrument: restart", cell(NOTE_NONE, 1, r04), {0, 0, 0, 1, 0, 0}},
        {"volume 32: tick 0 not counted", cell(NOTE_NONE, 0, {VOLUME_SET, 32}, r04), {0, 0, 1, 0, 0, 0}},
        {"volume 0: counted", cell(NOTE_NONE, 0, {VOLUME_SET, 0}, r04), {0, 1, 0, 0, 0, 1}},
        {"a slide: counted", cell(NOTE_NONE, 0, {VOLUME_SLIDE_DOWN, 1}, r04), {0, 1, 0, 0, 0, 1}},
        {"note, instrument, volume", cell(C4, 1, {VOLUME_SET, 32}, r04), {1, 0, 0, 0, 1, 0}},
        {"key-off, instrument: no restart", cell(NOTE_KEY_OFF, 1, r04), {0, 1, 0, 0, 0, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rowTicks({note, c.row1}, 1, BEHAVIOUR_FT2, triggered), c.ft2) << c.name;
}

// onePointEnvelopes: a volume envelope of one point (value 40) with a fade-out of 8192, keyed off on
// row 1. FT2's envelope holds 40 and the fade-out runs; the exact set has no envelope, so the
// key-off cuts the note.
TEST(BehaviourSets, Ft2OnePointEnvelopeHoldsAndFadesAfterKeyOff)
{
    for (int32_t set : {BEHAVIOUR_EXACT, BEHAVIOUR_FT2}) {
        SequencerRig rig(2, {4});
        const int ins = rig.addInstrument(100000, 64);
        Envelope& envelope = rig.instrument(ins).volumeEnvelope;
        envelope.points[0] = EnvPoint{0, 40};
        envelope.pointCount = 1;
        envelope.flags = ENVELOPE_ON;
        rig.instrument(ins).fadeout = 8192;
        rig.at(0, 0, 0) = cell(C4, static_cast<uint8_t>(ins));
        rig.at(0, 1, 0) = cell(NOTE_KEY_OFF);
        rig.start(set);
        rig.row();
        EXPECT_EQ(rig.channel(0).volEnv.value, set == BEHAVIOUR_FT2 ? 40 : 64) << "set " << set;
        for (int t = 0; t < 6; t++) {
            rig.tick();
            EXPECT_EQ(rig.channel(0).volEnv.value, set == BEHAVIOUR_FT2 ? 40 : 0) << "set " << set << " tick " << t;
            EXPECT_EQ(rig.channel(0).fadeoutVolume, 65536 - 8192 * (t + 1)) << "set " << set << " tick " << t;
            EXPECT_EQ(rig.channel(0).volume, 64) << "set " << set << " tick " << t;
        }
    }
}

}  // namespace
