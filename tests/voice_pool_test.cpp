// The play state's voice pool: which voices a channel plays on and for which channel each voice sounds.
#include <gtest/gtest.h>

#include "player/play_state.h"
#include "player/voice_pool.h"
#include "support/sequencer_rig.h"

namespace {

constexpr uint8_t C4 = 49;

TEST(VoicePool, ResetGivesEachOfTheSongsChannelsItsTwoVoicesAndTheRestNone)
{
    SequencerRig rig(5, {4});
    rig.start();
    for (int v = 0; v < VOICE_MIX_COUNT; v++) {
        const int n = v % CHANNEL_TABLE_SIZE;
        for (int channel = 0; channel < CHANNEL_TABLE_SIZE; channel++)
            EXPECT_EQ(voicePlaysFor(&rig.state, v, channel), n < 5 && channel == n) << v << " " << channel;
    }
    for (int n = 0; n < CHANNEL_TABLE_SIZE; n++)
        EXPECT_EQ(rig.state.channels[n].voice, n < 5 ? n : -1) << n;
    EXPECT_EQ(rig.state.voicePool.policy, VOICE_POLICY_TWIN);
    EXPECT_FALSE(voicePlaysFor(&rig.state, -1, 0));
    EXPECT_FALSE(voicePlaysFor(&rig.state, VOICE_MIX_COUNT, 0));
    EXPECT_FALSE(voicePlaysFor(&rig.state, 0, -1));
}

TEST(VoicePool, ANoteOverASoundingOneTakesTheOtherVoiceAndTheOldStillPlaysForItsChannel)
{
    SequencerRig rig(3, {4});
    const int ins = rig.addInstrument();
    for (int row = 0; row < 3; row++)
        rig.at(0, row, 1) = cell(C4, static_cast<uint8_t>(ins));
    rig.start();
    const int expected[] = {1, 33, 1};   // each note moves to the voice the last one did not use
    for (int row = 0; row < 3; row++) {
        rig.row();
        const int now = expected[row];
        const int old = now == 1 ? 33 : 1;
        EXPECT_EQ(rig.channel(1).voice, now) << row;
        EXPECT_EQ(rig.state.voices[now].sample, &rig.sample(ins)) << row;
        if (row > 0) {
            EXPECT_EQ(rig.state.voices[old].sample, &rig.sample(ins)) << row;   // ramping out
            EXPECT_EQ(rig.state.voices[old].actualVolume, 0) << row;
        }
        EXPECT_TRUE(voicePlaysFor(&rig.state, now, 1));
        EXPECT_TRUE(voicePlaysFor(&rig.state, old, 1));
        EXPECT_FALSE(voicePlaysFor(&rig.state, now, 0));
    }
    // A reset of the channels (a jump) puts them back on their first voices; the pool stays as it was.
    resetChannels(&rig.state, &rig.song);
    EXPECT_EQ(rig.channel(1).voice, 1);
    EXPECT_TRUE(voicePlaysFor(&rig.state, 33, 1));
}

}  // namespace
