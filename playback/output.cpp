#include "playback/output.h"

#include <cmath>
#include <cstring>
#include <new>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "mixer/voice.h"
#include "platform/platform.h"
#include "player/channel.h"
#include "player/clock.h"
#include "song/file.h"

const int32_t bufferMs = 1000;

std::atomic<uint8_t> threadStopRequest;
std::atomic<uint8_t> threadMixing;
std::atomic<uint8_t> threadEnded{1};

// Everything the driver owns, in one place. The mode says who owns it: nobody, playback on the
// device with its thread, or the offline render.
struct OutputState {
    OutputMode mode;
    int32_t blockFrames;
    int32_t bufferFrames;
    int32_t blockCount;
    Song* currentSong;
    std::atomic<int32_t> fillIndex;
    std::atomic<int32_t> audibleIndex;
    TimingEntry* timingTable;
    int16_t* outputBuffer;
    void* mixBufferBlock;     // as allocated
    float* mixBuffer;         // its first 16-byte-aligned address
    PlatformWave* waveDevice;
    PlatformThread* playThread;
};

static OutputState out;

// Gives back the buffers and the timing table; the device and the thread are songStop's.
static void releaseOutputMemory()
{
    platformFree(out.mixBufferBlock);
    out.mixBufferBlock = nullptr;
    out.mixBuffer = nullptr;
    platformFree(out.outputBuffer);
    out.outputBuffer = nullptr;
    platformFree(out.timingTable);
    out.timingTable = nullptr;
}

bool prepareOutput(Song* song)
{
    out.blockFrames = outputBlockFramesFor(mixRate);
    out.bufferFrames = (bufferMs / OUTPUT_BLOCK_MS) * out.blockFrames * 2;
    out.blockCount = out.bufferFrames / out.blockFrames;
    rampLength = mixRate * 128 / 44100;
    invRampLength = 1.0f / float(rampLength);
    resetVoices();
    resetSongState(song);
    out.currentSong = song;
    out.timingTable = static_cast<TimingEntry*>(platformAlloc(sizeof(TimingEntry) * size_t(out.blockCount)));
    if (out.timingTable == nullptr)
        return false;
    for (int32_t k = 0; k < out.blockCount; k++)
        new (&out.timingTable[k]) TimingEntry{};
    return true;
}

bool allocateOutputBuffers()
{
    out.outputBuffer = static_cast<int16_t*>(platformAlloc(size_t(out.bufferFrames) * OUTPUT_FRAME_BYTES));
    out.mixBufferBlock = platformAlloc(size_t(out.bufferFrames) * 8 + 256);
    if (out.outputBuffer == nullptr || out.mixBufferBlock == nullptr) {
        releaseOutputMemory();
        return false;
    }
    uintptr_t address = reinterpret_cast<uintptr_t>(out.mixBufferBlock);
    out.mixBuffer = reinterpret_cast<float*>((address + 15) & ~uintptr_t(15));
    return true;
}

bool startRender(Song* song)
{
    songStop(song);
    if (!prepareOutput(song) || !allocateOutputBuffers()) {
        songStop(song);
        return false;
    }
    out.mode = OUTPUT_RENDER;
    return true;
}

bool songPlay(Song* song)
{
    if (song == nullptr)
        return false;
    songStop(song);
    if (!fileCallbacksInstalled())
        return false;
    // Our choice: where memory runs out, playback refuses to start, as without a device.
    if (!prepareOutput(song)) {
        songStop(song);
        return false;
    }
    if (platformWaveOpen(&out.waveDevice, mixRate) != 0) {
        out.waveDevice = nullptr;
        return false;
    }
    if (!allocateOutputBuffers()) {
        songStop(song);
        return false;
    }
    out.mode = OUTPUT_DEVICE;
    platformWavePrepare(out.waveDevice, out.outputBuffer, uint32_t(out.bufferFrames) * OUTPUT_FRAME_BYTES);
    do
        fillBlock();
    while (out.fillIndex.load(std::memory_order_relaxed) != 0);
    platformWaveWrite(out.waveDevice);
    threadStopRequest.store(0);
    // Mended: cleared here as well as in the thread, so that a stop issued before the new thread
    // runs cannot take the previous thread's "ended" for this one's.
    threadEnded.store(0);
    out.playThread = platformThreadCreate(outputThread);
    if (out.playThread == nullptr)
        threadEnded.store(1);
    else
        platformThreadSetTimeCritical(out.playThread);
    return true;
}

