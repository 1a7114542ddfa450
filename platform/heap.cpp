/*
 * Wraps the OS heap so that tests can make allocations fail and count the blocks still held.
 * platformFailAllocationsFrom arms a countdown; platformAlloc spends it and, when it reaches zero,
 * latches failing, so that call and every later one return null until the countdown is armed
 * again. A count of 0 or below disarms it.
 */
#include <atomic>

#include "platform/os.h"
#include "platform/platform.h"

// Counts down to the allocation a test wants to fail; 0 when none is to fail.
static std::atomic<int32_t> allocationsBeforeFailure{0};
static std::atomic<bool> failing{false};
static std::atomic<int32_t> liveBlocks{0};

void platformFailAllocationsFrom(int32_t n)
{
    failing.store(false);
    allocationsBeforeFailure.store(n > 0 ? n : 0);
}

void* platformAlloc(size_t bytes)
{
    if (failing.load(std::memory_order_relaxed))
        return nullptr;
    // With n = 3, the first two calls succeed and the third returns null, as does every call after
    // it.
    if (allocationsBeforeFailure.load(std::memory_order_relaxed) > 0 && --allocationsBeforeFailure == 0) {
        failing.store(true);
        return nullptr;
    }
    void* block = osHeapAlloc(bytes);
    if (block != nullptr)
        liveBlocks.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void platformFree(void* block)
{
    // Null is not counted, just as platformAlloc counts only blocks the OS gave.
    if (block != nullptr)
        liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    osHeapFree(block);
}

int32_t platformLiveBlocks() { return liveBlocks.load(); }
