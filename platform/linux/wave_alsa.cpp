#include <alsa/asoundlib.h>
#include <pthread.h>

#include <atomic>
#include <cstdarg>
#include <new>

#include "platform/linux/linux_platform.h"

// The system's default ALSA device. A thread of its own streams the looping buffer into ALSA;
// the position is what has really been played: frames handed over minus ALSA's delay.
struct AlsaWave {
    snd_pcm_t* pcm;
    const int16_t* buffer;
    uint32_t bufferFrames;
    pthread_t thread;
    bool streaming;
    std::atomic<bool> stopRequest;
    std::atomic<uint64_t> playedFrames;
    // Touched by every position query: the streaming thread reads it before it copies, so the
    // blocks that the player refilled before a query are visible to the copy after it.
    std::atomic<uint32_t> queries;
    uint64_t handedFrames;
    uint32_t cursor;
};

static const int32_t ALSA_LATENCY_US = 60000;
static const snd_pcm_uframes_t ALSA_CHUNK_FRAMES = 1024;

// ALSA prints its own complaints to stderr; a platform layer reports only through results.
static void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

static int32_t alsaOpen(void** context, int32_t sampleRate)
{
    if (sampleRate <= 0)
        return 1;
    snd_lib_error_set_handler(quietAlsa);
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
        return 1;
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2,
                           unsigned(sampleRate), 1, ALSA_LATENCY_US) < 0) {
        snd_pcm_close(pcm);
        return 1;
    }
    AlsaWave* wave = static_cast<AlsaWave*>(platformAlloc(sizeof(AlsaWave)));
    if (wave == nullptr) {
        snd_pcm_close(pcm);
        return 1;
    }
    new (wave) AlsaWave{};
    wave->pcm = pcm;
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

static void publishPosition(AlsaWave* wave)
{
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(wave->pcm, &delay) < 0 || delay < 0)
        delay = 0;
    uint64_t played = wave->handedFrames - (uint64_t(delay) < wave->handedFrames ? uint64_t(delay) : wave->handedFrames);
    // Never report going back: the player reads a drop as a jump of almost 2^32 bytes.
    if (played > wave->playedFrames.load(std::memory_order_relaxed))
        wave->playedFrames.store(played, std::memory_order_release);
}

static void* alsaStream(void* context)
{
    AlsaWave* wave = static_cast<AlsaWave*>(context);
    while (!wave->stopRequest.load(std::memory_order_acquire)) {
        wave->queries.load(std::memory_order_acquire);
        snd_pcm_sframes_t room = snd_pcm_avail_update(wave->pcm);
        if (room < 0) {
            snd_pcm_recover(wave->pcm, int(room), 1);
            continue;
        }
        if (snd_pcm_uframes_t(room) < ALSA_CHUNK_FRAMES / 2) {
            snd_pcm_wait(wave->pcm, 20);
            publishPosition(wave);
            continue;
        }
        snd_pcm_uframes_t count = snd_pcm_uframes_t(room);
        if (count > ALSA_CHUNK_FRAMES)
            count = ALSA_CHUNK_FRAMES;
        if (count > wave->bufferFrames - wave->cursor)
            count = wave->bufferFrames - wave->cursor;
        snd_pcm_sframes_t written = snd_pcm_writei(wave->pcm, wave->buffer + size_t(wave->cursor) * 2, count);
        if (written < 0) {
            snd_pcm_recover(wave->pcm, int(written), 1);
            continue;
        }
        wave->cursor += uint32_t(written);
        if (wave->cursor >= wave->bufferFrames)
            wave->cursor = 0;
        wave->handedFrames += uint64_t(written);
        publishPosition(wave);
    }
    return nullptr;
}

static int32_t alsaWrite(void* context)
{
    AlsaWave* wave = static_cast<AlsaWave*>(context);
    if (wave->streaming || wave->buffer == nullptr || wave->bufferFrames == 0)
        return 1;
    wave->stopRequest.store(false);
    wave->playedFrames.store(0);
    wave->handedFrames = 0;
    wave->cursor = 0;
    if (pthread_create(&wave->thread, nullptr, alsaStream, wave) != 0)
        return 1;
    linuxRequestRealtime(uint64_t(wave->thread));
    wave->streaming = true;
    return 0;
}

static uint32_t alsaPosition(void* context)
{
    AlsaWave* wave = static_cast<AlsaWave*>(context);
    wave->queries.fetch_add(1, std::memory_order_acq_rel);
    return uint32_t(wave->playedFrames.load(std::memory_order_acquire) * 4);
}

static void alsaReset(void* context)
{
    AlsaWave* wave = static_cast<AlsaWave*>(context);
    if (wave->streaming) {
        wave->stopRequest.store(true, std::memory_order_release);
        pthread_join(wave->thread, nullptr);
        wave->streaming = false;
    }
    snd_pcm_drop(wave->pcm);
    snd_pcm_prepare(wave->pcm);
    wave->playedFrames.store(0);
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
    snd_pcm_close(wave->pcm);
    wave->~AlsaWave();
    platformFree(wave);
}

const WaveBackend linuxAlsaWave = {alsaOpen,  alsaPrepare,   alsaWrite, alsaPosition,
                                   alsaReset, alsaUnprepare, alsaClose};
