// The output driver: the device, its looping buffer and the thread that refills it, block by
// block, from the player it plays; and the offline render's use of the same blocks.
#include "playback/output.h"

#include <cstring>
#include <new>

#include "mixer/voice.h"
#include "playback/driver.h"
#include "platform/platform.h"
#include "player/clock.h"
#include "player/duration.h"
#include "player/play.h"
#include "song/file.h"

const int32_t bufferMs = 1000;

std::atomic<uint8_t> threadStopRequest;
std::atomic<uint8_t> threadMixing;
std::atomic<uint8_t> threadEnded{1};

// Both records are zero when the program is loaded: constinit keeps any start-up code from them.
constinit OutputState driver{};
constinit PlayerControl control{};

// Gives back the buffers and the timing table; the device and the thread are songStop's.
static void releaseOutputMemory()
{
    platformFree(driver.mixBufferBlock);
    driver.mixBufferBlock = nullptr;
    driver.mixBuffer = nullptr;
    platformFree(driver.outputBuffer);
    driver.outputBuffer = nullptr;
    platformFree(driver.timingTable);
    driver.timingTable = nullptr;
    platformFree(control.snapshots);
    control.snapshots = nullptr;
    platformFree(driver.player);
    driver.player = nullptr;
}

static int32_t startFirstOrder;
static int64_t startFrame;

void outputSetStart(int32_t firstOrder, int64_t frame)
{
    startFirstOrder = firstOrder;
    startFrame = frame;
}

// Playback started while this is set sleeps between refills until the device needs a block
// (platformWaveWait) instead of looking every 5 ms, and lets the device hold more: the module
// player's way of costing little.
static std::atomic<bool> waitForDevice;

void outputSetWaitForDevice(bool wait) { waitForDevice.store(wait); }

bool prepareOutput(Song* song, int32_t compat)
{
    driver.blockFrames = outputBlockFramesFor(mixRate);
    driver.bufferFrames = (bufferMs / OUTPUT_BLOCK_MS) * driver.blockFrames * 2;
    driver.blockCount = driver.bufferFrames / driver.blockFrames;
    driver.marginBlocks = waitForDevice.load() ? LISTENER_MARGIN_BLOCKS : SEEK_MARGIN_BLOCKS;
    if (driver.marginBlocks > driver.blockCount / 2)
        driver.marginBlocks = driver.blockCount / 2;
    driver.currentSong = song;
    control.endFrame.store(-1);
    control.heardFrames.store(0);
    control.mixedBlocks.store(0);
    control.pauseRequest.store(0);
    control.paused.store(0);
    control.jumpOrder.store(-1);
    control.muteRequest.store(0);
    control.seekFrame.store(-1);
    driver.player = static_cast<quillmere_player*>(platformAlloc(sizeof(quillmere_player)));
    if (driver.player == nullptr)
        return false;
    playerStart(driver.player, song, compat);
    if (startFirstOrder > 0 || startFrame > 0) {
        // Where the listener asked to start: the blocks before it run without mixing.
        driver.player->firstOrder = startFirstOrder > 0 && startFirstOrder < song->songLength ? startFirstOrder : 0;
        playerRestart(driver.player);
        while (driver.player->state.mixedFrames + driver.blockFrames <= startFrame && driver.player->state.endFrame < 0)
            skipPlayFrames(song, &driver.player->state, driver.blockFrames);
        startFirstOrder = 0;
        startFrame = 0;
    }
    driver.timingTable = static_cast<TimingEntry*>(platformAlloc(sizeof(TimingEntry) * size_t(driver.blockCount)));
    if (driver.timingTable == nullptr)
        return false;
    for (int32_t k = 0; k < driver.blockCount; k++)
        new (&driver.timingTable[k]) TimingEntry{};
    return true;
}

bool allocateOutputBuffers()
{
    driver.outputBuffer = static_cast<int16_t*>(platformAlloc(size_t(driver.bufferFrames) * OUTPUT_FRAME_BYTES));
    driver.mixBufferBlock = platformAlloc(size_t(driver.bufferFrames) * 8 + 256);
    if (driver.outputBuffer == nullptr || driver.mixBufferBlock == nullptr) {
        releaseOutputMemory();
        return false;
    }
    uintptr_t address = reinterpret_cast<uintptr_t>(driver.mixBufferBlock);
    driver.mixBuffer = reinterpret_cast<float*>((address + 15) & ~uintptr_t(15));
    return true;
}