void waitForMixerIdle()
{
    while (threadMixing.load()) {
    }
}

bool songStop(Song* song)
{
    if (song == nullptr)
        return false;
    threadStopRequest.store(1);
    waitForMixerIdle();
    if (out.playThread != nullptr) {
        while (!threadEnded.load())
            platformSleep(10);
        platformThreadRelease(out.playThread);
        out.playThread = nullptr;
    }
    platformWaveReset(out.waveDevice);
    if (out.outputBuffer != nullptr)
        platformWaveUnprepare(out.waveDevice);
    releaseOutputMemory();
    out.currentSong = nullptr;
    platformWaveClose(out.waveDevice);
    out.waveDevice = nullptr;
    out.mode = OUTPUT_IDLE;
    out.fillIndex.store(0);
    out.audibleIndex.store(0);
    return true;
}

bool songFree(Song* song)
{
    if (!song)
        return false;
    // Mended: only the song in use is stopped (waiting for the output thread to finish its block);
    // freeing another song leaves playback or the render running.
    if (out.currentSong == song)
        songStop(song);
    releaseSong(song);
    return true;
}

int32_t songGetOrder(Song* song)
{
    if (song == nullptr || out.timingTable == nullptr)
        return 0;
    return out.timingTable[out.audibleIndex.load(std::memory_order_acquire)].order.load(std::memory_order_acquire);
}

void fillBlock()
{
    Song* song = out.currentSong;
    if (song == nullptr || out.mixBuffer == nullptr)
        return;  // nothing is set up for playing
    int32_t index = out.fillIndex.load(std::memory_order_relaxed);
    float* block = out.mixBuffer + size_t(index) * size_t(out.blockFrames) * 2;
    std::memset(block, 0, size_t(out.blockFrames) * 2 * sizeof(float));
    int32_t left = song->tickSamplesLeft;
    int32_t done = 0;
    while (done < out.blockFrames) {
        // Mended: a count at or below 0 also starts a tick, and a tick never lasts under one
        // frame, so a damaged clock cannot stall or reverse the block.
        if (left <= 0) {
            if (song->tickFunction != nullptr)
                song->tickFunction(song);
            left = song->samplesPerTick > 0 ? song->samplesPerTick : 1;
        }
        int32_t n = left < out.blockFrames - done ? left : out.blockFrames - done;
        mixVoices(block + size_t(done) * 2, n);
        done += n;
        left -= n;
    }
    out.timingTable[index].order.store(uint8_t(song->order), std::memory_order_release);
    song->tickSamplesLeft = left;
    clipToOutput(out.outputBuffer + size_t(index) * size_t(out.blockFrames) * 2, block, out.blockFrames);
    index++;
    if (index == out.blockCount)
        index = 0;
    out.fillIndex.store(index, std::memory_order_relaxed);
}

void clipToOutput(int16_t* dst, const float* src, int32_t frames)
{
    if (frames <= 0 || dst == nullptr || src == nullptr)
        return;
    int32_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
    // Four at a time, the same values as below: NaN becomes +0, the clamp comes before the rounding
    // (which changes nothing: the bounds are whole numbers), and the conversion rounds halves to even
    // in the default rounding mode, as nearbyint does.
    const __m128 low = _mm_set1_ps(-32768.0f), high = _mm_set1_ps(32767.0f);
    for (; i + 8 <= frames * 2; i += 8) {
        __m128 a = _mm_loadu_ps(src + i), b = _mm_loadu_ps(src + i + 4);
        a = _mm_min_ps(_mm_max_ps(_mm_and_ps(a, _mm_cmpord_ps(a, a)), low), high);
        b = _mm_min_ps(_mm_max_ps(_mm_and_ps(b, _mm_cmpord_ps(b, b)), low), high);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b)));
    }
