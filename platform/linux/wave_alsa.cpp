#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>

#include "platform/linux/alsa_calls.h"
#include "platform/linux/linux_platform.h"
#include "platform/os.h"

// The system's default ALSA device. A thread of its own streams the looping buffer into ALSA;
// the position is what has really been played: frames handed over minus ALSA's delay.
// Underruns and suspends are recovered and counted. A device that has gone away (every recovery
// fails) is replaced by the monotonic clock from the last position played, so playback runs on
// silently at the speed it had.
struct AlsaWave {
    const AlsaCalls* calls;
    snd_pcm_t* pcm;
    int32_t sampleRate;
    const int16_t* buffer;
    uint32_t bufferFrames;
    pthread_t thread;
    bool streaming;
    std::atomic<bool> stopRequest;
    std::atomic<uint64_t> playedFrames;
    // Touched by every position query: the streaming thread reads it before it copies, so the
    // blocks that the player refilled before a query are visible to the copy after it.
    std::atomic<uint32_t> queries;
    std::atomic<uint32_t> recoveries;
    // Set once the device is gone; lostNs and lostFrames are written before it.
    std::atomic<bool> lost;
    int64_t lostNs;
    uint64_t lostFrames;
    uint64_t handedFrames;
    uint32_t cursor;
    int64_t failingSinceNs;   // the first of the errors since the last frame taken; 0: none
    // With a long latency (platformWaveOpen's) the thread naps between writes, for half of
    // what the device holds; otherwise it waits on the device for every chunk.
    bool naps;
    std::atomic<bool> pauseRequest;
    bool paused;          // the streaming thread has stopped the device
    bool dropped;         // ... by dropping what it held, since it could not pause
    bool lostPaused;      // paused after the device was lost: the clock's position stands still
    // A wait for the position (alsaWait): the frame waited for (UINT64_MAX: nobody waits) and the
    // word the waiter sleeps on, bumped by the streaming thread once the position gets there.
    std::atomic<uint64_t> wakeAtFrame;
    std::atomic<uint32_t> wakeCount;
};

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "the wake word is a futex");

static void futexWait(std::atomic<uint32_t>* word, uint32_t expected, int64_t timeoutNs)
{
    timespec timeout;
    timeout.tv_sec = time_t(timeoutNs / 1000000000);
    timeout.tv_nsec = long(timeoutNs % 1000000000);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, &timeout, nullptr, 0);
}

// Called by the streaming thread after it moved the position or gave the device up.
static void wakeWaiter(AlsaWave* wave)
{
    if (!wave->lost.load() && wave->playedFrames.load() < wave->wakeAtFrame.load())
        return;
    wave->wakeCount.fetch_add(1);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&wave->wakeCount), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

static const int32_t ALSA_LATENCY_US = 60000;
static const snd_pcm_uframes_t ALSA_CHUNK_FRAMES = 1024;
static const int64_t ALSA_NAP_MIN_NS = 2000000;
static const int64_t ALSA_NAP_MAX_NS = 100000000;

// ALSA prints its own complaints to stderr; a platform layer reports only through results.
static void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

// The latency asked of ALSA: the platform's setting where it is longer than our short one.
static int32_t alsaLatencyUs()
{
    const int64_t asked = int64_t(osWaveOpenLatency()) * 1000;
    return asked > ALSA_LATENCY_US ? int32_t(asked) : ALSA_LATENCY_US;
}

