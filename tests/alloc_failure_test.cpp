// Memory that runs out: for every n, the n-th allocation fails. Loading must then fail cleanly
// (null, nothing left allocated), and playback and the render must refuse to start rather than run
// on missing buffers; once memory is back, everything works as before.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "playback/output.h"
#include "quillmere/quillmere.h"
#include "support/objects.h"
#include "support/xm_builder.h"

namespace {

std::vector<uint8_t> smallModule()
{
    XmModule m;
    m.channels = 2;
    m.orders = {0, 1};
    XmInstrument bytes;   // 8-bit, forward loop
    XmSample s8;
    s8.frames = squareWave(300, 20, 12000);
    s8.loop = 1;
    s8.loopStart = 100;
    s8.loopLength = 100;
    bytes.samples.push_back(s8);
    XmInstrument words;   // 16-bit, ping-pong loop
    XmSample s16;
    s16.frames = rampWave(400, -9000, 9000);
    s16.sixteenBit = true;
    s16.loop = 2;
    s16.loopStart = 50;
    s16.loopLength = 300;
    words.samples.push_back(s16);
    m.instruments = {bytes, words};
    XmPattern first;
    first.rows = 4;
    first.at(0, 0, XmCell{49, 1, 0, 0, 0}).at(1, 1, XmCell{61, 2, 0, 0, 0});
    XmPattern second;
    second.rows = 2;
    second.at(0, 1, XmCell{XM_NOTE_KEY_OFF, 0, 0, 0, 0});
    m.patterns = {first, second};
    return buildXm(m);
}

// A device that plays nothing and opens every time, so only memory can make playback refuse.
int32_t quietOpen(void** context, int32_t) { *context = nullptr; return 0; }
int32_t quietPrepare(void*, void*, uint32_t) { return 0; }
int32_t quietWrite(void*) { return 0; }
uint32_t quietPosition(void*) { return 0; }
void quietNothing(void*) {}
const WaveBackend quietWave = {quietOpen, quietPrepare, quietWrite, quietPosition,
                               quietNothing, quietNothing, quietNothing, nullptr, nullptr, nullptr};

struct FailingAllocations : ::testing::Test {
    void TearDown() override
    {
        platformFailAllocationsFrom(0);
        platformSetWaveBackend(nullptr);
    }
};

TEST_F(FailingAllocations, LoadFailsCleanlyAtEveryAllocation)
{
    const std::vector<uint8_t> bytes = smallModule();
    int32_t before = platformLiveBlocks();
    Song* whole = songLoadMemory(bytes.data(), bytes.size());
    ASSERT_NE(whole, nullptr);
    songFree(whole);
    ASSERT_EQ(platformLiveBlocks(), before);
    bool loadedWithoutFailure = false;
    for (int32_t n = 1; n < 200 && !loadedWithoutFailure; n++) {
        platformFailAllocationsFrom(n);
        Song* song = songLoadMemory(bytes.data(), bytes.size());
        platformFailAllocationsFrom(0);
        if (song != nullptr) {
            loadedWithoutFailure = true;   // n lies past the load's last allocation
            songFree(song);
        }
        EXPECT_EQ(platformLiveBlocks(), before) << "allocation " << n;
    }
    EXPECT_TRUE(loadedWithoutFailure);
}

TEST_F(FailingAllocations, PlaybackAndRenderRefuseWithoutMemoryAndWorkAfterwards)
{
    const std::vector<uint8_t> bytes = smallModule();
    Song* song = songLoadMemory(bytes.data(), bytes.size());
    ASSERT_NE(song, nullptr);
    platformSetWaveBackend(&quietWave);
    int32_t before = platformLiveBlocks();
    std::vector<int16_t> block(QUILLMERE_BLOCK_FRAMES * 2);
    // Each allocation of a start fails in turn, until one lies past the start's last: every failure
    // refuses and keeps nothing. (Playback without room for its snapshots plays on: only its
    // requests are not taken up.)
    auto failEachAllocation = [&](const char* what, const std::function<bool()>& start,
                                  const std::function<void()>& stop) {
        SCOPED_TRACE(what);
        bool started = false;
        int32_t failures = 0;
        for (int32_t n = 1; n < 50 && !started; n++) {
            platformFailAllocationsFrom(n);
            started = start();
            platformFailAllocationsFrom(0);
            if (started) {
                stop();
                break;
            }
            failures++;
            EXPECT_EQ(renderNextBlock(block.data()), -1) << "allocation " << n;
            EXPECT_EQ(outputPlayer(), nullptr) << "allocation " << n;
            EXPECT_EQ(platformLiveBlocks(), before) << "allocation " << n;
        }
        EXPECT_TRUE(started);
        EXPECT_GE(failures, 1);
        EXPECT_EQ(platformLiveBlocks(), before);
    };
    failEachAllocation("render", [&] { return renderStart(song); }, [] { renderStop(); });
    failEachAllocation("playback", [&] { return songPlay(song); }, [&] { songStop(song); });
    // A host's player on the device: its own allocations are the host's, the driver's are not.
    ModulePtr module(quillmere_module_load(bytes.data(), bytes.size(), nullptr));
    PlayerPtr player(quillmere_player_create(module.get()));
    before = platformLiveBlocks();
    failEachAllocation("a host's player", [&] { return quillmere_device_play(player.get(), QUILLMERE_DEVICE_QUICK); },
                       [] { quillmere_device_stop(); });
    player.reset();
    module.reset();
    before = platformLiveBlocks();
    // The wav: device of the platform layer, with a record of its own.
    const std::string wavPath = ::testing::TempDir() + "alloc_failure.wav";
    ::setenv("QUILLMERE_AUDIO", ("wav:" + wavPath).c_str(), 1);
    platformSetWaveBackend(nullptr);
    failEachAllocation("wav device", [&] { return songPlay(song); }, [&] { songStop(song); });
    ::unsetenv("QUILLMERE_AUDIO");
    std::remove(wavPath.c_str());
    platformSetWaveBackend(&quietWave);
    ASSERT_TRUE(renderStart(song));
    EXPECT_GE(renderNextBlock(block.data()), 0);
    renderStop();
    ASSERT_TRUE(songPlay(song));
    songStop(song);
    EXPECT_EQ(platformLiveBlocks(), before);
    songFree(song);
}

}  // namespace
