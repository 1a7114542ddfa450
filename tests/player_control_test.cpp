// What a module player asks of playback while a song plays: mute, jump to an order, seek, subsong,
// pause, and the end of the song, against a device whose position the test moves by hand; through
// the 1.0 calls and the device calls on a host's player. Requests are taken up by the output
// thread; the blocks from four after the one playing are mixed again.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "playback/output.h"
#include "platform/platform.h"
#include "player/duration.h"
#include "quillmere/quillmere.h"
#include "song/song.h"
#include "support/objects.h"
#include "support/render.h"
#include "support/xm_builder.h"

namespace {

constexpr int32_t BLOCK = 884;
constexpr int32_t BLOCKS = 100;
constexpr int32_t MARGIN = 4;   // blocks after the one playing that the device may hold already

struct HandDevice {
    std::atomic<uint32_t> position{0};
    std::atomic<uint32_t> queries{0};
    std::atomic<int> pauses{0};
    std::atomic<int> resumes{0};
};
HandDevice hand;

int32_t handOpen(void** context, int32_t)
{
    *context = &hand;
    return 0;
}
int32_t handPrepare(void*, void*, uint32_t) { return 0; }
int32_t handWrite(void*)
{
    hand.position.store(0);
    return 0;
}
uint32_t handPosition(void*)
{
    hand.queries.fetch_add(1);
    return hand.position.load();
}
void handNothing(void*) {}
int32_t handPause(void*)
{
    hand.pauses++;
    return 0;
}
int32_t handResume(void*)
{
    hand.resumes++;
    return 0;
}
const WaveBackend handWave = {handOpen,    handPrepare, handWrite, handPosition, handNothing,
                              handNothing, handNothing, handPause, handResume, nullptr};

bool waitFor(const std::function<bool()>& done)
{
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Two channels, each holding one looping tone through four orders of 16 rows (speed 6): channel 1
// from row 0 of every order, channel 2 only on order 2 and later.
XmModule twoTones()
{
    XmModule m;
    m.channels = 2;
    m.orders = {0, 1, 2, 3};
    XmInstrument instrument;
    XmSample sample;
    sample.frames = squareWave(2048, 64, 8000);
    sample.sixteenBit = true;
    sample.loop = 1;
    sample.loopLength = 2048;
    instrument.samples.push_back(sample);
    m.instruments.push_back(instrument);
    for (int p = 0; p < 4; p++) {
        XmPattern pattern;
        pattern.rows = 16;
        pattern.at(0, 0, xmCell(49 + p, 1));
        if (p >= 2)
            pattern.at(0, 1, xmCell(61, 1));
        m.patterns.push_back(pattern);
    }
    return m;
}

class PlayerControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        hand.position = 0;
        hand.pauses = 0;
        hand.resumes = 0;
        bytes = buildXm(twoTones());
        reference = loadXmBytes(bytes);
        ASSERT_NE(reference, nullptr);
        rendered = renderSong(reference, 3 * BLOCKS);
        platformSetWaveBackend(&handWave);
        song = loadXmBytes(bytes);
        ASSERT_NE(song, nullptr);
        ASSERT_TRUE(songPlay(song));
    }
    void TearDown() override
    {
        songFree(song);
        songFree(reference);
        platformSetWaveBackend(nullptr);
    }
    // Moves the device to `frame` and returns once the output thread has finished a poll there.
    void pollAt(uint64_t frame)
    {
        hand.position.store(uint32_t(frame * 4));
        uint32_t seen = hand.queries.load();
        ASSERT_TRUE(waitFor([&] { return hand.queries.load() >= seen + 2; }));
    }
    // Block `k` of the buffer against block `renderedBlock` of the plain render.
    bool sameAsRender(int32_t k, int64_t renderedBlock)
    {
        return sameAs(k, rendered.frames, renderedBlock);
    }
    static bool sameAs(int32_t k, const std::vector<int16_t>& frames, int64_t block)
    {
        const int16_t* samples = outputBlockSamples(k);
        return samples != nullptr && size_t(block + 1) * 2 * BLOCK <= frames.size() &&
               std::equal(samples, samples + 2 * BLOCK, frames.begin() + block * 2 * BLOCK);
    }
    // Where in its subsong the sound heard now lies.
    static int64_t heardFrame()
    {
        quillmere_device_status status{};
        EXPECT_TRUE(quillmere_device_get_status(&status));
        return status.heard.frame;
    }

