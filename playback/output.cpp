#include "playback/output.h"

#include <cmath>
#include <cstring>
#include <new>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif
// Sixteen at a time with AVX2 where the mixer takes its AVX2 or AVX-512 path.
#if (defined(__SSE2__) || defined(_M_X64)) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define CLIP_WIDE 1
#else
#define CLIP_WIDE 0
#endif

#include "mixer/voice.h"
#include "platform/platform.h"
#include "player/channel.h"
#include "player/clock.h"
#include "player/duration.h"
#include "player/sequencer.h"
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

// Both records are zero when the program is loaded: constinit keeps any start-up code from them.
static constinit OutputState out{};

// The engine's state at the start of every block while a device plays, so that blocks mixed but
// not yet heard can be mixed again from where they began (a jump, a mute).
// The song's fields that playing changes; the rest (its patterns, lengths, counts) the main thread
// may read at any time, so a restore writes only these.
struct SongClock {
    int32_t tickSamplesLeft, samplesPerTick, globalVolume, tick, speed, bpm, row, order, patternDelayTicks,
        nextRow, nextOrder;
    uint8_t globalVolumeSlideMemory;
};

static SongClock clockOf(const Song* song)
{
    return SongClock{song->tickSamplesLeft, song->samplesPerTick, song->globalVolume, song->tick,
                     song->speed,           song->bpm,            song->row,         song->order,
                     song->patternDelayTicks, song->nextRow,      song->nextOrder,   song->globalVolumeSlideMemory};
}

static void restoreClock(Song* song, const SongClock& clock)
{
    song->tickSamplesLeft = clock.tickSamplesLeft;
    song->samplesPerTick = clock.samplesPerTick;
    song->globalVolume = clock.globalVolume;
    song->tick = clock.tick;
    song->speed = clock.speed;
    song->bpm = clock.bpm;
    song->row = clock.row;
    song->order = clock.order;
    song->patternDelayTicks = clock.patternDelayTicks;
    song->nextRow = clock.nextRow;
    song->nextOrder = clock.nextOrder;
    song->globalVolumeSlideMemory = clock.globalVolumeSlideMemory;
}

struct BlockSnapshot {
    SongClock song;
    Channel channels[CHANNEL_TABLE_SIZE];
    Voice voices[VOICE_MIX_COUNT];
    PlayedRows rows;
    int64_t mixedFrames;
    int64_t endFrame;
};

// A refill after a request starts this many blocks after the one playing: the device (ALSA with
// its latency) may already hold the blocks before it.
constexpr int32_t SEEK_MARGIN_BLOCKS = 4;

// What a module player asks for and sees, beside the driver's state: kept by the output thread,
// asked for by the main thread through the atomics.
struct PlayerControl {
    BlockSnapshot* snapshots;          // one per block while a device plays; null otherwise
    PlayedRows playedRows;             // for the end of the song, as the mixing goes
    int64_t mixedFrames;               // frames mixed before the block being filled
    std::atomic<int64_t> endFrame;     // -1: the end has not been mixed
    std::atomic<int64_t> heardFrames;
    std::atomic<uint8_t> pauseRequest;
    std::atomic<uint8_t> paused;
    std::atomic<int32_t> jumpOrder;    // -1: no jump asked for
    std::atomic<int32_t> jumpSpeed;
    std::atomic<int32_t> jumpTempo;
    std::atomic<int32_t> jumpGlobalVolume;
    std::atomic<uint32_t> muteRequest;
};

static constinit PlayerControl control{};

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
    platformFree(control.snapshots);
    control.snapshots = nullptr;
}

