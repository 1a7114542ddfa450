// The blocks the device plays from: the looping 16-bit buffer, what each block holds (the timing
// table) and the play state at each block's start, made one block at a time by the player.
#include <cstring>
#include <new>

#include "playback/output.h"
#include "playback/player_status.h"
#include "platform/platform.h"

// The records the driver's files share. Both are zero when the program is loaded: constinit keeps
// any start-up code from them.
constinit OutputState driver{};
constinit OutputControl control{};
std::atomic<uint8_t> threadStopRequest;
std::atomic<uint8_t> threadMixing;
std::atomic<uint8_t> threadEnded{1};

bool outputAllocateBlocks()
{
    driver.timingTable = static_cast<TimingEntry*>(platformAlloc(sizeof(TimingEntry) * size_t(OUTPUT_BLOCK_COUNT)));
    driver.outputBuffer = static_cast<int16_t*>(platformAlloc(size_t(OUTPUT_BUFFER_FRAMES) * OUTPUT_FRAME_BYTES));
    if (driver.timingTable == nullptr || driver.outputBuffer == nullptr) {
        outputReleaseBlocks();
        return false;
    }
    for (int32_t k = 0; k < OUTPUT_BLOCK_COUNT; k++)
        new (&driver.timingTable[k]) TimingEntry{};
    // Without room for the snapshots playback goes on; only its requests are not taken up.
    driver.snapshots = static_cast<PlayState*>(platformAlloc(sizeof(PlayState) * size_t(OUTPUT_BLOCK_COUNT)));
    return true;
}

void outputReleaseBlocks()
{
    platformFree(driver.timingTable);
    driver.timingTable = nullptr;
    platformFree(driver.outputBuffer);
    driver.outputBuffer = nullptr;
    platformFree(driver.snapshots);
    driver.snapshots = nullptr;
}

void fillBlock()
{
    quillmere_player* player = driver.player;
    if (player == nullptr || driver.outputBuffer == nullptr)
        return;  // nothing is set up for playing
    int32_t index = driver.fillIndex.load(std::memory_order_relaxed);
    // Requests first, so that the snapshot holds them.
    playerTakeRequests(player);
    if (driver.snapshots != nullptr)
        driver.snapshots[index] = player->state;
    playerMakeBlock(player, driver.outputBuffer + size_t(index) * PLAYER_BLOCK_FRAMES * 2);
    const PlayState& state = player->state;
    if (state.endFrame >= 0 && control.endFrame.load(std::memory_order_relaxed) < 0)
        control.endFrame.store(state.endFrame, std::memory_order_release);
    BlockFacts facts;
    playerBlockFacts(player, &facts);
    TimingEntry& entry = driver.timingTable[index];
    entry.songFrame.store(state.mixedFrames - PLAYER_BLOCK_FRAMES, std::memory_order_relaxed);
    entry.order.store(uint8_t(facts.place.order), std::memory_order_release);
    entry.pattern.store(uint8_t(facts.place.pattern), std::memory_order_relaxed);
    entry.row.store(uint8_t(facts.place.row), std::memory_order_relaxed);
    entry.speed.store(uint8_t(facts.place.speed), std::memory_order_relaxed);
    entry.tempo.store(int16_t(facts.place.tempo), std::memory_order_relaxed);
    entry.subsong.store(int16_t(facts.subsong), std::memory_order_relaxed);
    entry.muted.store(facts.muted, std::memory_order_relaxed);
    for (int32_t n = 0; n < QUILLMERE_STATUS_CHANNELS; n++)
        entry.levels[n].store(facts.levels[n], std::memory_order_relaxed);
    index++;
    if (index == OUTPUT_BLOCK_COUNT)
        index = 0;
    driver.fillIndex.store(index, std::memory_order_relaxed);
    control.mixedBlocks.fetch_add(1, std::memory_order_relaxed);
}

void refillBlocks(int32_t first, int32_t until)
{
    driver.fillIndex.store(first, std::memory_order_relaxed);
    do
        fillBlock();
    while (driver.fillIndex.load(std::memory_order_relaxed) != until);
}

const quillmere_player* outputPlayer() { return driver.player; }
int32_t outputFillIndex() { return driver.fillIndex.load(); }
int32_t outputAudibleIndex() { return driver.audibleIndex.load(); }
int64_t outputMixedBlocks() { return control.mixedBlocks.load(); }

const int16_t* outputBlockSamples(int32_t block)
{
    if (driver.outputBuffer == nullptr || block < 0 || block >= OUTPUT_BLOCK_COUNT)
        return nullptr;
    return driver.outputBuffer + size_t(block) * PLAYER_BLOCK_FRAMES * 2;
}

int32_t outputTimingOrder(int32_t block)
{
    if (driver.timingTable == nullptr || block < 0 || block >= OUTPUT_BLOCK_COUNT)
        return -1;
    return driver.timingTable[block].order.load();
}
