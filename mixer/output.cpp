#include "mixer/output.h"

#include <cmath>
#include <cstring>
#include <new>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "mixer/voice.h"
#include "platform/platform.h"
#include "player/channel.h"
#include "song/file.h"

const int32_t mixRate = 44100;
const int32_t bufferMs = 1000;

std::atomic<uint8_t> threadStopRequest;
std::atomic<uint8_t> threadMixing;
std::atomic<uint8_t> threadEnded{1};

static int32_t blockFrames;
static int32_t bufferFrames;
static int32_t blockCount;

static Song* currentSong;
static std::atomic<int32_t> fillIndex;
static std::atomic<int32_t> audibleIndex;
static TimingEntry* timingTable;
static int16_t* outputBuffer;
static void* mixBufferBlock;    // as allocated
static float* mixBuffer;        // its first 16-byte-aligned address
static PlatformWave* waveDevice;
static PlatformThread* playThread;

void prepareOutput(Song* song)
{
    blockFrames = (mixRate * 20 / 1000 + 3) & ~3;
    bufferFrames = (bufferMs / 20) * blockFrames * 2;
    blockCount = bufferFrames / blockFrames;
    rampLength = mixRate * 128 / 44100;
    invRampLength = 1.0f / float(rampLength);
    resetVoices();
    resetSongState(song);
    currentSong = song;
    timingTable = static_cast<TimingEntry*>(platformAlloc(sizeof(TimingEntry) * size_t(blockCount)));
    for (int32_t k = 0; k < blockCount; k++)
        new (&timingTable[k]) TimingEntry{};
}

void allocateOutputBuffers()
{
    outputBuffer = static_cast<int16_t*>(platformAlloc(size_t(bufferFrames) * 4));
    mixBufferBlock = platformAlloc(size_t(bufferFrames) * 8 + 256);
    uintptr_t address = reinterpret_cast<uintptr_t>(mixBufferBlock);
    mixBuffer = reinterpret_cast<float*>((address + 15) & ~uintptr_t(15));
}

bool songPlay(Song* song)
{
    if (song == nullptr)
        return false;
    songStop(song);
    if (!fileCallbacksInstalled())
        return false;
    prepareOutput(song);
    if (platformWaveOpen(&waveDevice, mixRate) != 0) {
        waveDevice = nullptr;
        return false;
    }
    allocateOutputBuffers();
    platformWavePrepare(waveDevice, outputBuffer, uint32_t(bufferFrames) * 4);
    do
        fillBlock();
    while (fillIndex.load(std::memory_order_relaxed) != 0);
    platformWaveWrite(waveDevice);
    threadStopRequest.store(0);
    // Mended: cleared here as well as in the thread, so that a stop issued before the new thread
    // runs cannot take the previous thread's "ended" for this one's.
    threadEnded.store(0);
    playThread = platformThreadCreate(outputThread);
    if (playThread == nullptr)
        threadEnded.store(1);
    else
        platformThreadSetTimeCritical(playThread);
    return true;
}

bool songStop(Song* song)
{
    if (song == nullptr)
        return false;
    threadStopRequest.store(1);
    while (threadMixing.load()) {
    }
    if (playThread != nullptr) {
        while (!threadEnded.load())
            platformSleep(10);
        platformThreadRelease(playThread);
        playThread = nullptr;
    }
    platformFree(mixBufferBlock);
    mixBufferBlock = nullptr;
    mixBuffer = nullptr;
    platformWaveReset(waveDevice);
    if (outputBuffer != nullptr) {
        platformWaveUnprepare(waveDevice);
        platformFree(outputBuffer);
        outputBuffer = nullptr;
    }
    currentSong = nullptr;
    platformFree(timingTable);
    timingTable = nullptr;
    platformWaveClose(waveDevice);
    waveDevice = nullptr;
    fillIndex.store(0);
    audibleIndex.store(0);
    return true;
}

