// The device and the thread that keeps it fed: playback starts with two seconds mixed ahead, then
// the output thread follows the device's position, refills each block it has left and takes up
// the caller's requests; the stop hands the player back.
#include <cstring>

#include "playback/output.h"
#include "platform/platform.h"

// Returns once the output thread is not in the middle of a block (at once when it is not running).
static void waitForMixerIdle()
{
    while (threadMixing.load()) {
    }
}

bool outputStart(quillmere_player* player, OutputMode mode)
{
    outputStop();
    if (player == nullptr)
        return false;
    if (platformWaveOpen(&driver.waveDevice, mixRate, mode == OUTPUT_FRUGAL ? LISTENER_LATENCY_MS : 0) != 0) {
        driver.waveDevice = nullptr;
        return false;
    }
    // Our choice: where memory runs out, playback refuses to start, as without a device.
    if (!outputAllocateBlocks()) {
        platformWaveClose(driver.waveDevice);
        driver.waveDevice = nullptr;
        return false;
    }
    driver.player = player;
    driver.waits = mode == OUTPUT_FRUGAL;
    driver.marginBlocks = driver.waits ? LISTENER_MARGIN_BLOCKS : SEEK_MARGIN_BLOCKS;
    // A block the host has partly rendered is played whole: from its start again.
    if (player->used < PLAYER_BLOCK_FRAMES)
        playerSkipTo(player, playerBlocksMade(player) - 1);
    control.endFrame.store(-1);
    control.heardFrames.store(0);
    control.mixedBlocks.store(0);
    control.pauseRequest.store(0);
    control.paused.store(0);
    control.jumpOrder.store(-1);
    control.muteRequest.store(player->muteRequest);
    control.seekFrame.store(-1);
    control.subsong.store(player->subsong);
    platformWavePrepare(driver.waveDevice, driver.outputBuffer, uint32_t(OUTPUT_BUFFER_FRAMES) * OUTPUT_FRAME_BYTES);
    refillBlocks(0, 0);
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

void outputStop()
{
    threadStopRequest.store(1);
    waitForMixerIdle();
    if (driver.playThread != nullptr) {
        while (!threadEnded.load())
            platformSleep(10);
        platformThreadRelease(driver.playThread);
        driver.playThread = nullptr;
    }
    if (driver.waveDevice != nullptr) {
        platformWaveReset(driver.waveDevice);
        platformWaveUnprepare(driver.waveDevice);
        platformWaveClose(driver.waveDevice);
        driver.waveDevice = nullptr;
    }
    outputReleaseBlocks();
    if (driver.player != nullptr) {
        // Back to the host after the last block mixed, nothing in hand.
        driver.player->used = PLAYER_BLOCK_FRAMES;
        driver.player->framesOut = driver.player->state.mixedFrames;
        driver.player = nullptr;
    }
    driver.fillIndex.store(0);
    driver.audibleIndex.store(0);
}

// The device went round the whole loop since the last poll (the thread was held up for longer
// than the buffer lasts): it has played blocks that were never refilled. Counted; the blocks ahead
// of it are then all refilled at once, so the song goes on from its next block rather than after
// another stale stretch. Returns the first frame of the block playing now.
static std::atomic<uint32_t> lostLaps;
static uint64_t catchUpAfterLostLap(uint64_t notRefilledFrom, uint64_t played, int32_t playing)
{
    if (notRefilledFrom != UINT64_MAX && played - notRefilledFrom >= uint64_t(OUTPUT_BUFFER_FRAMES)) {
        lostLaps.fetch_add(1, std::memory_order_relaxed);
        int32_t next = playing + 1 == OUTPUT_BLOCK_COUNT ? 0 : playing + 1;
        driver.fillIndex.store(next, std::memory_order_relaxed);
        driver.audibleIndex.store(next, std::memory_order_release);
    }
    return played - played % uint64_t(PLAYER_BLOCK_FRAMES);
}

uint32_t outputLostLaps() { return lostLaps.load(std::memory_order_relaxed); }

PlatformWaveStatus outputDeviceStatus() { return platformWaveStatus(driver.waveDevice); }

uint32_t outputThread()
{
    threadEnded.store(0);
    const bool waits = driver.waits;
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
        int32_t playing = int32_t((played % uint64_t(OUTPUT_BUFFER_FRAMES)) / uint64_t(PLAYER_BLOCK_FRAMES));
        notRefilledFrom = catchUpAfterLostLap(notRefilledFrom, played, playing);
        while (driver.fillIndex.load(std::memory_order_relaxed) != playing) {
            threadMixing.store(1);
            // Mend: the cursor moves before the refill, so the caller's thread never reads the
            // entry being rewritten, which would already hold the order of about two seconds later.
            int32_t next = driver.audibleIndex.load(std::memory_order_relaxed) + 1;
            driver.audibleIndex.store(next == OUTPUT_BLOCK_COUNT ? 0 : next, std::memory_order_release);
            fillBlock();
            threadMixing.store(0);
        }
        takeRequests(playing);
        if (waits) {
            // Until the device has played LISTENER_WAIT_BLOCKS more blocks, in its own 32-bit count
            // (the two-second buffer holds plenty ahead); that long at most, so that requests are
            // taken up while it stands still (paused).
            uint64_t next = (played - played % uint64_t(PLAYER_BLOCK_FRAMES) + uint64_t(PLAYER_BLOCK_FRAMES) * LISTENER_WAIT_BLOCKS) * OUTPUT_FRAME_BYTES;
            platformWaveWait(driver.waveDevice, previousBytes + uint32_t(next - playedBytes), OUTPUT_BLOCK_MS * LISTENER_WAIT_BLOCKS);
        } else {
            platformSleep(5);
        }
    }
    threadEnded.store(1);
    return 0;
}