    std::vector<uint8_t> bytes;
    Song* reference = nullptr;
    Song* song = nullptr;
    RenderedSong rendered;
};

TEST_F(PlayerControl, MuteSilencesTheChannelFromTheMarginOnAndLeavesTheBlocksBefore)
{
    pollAt(10 * BLOCK);
    ASSERT_TRUE(songSetMutedChannels(song, 1u << 0));
    pollAt(10 * BLOCK + 10);
    // Blocks 10..13 may be with the device already: as rendered. From 14 on channel 1 is silent,
    // and before order 2 (block 120 and later of the song) nothing else sounds.
    for (int32_t k = 10; k < 10 + MARGIN; k++)
        EXPECT_TRUE(sameAsRender(k, k)) << "block " << k;
    int32_t silentFrom = 10 + MARGIN + 1;   // the block at the margin holds the ramp down
    for (int32_t k = silentFrom; k < BLOCKS; k++) {
        const int16_t* samples = outputBlockSamples(k);
        EXPECT_TRUE(std::all_of(samples, samples + 2 * BLOCK, [](int16_t s) { return s == 0; })) << "block " << k;
    }
    // Unmuted again: the channel comes back, note and position as they would have been.
    ASSERT_TRUE(songSetMutedChannels(song, 0));
    pollAt(30 * BLOCK);
    int32_t back = 30 + MARGIN + 1;
    const int16_t* samples = outputBlockSamples(back);
    EXPECT_FALSE(std::all_of(samples, samples + 2 * BLOCK, [](int16_t s) { return s == 0; }));
}

// Channel 0 sounds at volume 0 and sets its sample's finetune (E5F) on row 4, about block 24;
// channel 1 plays the same sample audibly, so the change is heard from its next note.
XmModule silentFinetuneSetter()
{
    XmModule m = twoTones();
    for (XmPattern& pattern : m.patterns) {
        pattern.placed.clear();
        pattern.at(0, 0, xmCell(49, 1, 0x10)).at(4, 0, xmCell(0, 0, 0, FX_EXTENDED, 0x5F));
        for (int row = 0; row < 16; row++)   // row 3 starts at block 18: between the margin and row 4
            pattern.at(row, 1, xmCell(uint8_t(55 + row % 5), 1));
    }
    return m;
}

TEST_F(PlayerControl, MutingASilentChannelChangesNothingThoughASetFinetuneWasMixedAhead)
{
    songFree(song);
    songFree(reference);
    bytes = buildXm(silentFinetuneSetter());
    reference = loadXmBytes(bytes);
    rendered = renderSong(reference, BLOCKS);
    song = loadXmBytes(bytes);
    ASSERT_TRUE(song && reference);
    ASSERT_TRUE(songPlay(song));
    pollAt(10 * BLOCK);
    ASSERT_TRUE(songSetMutedChannels(song, 1u << 0));
    pollAt(10 * BLOCK + 10);
    // The blocks from the margin on were mixed again from before the set-finetune: all as rendered
    // (blocks 0..9 hold the song's blocks 100..109 by now).
    for (int32_t k = 10; k < BLOCKS; k++)
        EXPECT_TRUE(sameAsRender(k, k)) << "block " << k;
}

TEST_F(PlayerControl, JumpPlaysTheOrderFromTheMarginOn)
{
    pollAt(5 * BLOCK);
    SongStatus status{};
    ASSERT_TRUE(songGetStatus(song, &status));
    EXPECT_EQ(status.order, 0);
    ASSERT_TRUE(songJumpToOrder(song, 2));
    pollAt(5 * BLOCK + 10);
    for (int32_t k = 5; k < 5 + MARGIN; k++)
        EXPECT_EQ(outputTimingOrder(k), 0) << "block " << k;
    EXPECT_EQ(outputTimingOrder(5 + MARGIN), 2);
    // Order 2 lasts 16 rows of 6 ticks (95.8 blocks) from block 9 on: to the middle of the block
    // after block 103, that is block 4 of the buffer, the last one mixed again.
    EXPECT_EQ(outputTimingOrder(3), 2);
    EXPECT_EQ(outputTimingOrder(4), 3);
    pollAt(5 * BLOCK + MARGIN * BLOCK + 100);
    ASSERT_TRUE(songGetStatus(song, &status));
    EXPECT_EQ(status.order, 2);
    EXPECT_EQ(status.row, 0);
    EXPECT_FALSE(songJumpToOrder(song, 4));   // beyond the song
}

