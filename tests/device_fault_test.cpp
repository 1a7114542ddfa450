// Faults of the ALSA device, with a stand-in for ALSA whose buffer drains in time: the streaming
// thread held up for longer than the buffer (an underrun) and a suspend are recovered and
// counted, and playback goes on with the right frames; a device that goes away is replaced by
// the clock; a device that cannot be opened is described in one line. Headless: no ALSA device is
// opened.
#include <gtest/gtest.h>

#include <alsa/asoundlib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/device_watch.h"
#include "app/memstream.h"
#include "support/module_image.h"
#include "platform/linux/alsa_calls.h"
#include "platform/linux/linux_platform.h"
#include "playback/output.h"
#include "quillmere/quillmere.h"
#include "song/file.h"
#include "song/loader.h"
#include "support/audio_setting.h"
#include "support/objects.h"
#include "support/render.h"

namespace {

// ---- A stand-in for an ALSA device: a 60 ms buffer drained by a clock four times faster than
// real time. Frames written after it ran dry find it in the underrun state until recovered.
// Called by the streaming thread only, apart from open, drop, prepare and close (the caller's
// thread, while the streaming thread is not running).

constexpr int64_t FAKE_RATE = 44100 * 4;
constexpr int64_t FAKE_BUFFER = 2646;

enum FakeState { FAKE_PREPARED, FAKE_RUNNING, FAKE_XRUN, FAKE_SUSPENDED };

struct FakePcm {
    FakeState state = FAKE_PREPARED;
    int64_t written = 0;             // frames taken since open
    int64_t consumedAtStart = 0;     // frames drained when the device last started running
    int64_t startNs = 0;
    std::vector<int16_t> handed;     // every frame taken, in order
    // Set by the test, acted on by the streaming thread's next call.
    std::atomic<int> stallMs{0};
    std::atomic<bool> suspendNow{false};
    std::atomic<bool> gone{false};
    // Read by the test.
    std::atomic<int> underruns{0};
    std::atomic<int> suspends{0};
    std::atomic<int> recovered{0};
    std::atomic<int64_t> handedFrames{0};
    std::atomic<int> openError{0};
};
FakePcm* fake = nullptr;

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Frames drained so far; moves the device into the underrun state when it has run dry.
int64_t drain()
{
    if (fake->state != FAKE_RUNNING)
        return fake->consumedAtStart;
    int64_t consumed = fake->consumedAtStart + (nowNs() - fake->startNs) * FAKE_RATE / 1000000000;
    if (consumed >= fake->written) {
        fake->state = FAKE_XRUN;
        fake->consumedAtStart = fake->written;
        fake->underruns++;
        return fake->written;
    }
    return consumed;
}

int fakeFault()
{
    if (fake->gone.load())
        return -EPIPE;   // what the sound server's plugin answers once the server is gone
    if (fake->suspendNow.exchange(false)) {
        fake->state = FAKE_SUSPENDED;
        fake->suspends++;
    }
    if (fake->state == FAKE_SUSPENDED)
        return -ESTRPIPE;
    drain();
    return fake->state == FAKE_XRUN ? -EPIPE : 0;
}

int fakeOpen(snd_pcm_t** pcm, int32_t)
{
    if (fake->openError.load() != 0)
        return fake->openError.load();
    *pcm = reinterpret_cast<snd_pcm_t*>(fake);
    return 0;
}
snd_pcm_sframes_t fakeAvail(snd_pcm_t*)
{
    if (int fault = fakeFault())
        return fault;
    return FAKE_BUFFER - (fake->written - drain());
}
snd_pcm_sframes_t fakeWrite(snd_pcm_t*, const void* frames, snd_pcm_uframes_t count)
{
    if (int ms = fake->stallMs.exchange(0))
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));   // the streaming thread held up
    if (int fault = fakeFault())
        return fault;
    int64_t room = FAKE_BUFFER - (fake->written - drain());
    int64_t n = int64_t(count) < room ? int64_t(count) : room;
    if (n <= 0)
        return -EAGAIN;
    const int16_t* samples = static_cast<const int16_t*>(frames);
    fake->handed.insert(fake->handed.end(), samples, samples + n * 2);
    if (fake->state == FAKE_PREPARED) {
        fake->state = FAKE_RUNNING;
        fake->startNs = nowNs();
    }
    fake->written += n;
    fake->handedFrames.store(fake->written);
    return n;
}
int fakeDelay(snd_pcm_t*, snd_pcm_sframes_t* frames)
{
    if (int fault = fakeFault())
        return fault;
    *frames = fake->written - drain();
    return 0;
}
int fakeWait(snd_pcm_t*, int)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}
int fakeRecover(snd_pcm_t*, int error, int)
{
    if (fake->gone.load())
        return -EIO;
    if ((error == -EPIPE && fake->state == FAKE_XRUN) || (error == -ESTRPIPE && fake->state == FAKE_SUSPENDED)) {
        fake->state = FAKE_PREPARED;
        fake->consumedAtStart = fake->written;   // what was queued is gone
        fake->recovered++;
        return 0;
    }
    return error;
}
int fakePrepare(snd_pcm_t*)
{
    if (fake->gone.load())
        return -EIO;
    fake->state = FAKE_PREPARED;
    fake->consumedAtStart = fake->written;
    return 0;
}
int fakeClose(snd_pcm_t*) { return 0; }
int fakePause(snd_pcm_t*, int) { return -ENOSYS; }   // like a device that cannot pause