int32_t songGetOrder(Song* song)
{
    if (song == nullptr || timingTable == nullptr)
        return 0;
    return timingTable[audibleIndex.load(std::memory_order_acquire)].order.load(std::memory_order_acquire);
}

void fillBlock()
{
    Song* song = currentSong;
    if (song == nullptr || mixBuffer == nullptr)
        return;  // nothing is set up for playing
    int32_t index = fillIndex.load(std::memory_order_relaxed);
    float* block = mixBuffer + size_t(index) * size_t(blockFrames) * 2;
    std::memset(block, 0, size_t(blockFrames) * 2 * sizeof(float));
    int32_t left = song->tickSamplesLeft;
    int32_t done = 0;
    while (done < blockFrames) {
        // Mended: a count at or below 0 also starts a tick, and a tick never lasts under one
        // frame, so a damaged clock cannot stall or reverse the block.
        if (left <= 0) {
            if (song->tickFunction != nullptr)
                song->tickFunction(song);
            left = song->samplesPerTick > 0 ? song->samplesPerTick : 1;
        }
        int32_t n = left < blockFrames - done ? left : blockFrames - done;
        mixVoices(block + size_t(done) * 2, n);
        done += n;
        left -= n;
    }
    timingTable[index].order.store(uint8_t(song->order), std::memory_order_release);
    song->tickSamplesLeft = left;
    clipToOutput(outputBuffer + size_t(index) * size_t(blockFrames) * 2, block, blockFrames);
    index++;
    if (index == blockCount)
        index = 0;
    fillIndex.store(index, std::memory_order_relaxed);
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

uint32_t outputThread()
{
    threadEnded.store(0);
    // The device counts bytes in 32 bits, which wraps after about 6.8 hours. We add up the
    // differences in 64 bits so that the block keeps following the real play position.
    uint64_t playedBytes = 0;
    uint32_t previousBytes = 0;
    bool firstPoll = true;
    while (!threadStopRequest.load()) {
        uint32_t bytes = platformWavePosition(waveDevice);
        if (firstPoll) {
            playedBytes = bytes;
            previousBytes = bytes;
            firstPoll = false;
        } else if (int32_t(bytes - previousBytes) >= 0) {
            playedBytes += bytes - previousBytes;
            previousBytes = bytes;
        }
        // Our choice: a device that reports a step back is ignored until it passes its old position.
        uint64_t played = playedBytes >> 2;
        int32_t playing = int32_t((played % uint64_t(bufferFrames)) / uint64_t(blockFrames));
        while (fillIndex.load(std::memory_order_relaxed) != playing) {
            threadMixing.store(1);
            // Mend: the cursor moves before the refill, so the main thread never reads the entry
            // being rewritten, which would already hold the order of about two seconds later.
            int32_t next = audibleIndex.load(std::memory_order_relaxed) + 1;
            audibleIndex.store(next == blockCount ? 0 : next, std::memory_order_release);
            fillBlock();
            threadMixing.store(0);
        }
        platformSleep(5);
    }
    threadEnded.store(1);
    return 0;
}

int32_t outputBlockFrames() { return blockFrames; }
int32_t outputBufferFrames() { return bufferFrames; }
int32_t outputBlockCount() { return blockCount; }
int32_t outputFillIndex() { return fillIndex.load(); }
int32_t outputAudibleIndex() { return audibleIndex.load(); }
Song* outputCurrentSong() { return currentSong; }
bool outputDeviceOpen() { return waveDevice != nullptr || playThread != nullptr; }

const int16_t* outputBlockSamples(int32_t block)
{
    if (outputBuffer == nullptr || block < 0 || block >= blockCount)
        return nullptr;
    return outputBuffer + size_t(block) * size_t(blockFrames) * 2;
}

int32_t outputTimingOrder(int32_t block)
{
    if (timingTable == nullptr || block < 0 || block >= blockCount)
        return -1;
    return timingTable[block].order.load();
}