// A seek plays the block it lands in from the margin on, as the plain render has it, forwards and
// backwards; the heard place in the song follows it.
TEST_F(PlayerControl, SeekPlaysTheSongFromTheBlockItLandsInAtTheMargin)
{
    struct Case {
        int32_t pollBlock;
        int64_t seekFrame;
    };
    const Case cases[] = {{10, 200 * BLOCK + 300}, {40, 50 * BLOCK}, {60, 0}};
    for (const Case& c : cases) {
        pollAt(uint64_t(c.pollBlock) * BLOCK);
        ASSERT_TRUE(quillmere_device_seek(c.seekFrame));
        pollAt(uint64_t(c.pollBlock) * BLOCK + 10);
        const int64_t landed = c.seekFrame / BLOCK;   // a device seek lands on its block's start
        for (int32_t k = 0; k < BLOCKS - MARGIN - 1; k++) {
            int32_t index = (c.pollBlock + MARGIN + k) % BLOCKS;
            if (index == c.pollBlock % BLOCKS)
                break;
            EXPECT_TRUE(sameAsRender(index, landed + k)) << "seek to " << c.seekFrame << ", block " << k;
        }
        pollAt(uint64_t(c.pollBlock + MARGIN) * BLOCK + 7);
        EXPECT_EQ(heardFrame(), landed * BLOCK + 7);
    }
    EXPECT_FALSE(quillmere_device_seek(-1));
    EXPECT_FALSE(quillmere_device_select_subsong(0));   // the 1.0 calls' song has no module's subsongs
}

// A host's player plays from the start of the block it stands in, and comes back after the last
// block the device mixed.
TEST_F(PlayerControl, AHostsPlayerStartsAnywhereAndComesBackAfterTheLastBlockMixed)
{
    songStop(song);
    ModulePtr module(quillmere_module_load(bytes.data(), bytes.size(), nullptr));
    PlayerPtr player = exactPlayer(module.get());
    ASSERT_TRUE(quillmere_player_seek(player.get(), 100 * BLOCK + 5));
    ASSERT_TRUE(quillmere_device_play(player.get(), QUILLMERE_DEVICE_QUICK));
    for (int32_t k = 0; k < BLOCKS; k++)
        EXPECT_TRUE(sameAsRender(k, 100 + k)) << "block " << k;
    EXPECT_EQ(heardFrame(), 100 * BLOCK);
    quillmere_device_stop();
    EXPECT_EQ(outputPlayer(), nullptr);
    // The device stood still: it mixed the blocks from 100 to 199 and no more.
    quillmere_status status{};
    ASSERT_TRUE(quillmere_player_get_status(player.get(), &status));
    EXPECT_EQ(status.frame, 200 * BLOCK);
    std::vector<int16_t> next(2 * BLOCK);
    ASSERT_EQ(quillmere_player_render(player.get(), next.data(), BLOCK), BLOCK);
    EXPECT_TRUE(std::equal(next.begin(), next.end(), rendered.frames.begin() + 200 * 2 * BLOCK));
    // Back at the top, it plays from block 0 again.
    ASSERT_TRUE(quillmere_player_restart(player.get()));
    ASSERT_TRUE(quillmere_device_play(player.get(), QUILLMERE_DEVICE_QUICK));
    EXPECT_TRUE(sameAsRender(0, 0));
    // Freed while it plays, it is taken off the device first.
    player.reset();
    EXPECT_EQ(outputPlayer(), nullptr);
    EXPECT_FALSE(quillmere_device_seek(0));
}

// Both channels sound from the first row of every order.
XmModule twoTonesThroughout()
{
    XmModule m = twoTones();
    for (XmPattern& pattern : m.patterns)
        pattern.at(0, 1, xmCell(61, 1));
    return m;
}