const AlsaCalls fakeCalls = {fakeOpen,    fakeAvail,   fakeWrite,   fakeDelay, fakeWait,
                             fakeRecover, fakePrepare, fakePrepare, fakeClose, fakePause};

bool waitFor(const std::function<bool()>& done, int seconds = 10)
{
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

Song* loadCarriedSong()
{
    setFileCallbacks(memOpen, memClose, memRead, memSeek, memTell);
    imageStream.position = 0;
    return songLoad(nullptr, nullptr);
}

class DeviceFault : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake = new FakePcm;
        linuxAlsaSetCalls(&fakeCalls);
        platformSetWaveBackend(&linuxAlsaWave);
        song = loadCarriedSong();
        ASSERT_NE(song, nullptr);
        module.reset(quillmere_module_load(moduleImage, MODULE_IMAGE_SIZE, nullptr));
        ASSERT_NE(module, nullptr);
    }
    void TearDown() override
    {
        songFree(song);
        player.reset();
        module.reset();
        platformSetWaveBackend(nullptr);
        linuxAlsaSetCalls(nullptr);
        delete fake;
        fake = nullptr;
    }
    // Frames the device has taken, counted from the start of play.
    static int64_t handed() { return fake->handedFrames.load(); }
    // A new stand-in device, playback in one way or the other (quick, as the 1.0 calls play; frugal,
    // as a host's player by the same set), and a second of it handed over.
    void playOnAFreshDevice(bool waits)
    {
        delete fake;
        fake = new FakePcm;
        if (waits) {
            player = exactPlayer(module.get());
            ASSERT_TRUE(quillmere_device_play(player.get(), QUILLMERE_DEVICE_FRUGAL));
        } else {
            ASSERT_TRUE(songPlay(song));
        }
        ASSERT_TRUE(waitFor([] { return handed() > 44100; }));
    }
    // What the device in use has been through.
    static quillmere_device_status deviceStatus()
    {
        quillmere_device_status status{};
        EXPECT_TRUE(quillmere_device_get_status(&status));
        return status;
    }

    Song* song = nullptr;
    ModulePtr module;
    PlayerPtr player;
};

// The frames handed to the device, compared with the offline render of the same song.
void expectTheSongsFrames(const std::vector<int16_t>& handed)
{
    int32_t blocks = int32_t(handed.size() / 2 / QUILLMERE_BLOCK_FRAMES) + 2;
    Song* reference = loadCarriedSong();
    RenderedSong rendered = renderSong(reference, blocks);
    songFree(reference);
    ASSERT_GE(rendered.frames.size(), handed.size());
    for (size_t i = 0; i < handed.size(); i++)
        ASSERT_EQ(handed[i], rendered.frames[i]) << "frame " << i / 2 << " of " << handed.size() / 2;
}

TEST_F(DeviceFault, UnderrunsAndSuspendsAreRecoveredCountedAndPlaybackGoesOnWithTheRightFrames)
{
    struct Case {
        const char* fault;
        std::function<void()> cause;
        std::function<int()> seen;   // times the stand-in was in that fault
    };
    const Case cases[] = {
        // The streaming thread held up for five times the length of the device's buffer.
        {"underrun", [] { fake->stallMs = 300; }, [] { return fake->underruns.load(); }},
        {"suspend", [] { fake->suspendNow = true; }, [] { return fake->suspends.load(); }},
    };
    // The output thread polling, or sleeping until the streaming thread says the device has moved on.
    for (bool waits : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.fault);
            SCOPED_TRACE(waits ? "frugal" : "quick");
            ASSERT_NO_FATAL_FAILURE(playOnAFreshDevice(waits));
            int before = fake->recovered.load();
            uint32_t countedBefore = deviceStatus().recoveries;
            c.cause();
            ASSERT_TRUE(waitFor([&] { return fake->recovered.load() > before; })) << "never recovered";
            int64_t recoveredAt = handed();
            // More than a pass over the 2-second loop after the fault: every block refilled in time.
            ASSERT_TRUE(waitFor([&] { return handed() > recoveredAt + 3 * 44100; }));
            // The streaming thread may recover once more while the status is read (on a loaded
            // machine), and it counts a recovery just after the stand-in does: the count lies
            // between the stand-in's counts just before (less the one under way) and just after.
            uint32_t recoveredBefore = uint32_t(fake->recovered.load() - before);
            quillmere_device_status status = deviceStatus();
            uint32_t recoveredAfter = uint32_t(fake->recovered.load() - before);
            quillmere_device_stop();
            EXPECT_GE(c.seen(), 1);
            EXPECT_GE(status.recoveries - countedBefore + 1, recoveredBefore);
            EXPECT_LE(status.recoveries - countedBefore, recoveredAfter);
            EXPECT_FALSE(status.lost);
            expectTheSongsFrames(fake->handed);
        }
    }
}

