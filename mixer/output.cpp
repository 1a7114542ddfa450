#include "mixer/output.h"

#include <cmath>
#include <cstring>
#include <new>

#include "mixer/voice.h"
#include "platform/platform.h"
#include "player/channel.h"
#include "player/duration.h"
#include "player/sequencer.h"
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

// The engine's state at the start of every block while a device plays, so that blocks mixed but
// not yet heard can be mixed again from where they began (a jump, a mute).
struct BlockSnapshot {
    Song song;
    Channel channels[CHANNEL_TABLE_SIZE];
    Voice voices[VOICE_MIX_COUNT];
    PlayedRows rows;
    int64_t mixedFrames;
    int64_t endFrame;
};
static BlockSnapshot* snapshots;   // one per block; null for a render

// A refill after a request starts this many blocks after the one playing: the device (ALSA with
// its latency) may already hold the blocks before it.
constexpr int32_t SEEK_MARGIN_BLOCKS = 4;

static PlayedRows playedRows;             // for the end of the song, as the mixing goes
static int64_t mixedFrames;               // frames mixed before the block being filled
static std::atomic<int64_t> endFrame{-1};
static std::atomic<int64_t> heardFrames;
static std::atomic<uint8_t> pauseRequest;
static std::atomic<uint8_t> pausedNow;
static std::atomic<int32_t> jumpOrder{-1};   // -1: no jump asked for
static std::atomic<int32_t> jumpSpeed;
static std::atomic<int32_t> jumpTempo;
static std::atomic<int32_t> jumpGlobalVolume;
static std::atomic<uint32_t> muteRequest;

void prepareOutput(Song* song)
{
    blockFrames = (mixRate * 20 / 1000 + 3) & ~3;
    bufferFrames = (bufferMs / 20) * blockFrames * 2;
    blockCount = bufferFrames / blockFrames;
    rampLength = mixRate * 128 / 44100;
    invRampLength = 1.0f / float(rampLength);
    channelMuteMask = 0;
    resetVoices();
    resetSongState(song);
    currentSong = song;
    playedRowsClear(&playedRows);
    mixedFrames = 0;
    endFrame.store(-1);
    heardFrames.store(0);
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
    snapshots = static_cast<BlockSnapshot*>(platformAlloc(sizeof(BlockSnapshot) * size_t(blockCount)));
    pauseRequest.store(0);
    pausedNow.store(0);
    jumpOrder.store(-1);
    muteRequest.store(0);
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
    platformFree(snapshots);
    snapshots = nullptr;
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
    if (snapshots != nullptr) {
        BlockSnapshot& snapshot = snapshots[index];
        snapshot.song = *song;
        std::memcpy(snapshot.channels, channelTable, sizeof snapshot.channels);
        std::memcpy(snapshot.voices, voiceTable, sizeof snapshot.voices);
        snapshot.rows = playedRows;
        snapshot.mixedFrames = mixedFrames;
        snapshot.endFrame = endFrame.load(std::memory_order_relaxed);
    }
    float* block = mixBuffer + size_t(index) * size_t(blockFrames) * 2;
    std::memset(block, 0, size_t(blockFrames) * 2 * sizeof(float));
    int32_t left = song->tickSamplesLeft;
    int32_t done = 0;
    while (done < blockFrames) {
        // Mended: a count at or below 0 also starts a tick, and a tick never lasts under one
        // frame, so a damaged clock cannot stall or reverse the block.
        if (left <= 0) {
            if (song->tickFunction != nullptr) {
                bool rowStart = song->tick == 0;
                song->tickFunction(song);
                if (endFrame.load(std::memory_order_relaxed) < 0 && playedRowsAfterTick(&playedRows, song, rowStart))
                    endFrame.store(mixedFrames + done, std::memory_order_release);
            }
            left = song->samplesPerTick > 0 ? song->samplesPerTick : 1;
        }
        int32_t n = left < blockFrames - done ? left : blockFrames - done;
        mixVoices(block + size_t(done) * 2, n);
        done += n;
        left -= n;
    }
    TimingEntry& entry = timingTable[index];
    entry.order.store(uint8_t(song->order), std::memory_order_release);
    bool inList = song->order >= 0 && song->order < SONG_MAX_ORDERS;
    entry.pattern.store(inList ? song->orderTable[song->order] : 0, std::memory_order_relaxed);
    entry.row.store(uint8_t(song->row), std::memory_order_relaxed);
    entry.speed.store(uint8_t(song->speed), std::memory_order_relaxed);
    entry.tempo.store(int16_t(song->bpm), std::memory_order_relaxed);
    int32_t channels = song->channelCount < 0 ? 0 : song->channelCount > 32 ? 32 : song->channelCount;
    for (int32_t n = 0; n < 32; n++) {
        int32_t level = 0;
        for (int32_t v = n; n < channels && v < VOICE_MIX_COUNT; v += 32)
            if (voiceTable[v].sample != nullptr) {
                int32_t sum = voiceTable[v].leftVolume + voiceTable[v].rightVolume;
                level = sum > level ? sum : level;
            }
        // A voice at full volume in the middle gives 128 in all: shown as 255.
        level *= 2;
        entry.levels[n].store(uint8_t(level > 255 ? 255 : level < 0 ? 0 : level), std::memory_order_relaxed);
    }
    mixedFrames += blockFrames;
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
    for (int32_t i = 0; i < frames * 2; i++) {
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

// Mixes again, from the block SEEK_MARGIN_BLOCKS after the one playing up to it, what was mixed
// but not heard, after the requests that the main thread left are applied to the engine's state
// as it stood at that block.
static void takeRequests(int32_t playing)
{
    bool pause = pauseRequest.load() != 0;
    if (pause != (pausedNow.load() != 0)) {
        if (pause)
            platformWavePause(waveDevice);
        else
            platformWaveResume(waveDevice);
        pausedNow.store(pause ? 1 : 0);
    }
    int32_t order = jumpOrder.exchange(-1);
    uint32_t mute = muteRequest.load();
    if ((order < 0 && mute == channelMuteMask) || snapshots == nullptr || currentSong == nullptr)
        return;
    Song* song = currentSong;
    int32_t start = (playing + SEEK_MARGIN_BLOCKS) % blockCount;
    threadMixing.store(1);
    const BlockSnapshot& snapshot = snapshots[start];
    *song = snapshot.song;
    std::memcpy(channelTable, snapshot.channels, sizeof snapshot.channels);
    std::memcpy(voiceTable, snapshot.voices, sizeof snapshot.voices);
    playedRows = snapshot.rows;
    mixedFrames = snapshot.mixedFrames;
    endFrame.store(snapshot.endFrame);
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
        if (jumpSpeed.load() >= 0)
            song->speed = jumpSpeed.load();
        if (jumpTempo.load() >= 0)
            setBpm(song, jumpTempo.load());
        if (jumpGlobalVolume.load() >= 0)
            song->globalVolume = jumpGlobalVolume.load();
        playedRowsForgetFrom(&playedRows, order);
        endFrame.store(-1);
    }
    applyChannelMute(mute);
    fillIndex.store(start, std::memory_order_relaxed);
    do
        fillBlock();
    while (fillIndex.load(std::memory_order_relaxed) != playing);
    threadMixing.store(0);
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
        heardFrames.store(int64_t(played), std::memory_order_release);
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
        takeRequests(playing);
        platformSleep(5);
    }
    threadEnded.store(1);
    return 0;
}