bool startRender(Song* song, int32_t compat)
{
    songStop(song);
    if (!prepareOutput(song, compat) || !allocateOutputBuffers()) {
        songStop(song);
        return false;
    }
    driver.mode = OUTPUT_RENDER;
    return true;
}

bool songPlay(Song* song)
{
    return songPlayWith(song, BEHAVIOUR_EXACT);
}

bool songPlayWith(Song* song, int32_t compat)
{
    if (song == nullptr)
        return false;
    songStop(song);
    if (!fileCallbacksInstalled())
        return false;
    // Our choice: where memory runs out, playback refuses to start, as without a device.
    if (!prepareOutput(song, compat)) {
        songStop(song);
        return false;
    }
    if (platformWaveOpen(&driver.waveDevice, mixRate, waitForDevice.load() ? LISTENER_LATENCY_MS : 0) != 0) {
        driver.waveDevice = nullptr;
        return false;
    }
    if (!allocateOutputBuffers()) {
        songStop(song);
        return false;
    }
    // Without room for the snapshots playback goes on; only jumps and mutes are not taken up.
    control.snapshots = static_cast<PlayState*>(platformAlloc(sizeof(PlayState) * size_t(driver.blockCount)));
    driver.mode = OUTPUT_DEVICE;
    platformWavePrepare(driver.waveDevice, driver.outputBuffer, uint32_t(driver.bufferFrames) * OUTPUT_FRAME_BYTES);
    do
        fillBlock();
    while (driver.fillIndex.load(std::memory_order_relaxed) != 0);
    platformWaveWrite(driver.waveDevice);
    threadStopRequest.store(0);
    // Mended: cleared here as well as in the thread, so that a stop issued before the new thread
    // runs cannot take the previous thread's "ended" for this one's.
    threadEnded.store(0);
    driver.playThread = platformThreadCreate(outputThread);
    if (driver.playThread == nullptr)
        threadEnded.store(1);
    else
        platformThreadSetTimeCritical(driver.playThread);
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
    if (driver.playThread != nullptr) {
        while (!threadEnded.load())
            platformSleep(10);
        platformThreadRelease(driver.playThread);
        driver.playThread = nullptr;
    }
    platformWaveReset(driver.waveDevice);
    if (driver.outputBuffer != nullptr)
        platformWaveUnprepare(driver.waveDevice);
    releaseOutputMemory();
    driver.currentSong = nullptr;
    platformWaveClose(driver.waveDevice);
    driver.waveDevice = nullptr;
    driver.mode = OUTPUT_IDLE;
    driver.fillIndex.store(0);
    driver.audibleIndex.store(0);
    return true;
}

bool songFree(Song* song)
{
    if (!song)
        return false;
    // Mended: only the song in use is stopped (waiting for the output thread to finish its block);
    // freeing another song leaves playback or the render running.
    if (driver.currentSong == song)
        songStop(song);
    releaseSong(song);
    return true;
}

void fillBlock()
{
    quillmere_player* player = driver.player;
    if (player == nullptr || driver.mixBuffer == nullptr)
        return;  // nothing is set up for playing
    int32_t index = driver.fillIndex.load(std::memory_order_relaxed);
    if (control.snapshots != nullptr)
        control.snapshots[index] = player->state;
    float* block = driver.mixBuffer + size_t(index) * size_t(driver.blockFrames) * 2;
    playerMixBlock(player, block);
    const PlayState& state = player->state;
    if (state.endFrame >= 0 && control.endFrame.load(std::memory_order_relaxed) < 0)
        control.endFrame.store(state.endFrame, std::memory_order_release);
    TimingEntry& entry = driver.timingTable[index];
    entry.songFrame.store(state.mixedFrames - driver.blockFrames, std::memory_order_relaxed);
    BlockPlace place = playerPlace(player->song, &state);
    entry.order.store(uint8_t(place.order), std::memory_order_release);
    entry.pattern.store(uint8_t(place.pattern), std::memory_order_relaxed);
    entry.row.store(uint8_t(place.row), std::memory_order_relaxed);
    entry.speed.store(uint8_t(place.speed), std::memory_order_relaxed);
    entry.tempo.store(int16_t(place.tempo), std::memory_order_relaxed);
    uint8_t levels[QUILLMERE_STATUS_CHANNELS];
    playerLevels(player->song, &state, levels, QUILLMERE_STATUS_CHANNELS);
    for (int32_t n = 0; n < QUILLMERE_STATUS_CHANNELS; n++)
        entry.levels[n].store(levels[n], std::memory_order_relaxed);
    clipToOutput(driver.outputBuffer + size_t(index) * size_t(driver.blockFrames) * 2, block, driver.blockFrames);
    index++;
    if (index == driver.blockCount)
        index = 0;
    driver.fillIndex.store(index, std::memory_order_relaxed);
    control.mixedBlocks.fetch_add(1, std::memory_order_relaxed);
}