bool prepareOutput(Song* song)
{
    out.blockFrames = outputBlockFramesFor(mixRate);
    out.bufferFrames = (bufferMs / OUTPUT_BLOCK_MS) * out.blockFrames * 2;
    out.blockCount = out.bufferFrames / out.blockFrames;
    rampLength = mixRate * 128 / 44100;
    invRampLength = 1.0f / float(rampLength);
    channelMuteMask = 0;
    resetVoices();
    resetSongState(song);
    out.currentSong = song;
    playedRowsClear(&control.playedRows);
    control.mixedFrames = 0;
    control.endFrame.store(-1);
    control.heardFrames.store(0);
    control.pauseRequest.store(0);
    control.paused.store(0);
    control.jumpOrder.store(-1);
    control.muteRequest.store(0);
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
    // Without room for the snapshots playback goes on; only jumps and mutes are not taken up.
    control.snapshots = static_cast<BlockSnapshot*>(platformAlloc(sizeof(BlockSnapshot) * size_t(out.blockCount)));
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
    if (control.snapshots != nullptr) {
        BlockSnapshot& snapshot = control.snapshots[index];
        snapshot.song = clockOf(song);
        std::memcpy(snapshot.channels, channelTable, sizeof snapshot.channels);
        std::memcpy(snapshot.voices, voiceTable, sizeof snapshot.voices);
        snapshot.rows = control.playedRows;
        snapshot.mixedFrames = control.mixedFrames;
        snapshot.endFrame = control.endFrame.load(std::memory_order_relaxed);
    }
    float* block = out.mixBuffer + size_t(index) * size_t(out.blockFrames) * 2;
    std::memset(block, 0, size_t(out.blockFrames) * 2 * sizeof(float));
    int32_t left = song->tickSamplesLeft;
    int32_t done = 0;
    while (done < out.blockFrames) {
        // Mended: a count at or below 0 also starts a tick, and a tick never lasts under one
        // frame, so a damaged clock cannot stall or reverse the block.
        if (left <= 0) {
            if (song->tickFunction != nullptr) {
                bool rowStart = song->tick == 0;
                song->tickFunction(song);
                if (control.endFrame.load(std::memory_order_relaxed) < 0 &&
                    playedRowsAfterTick(&control.playedRows, song, rowStart))
                    control.endFrame.store(control.mixedFrames + done, std::memory_order_release);
            }
            left = song->samplesPerTick > 0 ? song->samplesPerTick : 1;
        }
        int32_t n = left < out.blockFrames - done ? left : out.blockFrames - done;
        mixVoices(block + size_t(done) * 2, n);
        done += n;
        left -= n;
    }
    TimingEntry& entry = out.timingTable[index];
    entry.order.store(uint8_t(song->order), std::memory_order_release);
    bool inList = song->order >= 0 && song->order < SONG_MAX_ORDERS;
    entry.pattern.store(inList ? song->orderTable[song->order] : 0, std::memory_order_relaxed);
    entry.row.store(uint8_t(song->row), std::memory_order_relaxed);
    entry.speed.store(uint8_t(song->speed), std::memory_order_relaxed);
    entry.tempo.store(int16_t(song->bpm), std::memory_order_relaxed);
    const int32_t meters = QUILLMERE_STATUS_CHANNELS;
    int32_t channels = song->channelCount < 0 ? 0 : song->channelCount > meters ? meters : song->channelCount;
    for (int32_t n = 0; n < QUILLMERE_STATUS_CHANNELS; n++) {
        int32_t level = 0;
        for (int32_t v = n; n < channels && v < VOICE_MIX_COUNT; v += CHANNEL_TABLE_SIZE)
            if (voiceTable[v].sample != nullptr) {
                int32_t sum = voiceTable[v].leftVolume + voiceTable[v].rightVolume;
                level = sum > level ? sum : level;
            }
        // A voice at full volume in the middle gives 128 in all: shown as 255.
        level *= 2;
        entry.levels[n].store(uint8_t(level > 255 ? 255 : level < 0 ? 0 : level), std::memory_order_relaxed);
    }
    control.mixedFrames += out.blockFrames;
    song->tickSamplesLeft = left;
    clipToOutput(out.outputBuffer + size_t(index) * size_t(out.blockFrames) * 2, block, out.blockFrames);
    index++;
    if (index == out.blockCount)
        index = 0;
    out.fillIndex.store(index, std::memory_order_relaxed);
}