bool songGetStatus(Song* song, SongStatus* status)
{
    if (song == nullptr || status == nullptr || timingTable == nullptr)
        return false;
    // The entry just left is rewritten after the cursor moves on: read again if it moved meanwhile.
    for (int attempt = 0; attempt < 4; attempt++) {
        int32_t index = audibleIndex.load();
        const TimingEntry& entry = timingTable[index];
        status->order = entry.order.load();
        status->pattern = entry.pattern.load();
        status->row = entry.row.load();
        status->speed = entry.speed.load();
        status->tempo = entry.tempo.load();
        for (int32_t n = 0; n < 32; n++)
            status->levels[n] = entry.levels[n].load();
        if (audibleIndex.load() == index)
            break;
    }
    status->heardFrames = heardFrames.load();
    status->endFrame = endFrame.load();
    status->paused = pausedNow.load() != 0;
    return true;
}

bool songSetPaused(Song* song, bool paused)
{
    if (song == nullptr || playThread == nullptr)
        return false;
    pauseRequest.store(paused ? 1 : 0);
    return true;
}

bool songJumpTo(Song* song, int32_t order, int32_t speed, int32_t tempo, int32_t globalVolume)
{
    if (song == nullptr || playThread == nullptr || currentSong != song || order < 0 || order >= song->songLength)
        return false;
    jumpSpeed.store(speed);
    jumpTempo.store(tempo);
    jumpGlobalVolume.store(globalVolume);
    jumpOrder.store(order);
    return true;
}

bool songSetMutedChannels(Song* song, uint32_t mask)
{
    if (song == nullptr || playThread == nullptr)
        return false;
    muteRequest.store(mask);
    return true;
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