TEST_F(DeviceFault, ADeviceThatGoesAwayIsReplacedByTheClockFromWhereItStopped)
{
    for (bool waits : {false, true}) {
        SCOPED_TRACE(waits ? "frugal" : "quick");
        ASSERT_NO_FATAL_FAILURE(playOnAFreshDevice(waits));
        EXPECT_FALSE(deviceStatus().lost);
        fake->gone = true;
        ASSERT_TRUE(waitFor([] { return deviceStatus().lost; }, 5)) << "the loss was never reported";
        int64_t handedAtLoss = handed();

        // The position goes on from the frames played (never back), at the clock devices' speed, and
        // the output thread keeps refilling behind it.
        int32_t fillBefore = outputFillIndex();
        int64_t startNs = nowNs();
        int32_t startBlocks = 0;
        ASSERT_TRUE(waitFor([&] {
            int32_t fill = outputFillIndex();
            startBlocks = (fill - fillBefore + OUTPUT_BLOCK_COUNT) % OUTPUT_BLOCK_COUNT;
            return startBlocks >= 50;
        })) << "the refills stopped with the device";
        double seconds = double(nowNs() - startNs) * 1e-9;
        double expected = seconds * linuxTimeScale() * 44100.0 / double(int(QUILLMERE_BLOCK_FRAMES));
        // A few blocks of slack: the clock started when the streaming thread gave up, a little
        // before this test saw it. A busy machine only makes `expected` larger.
        EXPECT_LE(double(startBlocks), expected + 5.0) << "the position jumped ahead";
        EXPECT_EQ(handed(), handedAtLoss);   // nothing more reaches the lost device
        quillmere_device_stop();
        expectTheSongsFrames(fake->handed);
    }
}

// ---- The system's ALSA device held up the same way. Runs only where tools/ci/audio_alsa.sh has
// set up a sound server and asks for it with QUILLMERE_AUDIO_CHECK=alsa.

std::atomic<int> systemStallMs{0};
snd_pcm_sframes_t stallingWrite(snd_pcm_t* pcm, const void* frames, snd_pcm_uframes_t count)
{
    if (int ms = systemStallMs.exchange(0))
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return linuxAlsaSystemCalls()->writei(pcm, frames, count);
}

TEST(AlsaDevice, AStalledStreamIsRecoveredAndCounted)
{
    const char* check = std::getenv("QUILLMERE_AUDIO_CHECK");
    if (check == nullptr || std::string(check) != "alsa")
        GTEST_SKIP() << "needs a sound server; run tools/ci/audio_alsa.sh";
    AlsaCalls stalling = *linuxAlsaSystemCalls();
    stalling.writei = stallingWrite;
    linuxAlsaSetCalls(&stalling);
    platformSetWaveBackend(&linuxAlsaWave);
    Song* song = loadCarriedSong();
    ASSERT_TRUE(songPlay(song)) << "the default ALSA device did not open";
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    auto deviceStatus = [] {
        quillmere_device_status status{};
        EXPECT_TRUE(quillmere_device_get_status(&status));
        return status;
    };
    uint32_t before = deviceStatus().recoveries;
    systemStallMs = 500;   // the device's buffer holds 60 ms
    EXPECT_TRUE(waitFor([&] { return deviceStatus().recoveries > before; }, 5)) << "no underrun was recovered";
    int32_t fill = outputFillIndex();
    EXPECT_TRUE(waitFor([&] { return outputFillIndex() != fill; }, 5)) << "playback did not go on";
    EXPECT_FALSE(deviceStatus().lost);
    songFree(song);
    platformSetWaveBackend(nullptr);
    linuxAlsaSetCalls(nullptr);
}