static int systemOpen(snd_pcm_t** pcm, int32_t sampleRate)
{
    int result = snd_pcm_open(pcm, LINUX_ALSA_DEVICE, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (result < 0)
        return result;
    result = snd_pcm_set_params(*pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2,
                                unsigned(sampleRate), 1, unsigned(alsaLatencyUs()));
    if (result < 0) {
        snd_pcm_close(*pcm);
        *pcm = nullptr;
    }
    return result;
}

static const AlsaCalls systemCalls = {systemOpen,   snd_pcm_avail_update, snd_pcm_writei,
                                      snd_pcm_delay, snd_pcm_wait,        snd_pcm_recover,
                                      snd_pcm_drop,  snd_pcm_prepare,     snd_pcm_close,
                                      snd_pcm_pause};
static std::atomic<const AlsaCalls*> installedCalls{nullptr};

const AlsaCalls* linuxAlsaSystemCalls() { return &systemCalls; }
void linuxAlsaSetCalls(const AlsaCalls* calls) { installedCalls.store(calls); }

// Fails with ALSA's own (negative) error code, or PLATFORM_WAVE_FAILED.
static int32_t alsaOpen(void** context, int32_t sampleRate)
{
    if (sampleRate <= 0)
        return PLATFORM_WAVE_FAILED;
    snd_lib_error_set_handler(quietAlsa);
    const AlsaCalls* calls = installedCalls.load();
    if (calls == nullptr)
        calls = &systemCalls;
    snd_pcm_t* pcm = nullptr;
    int result = calls->open(&pcm, sampleRate);
    if (result < 0)
        return result;
    if (pcm == nullptr)
        return PLATFORM_WAVE_FAILED;
    AlsaWave* wave = static_cast<AlsaWave*>(platformAlloc(sizeof(AlsaWave)));
    if (wave == nullptr) {
        calls->close(pcm);
        return PLATFORM_WAVE_FAILED;
    }
    new (wave) AlsaWave{};
    wave->wakeAtFrame.store(UINT64_MAX);
    wave->calls = calls;
    wave->pcm = pcm;
    wave->sampleRate = sampleRate;
    wave->naps = alsaLatencyUs() > ALSA_LATENCY_US;
    *context = wave;
    return 0;
}

static int32_t alsaPrepare(void* context, void* buffer, uint32_t bytes)
{
    AlsaWave* wave = static_cast<AlsaWave*>(context);
    wave->buffer = static_cast<const int16_t*>(buffer);
    wave->bufferFrames = buffer != nullptr ? bytes / PLATFORM_WAVE_FRAME_BYTES : 0;
    return 0;
}

// Returns the device's delay: the frames handed over and not yet heard.
static snd_pcm_sframes_t publishPosition(AlsaWave* wave)
{
    snd_pcm_sframes_t delay = 0;
    if (wave->calls->delay(wave->pcm, &delay) < 0 || delay < 0)
        delay = 0;
    uint64_t played = wave->handedFrames - (uint64_t(delay) < wave->handedFrames ? uint64_t(delay) : wave->handedFrames);
    // Never report going back: the player reads a drop as a jump of almost 2^32 bytes.
    if (played > wave->playedFrames.load(std::memory_order_relaxed))
        wave->playedFrames.store(played);
    wakeWaiter(wave);
    return delay;
}

// The clock takes over from the last position played, at the speed of the clock devices.
static void loseDevice(AlsaWave* wave)
{
    wave->lostFrames = wave->playedFrames.load(std::memory_order_relaxed);
    wave->lostNs = linuxMonotonicNs();
    wave->lost.store(true);
    wakeWaiter(wave);
}

// Deals with an error from ALSA; false when the device is gone. Underruns and suspends are
// recovered and counted; a busy device is tried again; anything else, or errors that go on for
// too long however they are recovered, means the device has gone away.
static bool survive(AlsaWave* wave, int error)
{
    int64_t now = linuxMonotonicNs();
    if (wave->failingSinceNs == 0)
        wave->failingSinceNs = now;
    else if (now - wave->failingSinceNs > LINUX_ALSA_GIVE_UP_NS)
        return false;
    if (error == -EAGAIN || error == -EINTR)
        return true;
    if (error != -EPIPE && error != -ESTRPIPE)
        return false;
    if (wave->calls->recover(wave->pcm, error, 1) < 0)
        return false;
    wave->recoveries.fetch_add(1, std::memory_order_relaxed);
    return true;
}

static void* alsaStream(void* context)
{
    AlsaWave* wave = static_cast<AlsaWave*>(context);
    const AlsaCalls* calls = wave->calls;
    while (!wave->stopRequest.load(std::memory_order_acquire)) {
        if (wave->pauseRequest.load(std::memory_order_acquire) != wave->paused) {
            if (!wave->paused) {
                // A device that cannot pause drops what it holds; those frames count as played.
                wave->dropped = calls->pause(wave->pcm, 1) < 0;
                if (wave->dropped)
                    calls->drop(wave->pcm);
                wave->paused = true;
            } else {
                if (wave->dropped || calls->pause(wave->pcm, 0) < 0)
                    calls->prepare(wave->pcm);
                wave->paused = false;
            }
        }
        if (wave->paused) {
            usleep(5000);
            continue;
        }
        wave->queries.load(std::memory_order_acquire);
        snd_pcm_sframes_t room = calls->avail(wave->pcm);
        if (room < 0) {
            if (!survive(wave, int(room)))
                break;
            continue;
        }
        if (wave->naps && snd_pcm_uframes_t(room) < ALSA_CHUNK_FRAMES / 2) {
            // Sleep while the device plays half of what it holds instead of waiting on it, whose
            // poll (through a sound server's plug-in) wakes far more often than it needs sound;
            // between ALSA_NAP_MIN_NS and ALSA_NAP_MAX_NS, so that a pause or a stop is taken up soon.
            int64_t ns = int64_t(publishPosition(wave)) * 500000000 / wave->sampleRate;
            ns = ns < ALSA_NAP_MIN_NS ? ALSA_NAP_MIN_NS : ns > ALSA_NAP_MAX_NS ? ALSA_NAP_MAX_NS : ns;
            linuxSleepUntilNs(linuxMonotonicNs() + ns);
            continue;
        }
        if (snd_pcm_uframes_t(room) < ALSA_CHUNK_FRAMES / 2) {
            int ready = calls->wait(wave->pcm, 20);
            if (ready < 0 && !survive(wave, ready))
                break;
            publishPosition(wave);
            continue;
        }
        snd_pcm_uframes_t count = snd_pcm_uframes_t(room);
        if (count > ALSA_CHUNK_FRAMES && !wave->naps)
            count = ALSA_CHUNK_FRAMES;
        if (count > wave->bufferFrames - wave->cursor)
            count = wave->bufferFrames - wave->cursor;
        snd_pcm_sframes_t written = calls->writei(wave->pcm, wave->buffer + size_t(wave->cursor) * 2, count);
        if (written < 0) {
            if (!survive(wave, int(written)))
                break;
            continue;
        }
        if (written > 0)
            wave->failingSinceNs = 0;
        wave->cursor += uint32_t(written);
        if (wave->cursor >= wave->bufferFrames)
            wave->cursor = 0;
        wave->handedFrames += uint64_t(written);
        publishPosition(wave);
    }
    if (!wave->stopRequest.load(std::memory_order_acquire))
        loseDevice(wave);
    return nullptr;
}

static int32_t alsaWrite(void* context)
{
    AlsaWave* wave = static_cast<AlsaWave*>(context);
    if (wave->streaming || wave->buffer == nullptr || wave->bufferFrames == 0)
        return PLATFORM_WAVE_FAILED;
    wave->stopRequest.store(false);
    wave->playedFrames.store(0);
    wave->lost.store(false);
    wave->handedFrames = 0;
    wave->cursor = 0;
    wave->failingSinceNs = 0;
    if (pthread_create(&wave->thread, nullptr, alsaStream, wave) != 0)
        return PLATFORM_WAVE_FAILED;
    linuxRequestRealtime(uint64_t(wave->thread));
    wave->streaming = true;
    return 0;
}

// The clock that stands in for a lost device; still while paused. Position, pause and resume are
// all called by the player's output thread, after the streaming thread has ended.
static uint64_t clockFrames(const AlsaWave* wave)
{
    if (wave->lostPaused)
        return wave->lostFrames;
    double seconds = double(linuxMonotonicNs() - wave->lostNs) * 1e-9;
    return wave->lostFrames + uint64_t(seconds * linuxTimeScale() * double(wave->sampleRate));
}

static uint32_t alsaPosition(void* context)
{
    AlsaWave* wave = static_cast<AlsaWave*>(context);
    wave->queries.fetch_add(1, std::memory_order_acq_rel);
    uint64_t frames = wave->playedFrames.load(std::memory_order_acquire);
    if (wave->lost.load(std::memory_order_acquire))
        frames = clockFrames(wave);
    return uint32_t(frames * PLATFORM_WAVE_FRAME_BYTES);  // the 32-bit byte count wraps like the system's
}

// The player's thread sleeps until the streaming thread has published the position (it does after
// every write and every wait of its own on the device), so it wakes no more often than the device
// asks for sound. After a loss the clock that stands in for the device is waited for instead.
static void alsaWait(void* context, uint32_t bytes, uint32_t milliseconds)
{
    AlsaWave* wave = static_cast<AlsaWave*>(context);
    int64_t deadline = linuxDeadlineNs(milliseconds);
    for (;;) {
        if (wave->lost.load()) {
            uint64_t played = clockFrames(wave);
            int32_t ahead = int32_t(bytes - uint32_t(played * PLATFORM_WAVE_FRAME_BYTES));
            if (ahead <= 0)
                return;
            if (!wave->lostPaused) {
                uint64_t target = played + (uint64_t(ahead) + PLATFORM_WAVE_FRAME_BYTES - 1) / PLATFORM_WAVE_FRAME_BYTES;
                double framesPerNs = linuxTimeScale() * double(wave->sampleRate) * 1e-9;
                int64_t reached = wave->lostNs + int64_t((double(target - wave->lostFrames) + 0.5) / framesPerNs);
                deadline = reached < deadline ? reached : deadline;
            }
            linuxSleepUntilNs(deadline);
            return;
        }
        uint64_t played = wave->playedFrames.load();
        int32_t ahead = int32_t(bytes - uint32_t(played * PLATFORM_WAVE_FRAME_BYTES));
        int64_t now = linuxMonotonicNs();
        if (ahead <= 0 || now >= deadline)
            return;
        if (!wave->streaming) {
            linuxSleepUntilNs(deadline);
            return;
        }
        uint32_t seen = wave->wakeCount.load();
        wave->wakeAtFrame.store(played + (uint64_t(ahead) + PLATFORM_WAVE_FRAME_BYTES - 1) / PLATFORM_WAVE_FRAME_BYTES);
        // Looked at again after the frame is set: a position published before it would wake nobody.
        if (wave->playedFrames.load() < wave->wakeAtFrame.load() && !wave->lost.load())
            futexWait(&wave->wakeCount, seen, deadline - now);
        wave->wakeAtFrame.store(UINT64_MAX);
    }
}

static void alsaReset(void* context)
{
    AlsaWave* wave = static_cast<AlsaWave*>(context);
    if (wave->streaming) {
        wave->stopRequest.store(true, std::memory_order_release);
        pthread_join(wave->thread, nullptr);
        wave->streaming = false;
    }
    wave->pauseRequest.store(false);
    wave->paused = false;
    wave->lostPaused = false;
    wave->calls->drop(wave->pcm);
    wave->calls->prepare(wave->pcm);
    wave->playedFrames.store(0);
    wave->lost.store(false);
}

static int32_t alsaPause(void* context)
{
    AlsaWave* wave = static_cast<AlsaWave*>(context);
    if (wave->lost.load(std::memory_order_acquire) && !wave->lostPaused) {
        wave->lostFrames = clockFrames(wave);
        wave->lostPaused = true;
    }
    wave->pauseRequest.store(true, std::memory_order_release);
    return 0;
}

static int32_t alsaResume(void* context)
{
    AlsaWave* wave = static_cast<AlsaWave*>(context);
    if (wave->lost.load(std::memory_order_acquire) && wave->lostPaused) {
        wave->lostNs = linuxMonotonicNs();
        wave->lostPaused = false;
    }
    wave->pauseRequest.store(false, std::memory_order_release);
    return 0;
}

static void alsaUnprepare(void* context)
{
    AlsaWave* wave = static_cast<AlsaWave*>(context);
    if (wave->streaming)
        alsaReset(wave);
    wave->buffer = nullptr;
    wave->bufferFrames = 0;
}

static void alsaClose(void* context)
{
    AlsaWave* wave = static_cast<AlsaWave*>(context);
    alsaReset(wave);
    wave->calls->close(wave->pcm);
    wave->~AlsaWave();
    platformFree(wave);
}

PlatformWaveStatus linuxAlsaStatus(void* context)
{
    const AlsaWave* wave = static_cast<const AlsaWave*>(context);
    PlatformWaveStatus status{};
    status.recoveries = wave->recoveries.load(std::memory_order_relaxed);
    status.lost = wave->lost.load(std::memory_order_acquire);
    return status;
}

const WaveBackend linuxAlsaWave = {alsaOpen,  alsaPrepare,   alsaWrite, alsaPosition, alsaReset,
                                   alsaUnprepare, alsaClose, alsaPause, alsaResume, alsaWait};