// A mask given to the player before it plays holds from its first block, and a seek back mixes
// from the start with it, as the player's own seek does: no muted channel sounds on the way.
TEST_F(PlayerControl, AHostsMaskHoldsFromTheFirstBlockAndThroughASeekBack)
{
    songStop(song);
    const std::vector<uint8_t> both = buildXm(twoTonesThroughout());
    ModulePtr module(quillmere_module_load(both.data(), both.size(), nullptr));
    PlayerPtr whole = exactPlayer(module.get());
    PlayerPtr muted = exactPlayer(module.get());
    ASSERT_TRUE(quillmere_player_set_muted_channels(muted.get(), 1u << 1));
    const int32_t frames = 2 * BLOCKS * BLOCK;
    std::vector<int16_t> expected(size_t(frames) * 2), unmuted(size_t(frames) * 2);
    ASSERT_EQ(quillmere_player_render(muted.get(), expected.data(), frames), frames);
    ASSERT_EQ(quillmere_player_render(whole.get(), unmuted.data(), frames), frames);
    ASSERT_TRUE(std::any_of(expected.begin(), expected.begin() + 2 * BLOCK, [](int16_t v) { return v != 0; }));
    ASSERT_FALSE(std::equal(expected.begin(), expected.begin() + 2 * BLOCK, unmuted.begin()))
        << "channel 2 sounds in the first block";

    PlayerPtr player = exactPlayer(module.get());
    ASSERT_TRUE(quillmere_player_set_muted_channels(player.get(), 1u << 1));
    ASSERT_TRUE(quillmere_device_play(player.get(), QUILLMERE_DEVICE_QUICK));
    for (int32_t k = 0; k < BLOCKS; k++)
        EXPECT_TRUE(sameAs(k, expected, k)) << "block " << k;
    pollAt(130 * BLOCK);   // the buffer's block 30, the song's block 130
    ASSERT_TRUE(quillmere_device_seek(5 * BLOCK));
    pollAt(130 * BLOCK + 10);
    for (int32_t k = 0; k < 20; k++)
        EXPECT_TRUE(sameAs(30 + MARGIN + k, expected, 5 + k)) << "block " << k;
    quillmere_device_status heard{};
    pollAt(uint64_t(130 + MARGIN) * BLOCK);
    ASSERT_TRUE(quillmere_device_get_status(&heard));
    EXPECT_EQ(heard.heard.muted, 1u << 1);
    EXPECT_EQ(heard.heard.frame, 5 * BLOCK);
}

// A module whose order 1 jumps back to order 0: orders 2 and 3 are a second subsong.
XmModule twoSubsongs()
{
    XmModule m = twoTones();
    m.patterns[1].at(15, 1, xmCell(0, 0, 0, FX_POSITION_JUMP, 0));
    return m;
}

TEST_F(PlayerControl, ASubsongIsChosenOnTheDeviceAndHeardFromItsStart)
{
    songStop(song);
    const std::vector<uint8_t> twoSongs = buildXm(twoSubsongs());
    ModulePtr module(quillmere_module_load(twoSongs.data(), twoSongs.size(), nullptr));
    PlayerPtr second = exactPlayer(module.get());
    ASSERT_EQ(quillmere_player_subsong_count(second.get()), 2);
    quillmere_subsong facts{};
    ASSERT_TRUE(quillmere_player_get_subsong(second.get(), 1, &facts));
    EXPECT_EQ(facts.first_order, 2);
    EXPECT_FALSE(quillmere_player_get_subsong(second.get(), 2, &facts));
    ASSERT_TRUE(quillmere_player_select_subsong(second.get(), 1));
    std::vector<int16_t> expected(size_t(2 * BLOCK) * BLOCKS);
    ASSERT_EQ(quillmere_player_render(second.get(), expected.data(), BLOCKS * BLOCK), BLOCKS * BLOCK);

    PlayerPtr player = exactPlayer(module.get());
    ASSERT_TRUE(quillmere_device_play(player.get(), QUILLMERE_DEVICE_QUICK));
    pollAt(20 * BLOCK);
    EXPECT_FALSE(quillmere_device_select_subsong(2));
    EXPECT_FALSE(quillmere_device_select_subsong(-1));
    ASSERT_TRUE(quillmere_device_select_subsong(1));
    pollAt(20 * BLOCK + 10);
    for (int32_t k = 0; k < 40; k++)
        EXPECT_TRUE(sameAs(20 + MARGIN + k, expected, k)) << "block " << k;
    pollAt(uint64_t(20 + MARGIN) * BLOCK + 3);
    quillmere_device_status heard{};
    ASSERT_TRUE(quillmere_device_get_status(&heard));
    EXPECT_EQ(heard.heard.subsong, 1);
    EXPECT_EQ(heard.heard.order, 2);
    EXPECT_EQ(heard.heard.frame, 3);
    EXPECT_EQ(heard.heard.duration_frames, facts.duration_frames);
    EXPECT_EQ(heard.pattern_rows, 16);
}

