// What a module player asks of playback while a song plays: mute, jump to an order, pause, and the
// end of the song, against a device whose position the test moves by hand. Requests are taken up
// by the output thread; the blocks from four after the one playing are mixed again.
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
#include "song/song.h"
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
        const int16_t* samples = outputBlockSamples(k);
        return std::equal(samples, samples + 2 * BLOCK, rendered.frames.begin() + renderedBlock * 2 * BLOCK);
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
        ASSERT_TRUE(songSeekTo(song, 0, c.seekFrame));
        pollAt(uint64_t(c.pollBlock) * BLOCK + 10);
        const int64_t landed = c.seekFrame / BLOCK;   // a device seek lands on its block's start
        for (int32_t k = 0; k < BLOCKS - MARGIN - 1; k++) {
            int32_t index = (c.pollBlock + MARGIN + k) % BLOCKS;
            if (index == c.pollBlock % BLOCKS)
                break;
            EXPECT_TRUE(sameAsRender(index, landed + k)) << "seek to " << c.seekFrame << ", block " << k;
        }
        pollAt(uint64_t(c.pollBlock + MARGIN) * BLOCK + 7);
        EXPECT_EQ(outputHeardSongFrame(), landed * BLOCK + 7);
    }
    EXPECT_FALSE(songSeekTo(song, 0, -1));
    EXPECT_FALSE(songSeekTo(song, 4, 0));   // no such order
}

TEST_F(PlayerControl, PlaybackCanStartAnywhere)
{
    songStop(song);
    outputSetStart(0, 100 * BLOCK + 5);
    ASSERT_TRUE(songPlay(song));
    for (int32_t k = 0; k < BLOCKS; k++)
        EXPECT_TRUE(sameAsRender(k, 100 + k)) << "block " << k;
    EXPECT_EQ(outputHeardSongFrame(), 100 * BLOCK);
    // The next playback starts at the top again.
    ASSERT_TRUE(songPlay(song));
    EXPECT_TRUE(sameAsRender(0, 0));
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
}

}  // namespace