TEST(DeviceOpenFailure, EachDeviceSaysWhyInOneLine)
{
    FakePcm refusing;
    refusing.openError = -ECONNREFUSED;
    fake = &refusing;
    linuxAlsaSetCalls(&fakeCalls);
    struct Case {
        const char* audio;
        std::string reason;
    };
    const std::string missingDir = ::testing::TempDir() + "no-such-folder/played.wav";
    const Case cases[] = {
        {"alsa", "ALSA device \"default\": Connection refused"},
        {"speakers", "QUILLMERE_AUDIO=speakers: no such device (alsa, null or wav:PATH)"},
        {nullptr, "WAV file \"" + missingDir + "\": No such file or directory"},
    };
    AudioSetting setting{"null"};
    Song* song = loadCarriedSong();
    for (const Case& c : cases) {
        std::string audio = c.audio != nullptr ? c.audio : "wav:" + missingDir;
        SCOPED_TRACE(audio);
        setting.set(audio);
        EXPECT_FALSE(songPlay(song));
        EXPECT_EQ(std::string(platformWaveOpenFailure()), c.reason);

        FILE* to = std::tmpfile();
        ASSERT_NE(to, nullptr);
        EXPECT_TRUE(noteOpenFailure(platformWaveOpenFailure(), to));
        std::rewind(to);
        char line[512] = {};
        ASSERT_NE(std::fgets(line, sizeof line, to), nullptr);
        EXPECT_EQ(std::string(line), "quillmere: no sound: " + c.reason + "; QUILLMERE_AUDIO=null runs without sound\n");
        EXPECT_EQ(std::fgetc(to), EOF);   // one line
        std::fclose(to);
        songStop(song);
    }
    // An open that works clears the reason, and no reason writes no line.
    setting.set("null");
    EXPECT_TRUE(songPlay(song));
    EXPECT_STREQ(platformWaveOpenFailure(), "");
    EXPECT_FALSE(noteOpenFailure(platformWaveOpenFailure(), stderr));
    songFree(song);
    linuxAlsaSetCalls(nullptr);
    fake = nullptr;
}

// The WAV file device when its file takes no more (a full disk): lost, and the song goes on by the
// clock; a file that takes everything is never lost.
TEST(WavFileDevice, LostWhenItsFileTakesNoMoreAndTheClockGoesOn)
{
    struct Case {
        std::string path;
        bool lost;
    };
    const Case cases[] = {
        {"/dev/full", true},
        {testing::TempDir() + "wav_device_test.wav", false},
    };
    AudioSetting setting{"null"};
    Song* song = loadCarriedSong();
    ASSERT_NE(song, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        setting.set("wav:" + c.path);
        ASSERT_TRUE(songPlay(song));
        // A few of stdio's buffers of frames, so that a write really reaches the file.
        SongStatus status{};
        EXPECT_TRUE(waitFor([&] { return songGetStatus(song, &status) && status.heardFrames > 30000; }));
        quillmere_device_status device{};
        ASSERT_TRUE(quillmere_device_get_status(&device));
        EXPECT_EQ(device.lost, c.lost);
        int64_t heard = status.heardFrames;
        EXPECT_TRUE(waitFor([&] { return songGetStatus(song, &status) && status.heardFrames > heard + 8820; }))
            << "the clock stopped";
        EXPECT_TRUE(songStop(song));
    }
    songFree(song);
    std::remove(cases[1].path.c_str());
}

TEST(DeviceLossNote, WrittenOnceWhenTheDeviceIsLost)
{
    FILE* to = std::tmpfile();
    ASSERT_NE(to, nullptr);
    bool noted = false;
    EXPECT_FALSE(noteDeviceLoss(noted, false, to));
    EXPECT_TRUE(noteDeviceLoss(noted, true, to));
    EXPECT_FALSE(noteDeviceLoss(noted, true, to));
    std::rewind(to);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, to), nullptr);
    EXPECT_STREQ(line, "quillmere: the sound device was lost; the song goes on without sound\n");
    EXPECT_EQ(std::fgetc(to), EOF);
    std::fclose(to);
}

TEST(LostLapNote, OneLineWithTheCountAndNoneForNoLap)
{
    struct Case {
        uint32_t laps;
        const char* line;   // null: nothing written
    };
    const Case cases[] = {
        {0, nullptr},
        {1, "quillmere: the output fell behind the device 1 time; old sound was heard\n"},
        {4000000000u, "quillmere: the output fell behind the device 4000000000 times; old sound was heard\n"},
    };
    for (const Case& c : cases) {
        FILE* to = std::tmpfile();
        ASSERT_NE(to, nullptr);
        EXPECT_EQ(noteLostLaps(c.laps, to), c.line != nullptr);
        std::rewind(to);
        char line[256] = {};
        if (c.line != nullptr) {
            ASSERT_NE(std::fgets(line, sizeof line, to), nullptr);
            EXPECT_STREQ(line, c.line);
        }
        EXPECT_EQ(std::fgetc(to), EOF);
        std::fclose(to);
    }
}

}  // namespace