// The device went round the whole loop since the last poll (the thread was held up for longer
// than the buffer lasts): it has played blocks that were never refilled. Counted; the blocks ahead
// of it are then all refilled at once, so the song goes on from its next block rather than after
// another stale stretch. Returns the first frame of the block playing now.
static std::atomic<uint32_t> lostLaps;
static uint64_t catchUpAfterLostLap(uint64_t notRefilledFrom, uint64_t played, int32_t playing)
{
    if (notRefilledFrom != UINT64_MAX && played - notRefilledFrom >= uint64_t(driver.bufferFrames)) {
        lostLaps.fetch_add(1, std::memory_order_relaxed);
        int32_t next = playing + 1 == driver.blockCount ? 0 : playing + 1;
        driver.fillIndex.store(next, std::memory_order_relaxed);
        driver.audibleIndex.store(next, std::memory_order_release);
    }
    return played - played % uint64_t(driver.blockFrames);
}

uint32_t outputLostLaps() { return lostLaps.load(std::memory_order_relaxed); }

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
        uint32_t bytes = platformWavePosition(driver.waveDevice);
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
        int32_t playing = int32_t((played % uint64_t(driver.bufferFrames)) / uint64_t(driver.blockFrames));
        notRefilledFrom = catchUpAfterLostLap(notRefilledFrom, played, playing);
        while (driver.fillIndex.load(std::memory_order_relaxed) != playing) {
            threadMixing.store(1);
            // Mend: the cursor moves before the refill, so the main thread never reads the entry
            // being rewritten, which would already hold the order of about two seconds later.
            int32_t next = driver.audibleIndex.load(std::memory_order_relaxed) + 1;
            driver.audibleIndex.store(next == driver.blockCount ? 0 : next, std::memory_order_release);
            fillBlock();
            threadMixing.store(0);
        }
        takeRequests(playing);
        if (waits) {
            // Until the device has played LISTENER_WAIT_BLOCKS more blocks, in its own 32-bit count
            // (the two-second buffer holds plenty ahead); that long at most, so that requests are
            // taken up while it stands still (paused).
            uint64_t next = (played - played % uint64_t(driver.blockFrames) + uint64_t(driver.blockFrames) * LISTENER_WAIT_BLOCKS) * OUTPUT_FRAME_BYTES;
            platformWaveWait(driver.waveDevice, previousBytes + uint32_t(next - playedBytes), OUTPUT_BLOCK_MS * LISTENER_WAIT_BLOCKS);
        } else {
            platformSleep(5);
        }
    }
    threadEnded.store(1);
    return 0;
}

int32_t outputBlockFrames() { return driver.blockFrames; }
int32_t outputBufferFrames() { return driver.bufferFrames; }
int32_t outputBlockCount() { return driver.blockCount; }
int32_t outputFillIndex() { return driver.fillIndex.load(); }
int32_t outputAudibleIndex() { return driver.audibleIndex.load(); }
Song* outputCurrentSong() { return driver.currentSong; }
bool outputDeviceOpen() { return driver.waveDevice != nullptr || driver.playThread != nullptr; }
PlatformWaveStatus outputDeviceStatus() { return platformWaveStatus(driver.waveDevice); }
OutputMode outputMode() { return driver.mode; }
int64_t outputMixedBlocks() { return control.mixedBlocks.load(); }
const PlayState* outputPlayState() { return driver.player != nullptr ? &driver.player->state : nullptr; }

const int16_t* outputBlockSamples(int32_t block)
{
    if (driver.outputBuffer == nullptr || block < 0 || block >= driver.blockCount)
        return nullptr;
    return driver.outputBuffer + size_t(block) * size_t(driver.blockFrames) * 2;
}

int32_t outputTimingOrder(int32_t block)
{
    if (driver.timingTable == nullptr || block < 0 || block >= driver.blockCount)
        return -1;
    return driver.timingTable[block].order.load();
}