TEST_F(PlayerControl, PauseGoesToTheDeviceOnceEachWay)
{
    pollAt(BLOCK);
    ASSERT_TRUE(songSetPaused(song, true));
    pollAt(BLOCK + 1);
    SongStatus status{};
    ASSERT_TRUE(songGetStatus(song, &status));
    EXPECT_TRUE(status.paused);
    pollAt(BLOCK + 2);
    EXPECT_EQ(hand.pauses.load(), 1);
    ASSERT_TRUE(songSetPaused(song, false));
    pollAt(BLOCK + 3);
    EXPECT_EQ(hand.resumes.load(), 1);
    ASSERT_TRUE(songGetStatus(song, &status));
    EXPECT_FALSE(status.paused);
}

// The end is found as the blocks are mixed, at the scan's frame, and heard when the device gets there.
TEST_F(PlayerControl, TheEndIsWhereTheScanPutsIt)
{
    songStop(song);
    SongDuration duration;
    ASSERT_TRUE(songScanDuration(song, &duration));
    EXPECT_EQ(duration.frames, 4 * 16 * 6 * 882);
    EXPECT_EQ(songDuration(song), duration.frames);
    ASSERT_TRUE(songPlay(song));
    EXPECT_EQ(songDuration(song), duration.frames);   // also while it plays: the scan has a state of its own
    SongStatus status{};
    ASSERT_TRUE(songGetStatus(song, &status));
    EXPECT_EQ(status.endFrame, -1);      // the first two seconds do not reach it
    int64_t frame = 0;
    while (frame < duration.frames) {
        frame += 50 * BLOCK;
        pollAt(uint64_t(frame));
    }
    ASSERT_TRUE(songGetStatus(song, &status));
    EXPECT_EQ(status.endFrame, duration.frames);
    EXPECT_GE(status.heardFrames, status.endFrame);
}

TEST(PlayerControlIdle, RequestsNeedAPlayingSong)
{
    XmModule m = twoTones();
    Song* song = loadXmBytes(buildXm(m));
    ASSERT_NE(song, nullptr);
    SongStatus status{};
    EXPECT_FALSE(songGetStatus(song, &status));
    EXPECT_FALSE(songSetPaused(song, true));
    EXPECT_FALSE(songJumpToOrder(song, 1));
    EXPECT_FALSE(songSetMutedChannels(song, 1));
    EXPECT_FALSE(songGetStatus(nullptr, &status));
    EXPECT_EQ(songDuration(nullptr), -1);
    songFree(song);
    quillmere_device_status heard{};
    EXPECT_FALSE(quillmere_device_get_status(&heard));
    EXPECT_FALSE(quillmere_device_get_status(nullptr));
    EXPECT_FALSE(quillmere_device_set_paused(true));
    EXPECT_FALSE(quillmere_device_jump_to_order(0));
    EXPECT_FALSE(quillmere_device_seek(0));
    EXPECT_FALSE(quillmere_device_select_subsong(0));
    EXPECT_FALSE(quillmere_device_set_muted_channels(1));
    EXPECT_FALSE(quillmere_device_play(nullptr, QUILLMERE_DEVICE_QUICK));
    quillmere_device_stop();   // nothing plays: nothing happens
}

}  // namespace
