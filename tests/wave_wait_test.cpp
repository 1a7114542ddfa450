// The wait for the device (platformWaveWait) on each kind of device: the silent clock, the ALSA
// back end (with a stand-in for ALSA that drains in real time), and a device without a wait of its
// own. It returns once the position has got where it was asked to, long before its timeout; at
// once when it is there already; and, on a paused device, after its timeout with the position
// where it stood.
#include <gtest/gtest.h>

#include <alsa/asoundlib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/linux/alsa_calls.h"
#include "platform/linux/linux_platform.h"
#include "platform/platform.h"
#include "support/audio_setting.h"

namespace {

constexpr int32_t RATE = 44100;
constexpr uint32_t BYTES_PER_SECOND = RATE * PLATFORM_WAVE_FRAME_BYTES;

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---- A stand-in for ALSA: a buffer of 4096 frames drained in real time from the first write.
// Called by the streaming thread, and by the test's thread while that one is not running.
struct DrainingPcm {
    bool running = false;
    int64_t startNs = 0;
    int64_t consumedAtStart = 0;
    int64_t written = 0;
};
DrainingPcm pcm;
constexpr int64_t PCM_BUFFER = 4096;

int64_t consumed()
{
    if (!pcm.running)
        return pcm.consumedAtStart;
    int64_t frames = pcm.consumedAtStart + (nowNs() - pcm.startNs) * RATE / 1000000000;
    return frames < pcm.written ? frames : pcm.written;
}
int pcmOpen(snd_pcm_t** handle, int32_t)
{
    pcm = DrainingPcm{};
    *handle = reinterpret_cast<snd_pcm_t*>(&pcm);
    return 0;
}
snd_pcm_sframes_t pcmAvail(snd_pcm_t*) { return PCM_BUFFER - (pcm.written - consumed()); }
snd_pcm_sframes_t pcmWrite(snd_pcm_t*, const void*, snd_pcm_uframes_t count)
{
    int64_t room = PCM_BUFFER - (pcm.written - consumed());
    int64_t n = int64_t(count) < room ? int64_t(count) : room;
    if (n <= 0)
        return -EAGAIN;
    if (!pcm.running) {
        pcm.running = true;
        pcm.startNs = nowNs();
    }
    pcm.written += n;
    return n;
}
int pcmDelay(snd_pcm_t*, snd_pcm_sframes_t* frames)
{
    *frames = pcm.written - consumed();
    return 0;
}
int pcmWait(snd_pcm_t*, int)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return 1;
}
int pcmRecover(snd_pcm_t*, int error, int) { return error; }
// What it held is dropped: the position stands where it was played to.
int pcmDrop(snd_pcm_t*)
{
    pcm.consumedAtStart = consumed();
    pcm.written = pcm.consumedAtStart;
    pcm.running = false;
    return 0;
}
int pcmNothing(snd_pcm_t*) { return 0; }
int pcmPause(snd_pcm_t*, int) { return -ENOSYS; }

const AlsaCalls drainingCalls = {pcmOpen, pcmAvail,   pcmWrite,   pcmDelay, pcmWait,
                                 pcmRecover, pcmDrop, pcmNothing, pcmNothing, pcmPause};

// ---- A device without a wait of its own, played in real time from the write; it cannot pause.
std::atomic<int64_t> plainStartNs{0};
int32_t plainOpen(void**, int32_t) { return 0; }
int32_t plainPrepare(void*, void*, uint32_t) { return 0; }
int32_t plainWrite(void*)
{
    plainStartNs.store(nowNs());
    return 0;
}
uint32_t plainPosition(void*)
{
    return uint32_t((nowNs() - plainStartNs.load()) * RATE / 1000000000 * PLATFORM_WAVE_FRAME_BYTES);
}
void plainNothing(void*) {}
const WaveBackend plainBackend = {plainOpen,    plainPrepare, plainWrite, plainPosition, plainNothing,
                                  plainNothing, plainNothing, nullptr,    nullptr,       nullptr};