#endif
    for (; i < frames * 2; i++) {
        float value = std::nearbyint(src[i]);  // halves to even in the default rounding mode
        int16_t sample;
        if (value >= 32767.0f)
            sample = 32767;
        else if (value <= -32768.0f)
            sample = -32768;
        else if (value == value)
            sample = int16_t(value);
        else
            sample = 0;  // our choice: a NaN plays as silence
        dst[i] = sample;
    }
}

// The device went round the whole loop since the last poll (the thread was held up for longer
// than the buffer lasts): it has played blocks that were never refilled. Counted; the blocks ahead
// of it are then all refilled at once, so the song goes on from its next block rather than after
// another stale stretch. Returns the first frame of the block playing now.
static std::atomic<uint32_t> lostLaps;
static uint64_t catchUpAfterLostLap(uint64_t notRefilledFrom, uint64_t played, int32_t playing)
{
    if (notRefilledFrom != UINT64_MAX && played - notRefilledFrom >= uint64_t(out.bufferFrames)) {
        lostLaps.fetch_add(1, std::memory_order_relaxed);
        int32_t next = playing + 1 == out.blockCount ? 0 : playing + 1;
        out.fillIndex.store(next, std::memory_order_relaxed);
        out.audibleIndex.store(next, std::memory_order_release);
    }
    return played - played % uint64_t(out.blockFrames);
}

uint32_t outputLostLaps() { return lostLaps.load(std::memory_order_relaxed); }

uint32_t outputThread()
{
    threadEnded.store(0);
    // The device counts bytes in 32 bits, which wraps after about 6.8 hours. We add up the
    // differences in 64 bits so that the block keeps following the real play position.
    uint64_t playedBytes = 0;
    uint32_t previousBytes = 0;
    bool firstPoll = true;
    uint64_t notRefilledFrom = UINT64_MAX;   // the first frame of the block playing at the last poll
    while (!threadStopRequest.load()) {
        uint32_t bytes = platformWavePosition(out.waveDevice);
        if (firstPoll) {
            playedBytes = bytes;
            previousBytes = bytes;
            firstPoll = false;
        } else if (int32_t(bytes - previousBytes) >= 0) {
            playedBytes += bytes - previousBytes;
            previousBytes = bytes;
        }
        // Our choice: a device that reports a step back is ignored until it passes its old position.
        uint64_t played = playedBytes / OUTPUT_FRAME_BYTES;
        int32_t playing = int32_t((played % uint64_t(out.bufferFrames)) / uint64_t(out.blockFrames));
        notRefilledFrom = catchUpAfterLostLap(notRefilledFrom, played, playing);
        while (out.fillIndex.load(std::memory_order_relaxed) != playing) {
            threadMixing.store(1);
            // Mend: the cursor moves before the refill, so the main thread never reads the entry
            // being rewritten, which would already hold the order of about two seconds later.
            int32_t next = out.audibleIndex.load(std::memory_order_relaxed) + 1;
            out.audibleIndex.store(next == out.blockCount ? 0 : next, std::memory_order_release);
            fillBlock();
            threadMixing.store(0);
        }
        platformSleep(5);
    }
    threadEnded.store(1);
    return 0;
}

int32_t outputBlockFrames() { return out.blockFrames; }
int32_t outputBufferFrames() { return out.bufferFrames; }
int32_t outputBlockCount() { return out.blockCount; }
int32_t outputFillIndex() { return out.fillIndex.load(); }
int32_t outputAudibleIndex() { return out.audibleIndex.load(); }
Song* outputCurrentSong() { return out.currentSong; }
bool outputDeviceOpen() { return out.waveDevice != nullptr || out.playThread != nullptr; }
PlatformWaveStatus outputDeviceStatus() { return platformWaveStatus(out.waveDevice); }
OutputMode outputMode() { return out.mode; }

const int16_t* outputBlockSamples(int32_t block)
{
    if (out.outputBuffer == nullptr || block < 0 || block >= out.blockCount)
        return nullptr;
    return out.outputBuffer + size_t(block) * size_t(out.blockFrames) * 2;
}

int32_t outputTimingOrder(int32_t block)
{
    if (out.timingTable == nullptr || block < 0 || block >= out.blockCount)
        return -1;
    return out.timingTable[block].order.load();
}
