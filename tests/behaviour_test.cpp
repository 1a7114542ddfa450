// The FT2 behaviour set against the exact one: for each group of flags, one tiny song whose second
// row shows the difference tick by tick, played by both sets.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "quillmere/quillmere.h"

#include "player/behaviour.h"
#include "player/tempo.h"
#include "song/xm_format.h"
#include "support/sequencer_rig.h"

namespace {

constexpr uint8_t C4 = 49;

// Row 0 strikes C-4 with an instrument of volume 64 without envelopes; row 1 holds `row1` in
// channel 0. Returns `field` after each tick of row 1 (speed 6), played by `set`.
std::vector<int> secondRow(const Cell& row1, int32_t set, const std::function<int(SequencerRig&)>& field)
{
    SequencerRig rig(2, {4});
    const int ins = rig.addInstrument(100000, 64);
    rig.at(0, 0, 0) = cell(C4, static_cast<uint8_t>(ins));
    rig.at(0, 1, 0) = row1;
    rig.start();
    setBehaviour(&rig.state, behaviourFor(set));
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
        {"note-off beside a volume", cell(NOTE_KEY_OFF, 0, 0x50), voiceVolume,
         {0, 0, 0, 0, 0, 0}, {128, 128, 128, 128, 128, 128}},
        // keyOffFt2: Kxx keys off on tick xx.
        {"K03", cell(0, 0, 0, FX_KEY_OFF, 0x03), keyOff, {1, 1, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 1}},
        // noteDelayFt2: ED0 is no delay; EDx with x > 0 delays alike.
        {"ED0", cell(C4, 1, 0, FX_EXTENDED, 0xD0), triggered, {0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}},
        {"ED2", cell(C4, 1, 0, FX_EXTENDED, 0xD2), triggered, {0, 0, 1, 0, 0, 0}, {0, 0, 1, 0, 0, 0}},
        // multiRetrigFt2: Rxy counts ticks from tick 0 on, not the tick number.
        {"R02", cell(0, 0, 0, FX_MULTI_RETRIG, 0x02), triggered, {0, 0, 1, 0, 1, 0}, {0, 1, 0, 1, 0, 1}},
        // tremorFt2: nothing on tick 0, then a first T00 sounds one tick and mutes the next.
        {"T00", cell(0, 0, 0, FX_TREMOR, 0x00), volumeDelta, {-64, -64, -64, -64, -64, -64}, {0, 0, -64, 0, -64, 0}},
        // volumeColumnSlidesFt2: a volume-column slide waits for the ticks after the first.
        {"volume column -2", cell(0, 0, 0x62), volume, {62, 60, 58, 56, 54, 52}, {64, 62, 60, 58, 56, 54}},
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
            const Cell pan = cell(0, 0, 0, FX_SET_PAN, c.pan);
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
        const Cell tempo = cell(0, 0, 0, FX_SPEED_TEMPO, c.tempo);
        EXPECT_EQ(secondRow(tempo, BEHAVIOUR_EXACT, frames)[0], c.exact) << "tempo " << int(c.tempo);
        EXPECT_EQ(secondRow(tempo, BEHAVIOUR_FT2, frames)[0], c.ft2) << "tempo " << int(c.tempo);
    }
    // Switching sets takes the tempo in force with it.
    SequencerRig rig(2, {4});
    rig.at(0, 0, 0) = cell(0, 0, 0, FX_SPEED_TEMPO, 140);
    rig.start();
    rig.row();
    EXPECT_EQ(rig.state.samplesPerTick, 788);
    setBehaviour(&rig.state, behaviourFt2());
    EXPECT_EQ(rig.state.samplesPerTick, 787);
    setBehaviour(&rig.state, behaviourExact());
    EXPECT_EQ(rig.state.samplesPerTick, 788);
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
            rig.at(0, 1, 1) = cell(0, 0, 0, FX_EXTENDED, 0x60);
            rig.at(0, 2, 1) = cell(0, 0, 0, FX_EXTENDED, 0x61);
            if (c.breakRow >= 0)
                rig.at(0, c.breakRow, 0) = cell(0, 0, 0, FX_PATTERN_BREAK, 0x00);
            rig.start();
            setBehaviour(&rig.state, behaviourFor(set));
            EXPECT_EQ(rowsPlayed(rig, 8 * 6), set == BEHAVIOUR_FT2 ? c.ft2 : c.exact) << c.name << ", set " << set;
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
    pattern.at(0, 0, cell(C4, 1));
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

}  // namespace