struct Device {
    const char* name;
    std::function<void()> choose;   // sets up the back end the next open uses
    bool pauses;
};

class WaveWait : public ::testing::Test {
protected:
    void TearDown() override
    {
        platformWaveReset(wave);
        platformWaveUnprepare(wave);
        platformWaveClose(wave);
        platformSetWaveBackend(nullptr);
        linuxAlsaSetCalls(nullptr);
    }
    void start(const Device& device)
    {
        if (wave != nullptr) {
            platformWaveReset(wave);
            platformWaveUnprepare(wave);
            platformWaveClose(wave);
            wave = nullptr;
        }
        device.choose();
        ASSERT_EQ(platformWaveOpen(&wave, RATE, 0), 0);
        ASSERT_EQ(platformWavePrepare(wave, buffer.data(), uint32_t(buffer.size() * sizeof(int16_t))), 0);
        ASSERT_EQ(platformWaveWrite(wave), 0);
    }
    // Milliseconds that a wait for `bytes` past the position took.
    double waitAhead(uint32_t bytes, uint32_t timeoutMs, uint32_t* target)
    {
        *target = platformWavePosition(wave) + bytes;
        int64_t before = nowNs();
        platformWaveWait(wave, *target, timeoutMs);
        return double(nowNs() - before) * 1e-6;
    }

    std::vector<int16_t> buffer = std::vector<int16_t>(size_t(RATE) * 2 * 2);
    PlatformWave* wave = nullptr;
    AudioSetting audio{"null"};
};

const Device devices[] = {
    {"the silent clock", [] { platformSetWaveBackend(nullptr); }, true},
    {"ALSA", [] {
         linuxAlsaSetCalls(&drainingCalls);
         platformSetWaveBackend(&linuxAlsaWave);
     }, true},
    {"a device without a wait of its own", [] { platformSetWaveBackend(&plainBackend); }, false},
};

TEST_F(WaveWait, ReturnsWhenThePositionGetsThereAndNotBefore)
{
    if (linuxTimeScale() != 1.0)
        GTEST_SKIP() << "the devices here play in real time";
    for (const Device& device : devices) {
        SCOPED_TRACE(device.name);
        start(device);
        // Past the start, where the ALSA back end has begun to report its position.
        platformWaveWait(wave, BYTES_PER_SECOND / 10, 2000);
        uint32_t target = 0;
        // A tenth of a second ahead, with a timeout fifty times as long.
        double ms = waitAhead(BYTES_PER_SECOND / 10, 5000, &target);
        EXPECT_GE(int32_t(platformWavePosition(wave) - target), 0) << "returned before the position";
        EXPECT_LT(ms, 2500.0) << "slept to the timeout, past the position";
        // Already there: at once, the position passed.
        ms = waitAhead(uint32_t(-PLATFORM_WAVE_FRAME_BYTES), 5000, &target);
        EXPECT_LT(ms, 2500.0);
    }
}

TEST_F(WaveWait, APausedDeviceIsWaitedForUntilTheTimeout)
{
    if (linuxTimeScale() != 1.0)
        GTEST_SKIP() << "the devices here play in real time";
    for (const Device& device : devices) {
        if (!device.pauses)
            continue;
        SCOPED_TRACE(device.name);
        start(device);
        platformWaveWait(wave, BYTES_PER_SECOND / 10, 2000);
        ASSERT_EQ(platformWavePause(wave), 0);
        // The ALSA back end stops the device from its streaming thread: let it.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        uint32_t stood = platformWavePosition(wave);
        uint32_t target = 0;
        double ms = waitAhead(BYTES_PER_SECOND / 100, 60, &target);
        EXPECT_EQ(platformWavePosition(wave), stood);
        EXPECT_GE(ms, 55.0) << "returned before the timeout with the position short";
        ASSERT_EQ(platformWaveResume(wave), 0);
        ms = waitAhead(BYTES_PER_SECOND / 10, 5000, &target);
        EXPECT_GE(int32_t(platformWavePosition(wave) - target), 0);
        EXPECT_LT(ms, 2500.0);
    }
}

}  // namespace