#if CLIP_WIDE
// The values of the loops below: NaN becomes +0, the upper clamp before the conversion, and the
// lower one left to the packing's saturation (a value below the int32 range converts to its
// lowest value, which saturates to -32768 as the clamp would). The packing works within each half
// of the register, so the halves' middle quarters change places after it. Returns the values done.
__attribute__((target("avx2"))) static int32_t clipSixteenAtATime(int16_t* dst, const float* src, int32_t count)
{
    const __m256 high = _mm256_set1_ps(32767.0f);
    int32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m256 a = _mm256_loadu_ps(src + i), b = _mm256_loadu_ps(src + i + 8);
        a = _mm256_min_ps(_mm256_and_ps(a, _mm256_cmp_ps(a, a, _CMP_ORD_Q)), high);
        b = _mm256_min_ps(_mm256_and_ps(b, _mm256_cmp_ps(b, b, _CMP_ORD_Q)), high);
        const __m256i packed = _mm256_packs_epi32(_mm256_cvtps_epi32(a), _mm256_cvtps_epi32(b));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_permute4x64_epi64(packed, 0xD8));
    }
    return i;
}
#endif

void clipToOutput(int16_t* dst, const float* src, int32_t frames)
{
    if (frames <= 0 || dst == nullptr || src == nullptr)
        return;
    int32_t i = 0;
#if CLIP_WIDE
    if (mixCurrentPath() >= MIX_PATH_AVX2)
        i = clipSixteenAtATime(dst, src, frames * 2);
#endif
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

// Takes up what the main thread asked for. A pause or resume goes to the device. A jump or a
// mute is applied to the engine's state as it stood at the block SEEK_MARGIN_BLOCKS after the one
// playing, and everything from there up to the block playing is mixed again.
static void takeRequests(int32_t playing)
{
    bool pause = control.pauseRequest.load() != 0;
    if (pause != (control.paused.load() != 0)) {
        if (pause)
            platformWavePause(out.waveDevice);
        else
            platformWaveResume(out.waveDevice);
        control.paused.store(pause ? 1 : 0);
    }
    int32_t order = control.jumpOrder.exchange(-1);
    uint32_t mute = control.muteRequest.load();
    if ((order < 0 && mute == channelMuteMask) || control.snapshots == nullptr || out.currentSong == nullptr)
        return;
    Song* song = out.currentSong;
    int32_t start = (playing + SEEK_MARGIN_BLOCKS) % out.blockCount;
    threadMixing.store(1);
    const BlockSnapshot& snapshot = control.snapshots[start];
    restoreClock(song, snapshot.song);
    std::memcpy(channelTable, snapshot.channels, sizeof snapshot.channels);
    std::memcpy(voiceTable, snapshot.voices, sizeof snapshot.voices);
    control.playedRows = snapshot.rows;
    control.mixedFrames = snapshot.mixedFrames;
    control.endFrame.store(snapshot.endFrame);
    if (order >= 0 && order < song->songLength) {
        // As at the song's start: fresh channels; the notes still sounding fade out.
        int32_t channels = sequencerChannelCount(song);
        for (int32_t n = 0; n < channels; n++) {
            channelTable[n] = Channel{};
            channelTable[n].voice = &voiceTable[n];
        }
        for (int32_t v = 0; v < VOICE_MIX_COUNT; v++) {
            voiceTable[v].actualVolume = 0;
            voiceTable[v].leftVolume = 0;
            voiceTable[v].rightVolume = 0;
        }
        song->nextOrder = order;
        song->nextRow = 0;
        song->tick = 0;
        song->patternDelayTicks = 0;
        song->tickSamplesLeft = 0;
        if (control.jumpSpeed.load() >= 0)
            song->speed = control.jumpSpeed.load();
        if (control.jumpTempo.load() >= 0)
            setBpm(song, control.jumpTempo.load());
        if (control.jumpGlobalVolume.load() >= 0)
            song->globalVolume = control.jumpGlobalVolume.load();
        playedRowsForgetFrom(&control.playedRows, order);
        control.endFrame.store(-1);
    }
    applyChannelMute(mute);
    out.fillIndex.store(start, std::memory_order_relaxed);
    do
        fillBlock();
    while (out.fillIndex.load(std::memory_order_relaxed) != playing);
    threadMixing.store(0);
}

// Playback started while this is set sleeps between refills until the device needs a block
// (platformWaveWait) instead of looking every 5 ms: the module player's way of costing little.
static std::atomic<bool> waitForDevice;

void outputSetWaitForDevice(bool wait) { waitForDevice.store(wait); }

uint32_t outputThread()
{
    threadEnded.store(0);
    const bool waits = waitForDevice.load();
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
        control.heardFrames.store(int64_t(played), std::memory_order_release);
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
        takeRequests(playing);
        if (waits) {
            // Until the device reaches the next block, in its own 32-bit count; a block's time at
            // most, so that requests are taken up while it stands still (paused).
            uint64_t next = (played - played % uint64_t(out.blockFrames) + uint64_t(out.blockFrames)) * OUTPUT_FRAME_BYTES;
            platformWaveWait(out.waveDevice, previousBytes + uint32_t(next - playedBytes), OUTPUT_BLOCK_MS);
        } else {
            platformSleep(5);
        }
    }
    threadEnded.store(1);
    return 0;
}

bool songGetStatus(Song* song, SongStatus* status)
{
    if (song == nullptr || status == nullptr || out.timingTable == nullptr)
        return false;
    // The entry just left is rewritten after the cursor moves on: read again if it moved meanwhile.
    for (int attempt = 0; attempt < 4; attempt++) {
        int32_t index = out.audibleIndex.load();
        const TimingEntry& entry = out.timingTable[index];
        status->order = entry.order.load();
        status->pattern = entry.pattern.load();
        status->row = entry.row.load();
        status->speed = entry.speed.load();
        status->tempo = entry.tempo.load();
        for (int32_t n = 0; n < QUILLMERE_STATUS_CHANNELS; n++)
            status->levels[n] = entry.levels[n].load();
        if (out.audibleIndex.load() == index)
            break;
    }
    status->heardFrames = control.heardFrames.load();
    status->endFrame = control.endFrame.load();
    status->paused = control.paused.load() != 0;
    return true;
}

bool songSetPaused(Song* song, bool paused)
{
    if (song == nullptr || out.playThread == nullptr)
        return false;
    control.pauseRequest.store(paused ? 1 : 0);
    return true;
}

bool songJumpTo(Song* song, int32_t order, int32_t speed, int32_t tempo, int32_t globalVolume)
{
    if (song == nullptr || out.playThread == nullptr || out.currentSong != song || order < 0 ||
        order >= song->songLength)
        return false;
    control.jumpSpeed.store(speed);
    control.jumpTempo.store(tempo);
    control.jumpGlobalVolume.store(globalVolume);
    control.jumpOrder.store(order);
    return true;
}

bool songJumpToOrder(Song* song, int32_t order) { return songJumpTo(song, order, -1, -1, -1); }

bool songSetMutedChannels(Song* song, uint32_t mask)
{
    if (song == nullptr || out.playThread == nullptr)
        return false;
    control.muteRequest.store(mask);
    return true;
}

int64_t songDuration(Song* song)
{
    // The scan runs the engine's own tables: not while anything plays or renders.
    if (song == nullptr || out.mode != OUTPUT_IDLE)
        return -1;
    SongDuration* duration = static_cast<SongDuration*>(platformAlloc(sizeof(SongDuration)));
    int64_t frames = duration != nullptr && songScanDuration(song, duration) ? duration->frames : -1;
    platformFree(duration);
    return frames;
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
