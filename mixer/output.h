#pragma once
#include <atomic>
#include <cstdint>

#include "song/song.h"

extern const int32_t mixRate;
extern const int32_t bufferMs;

struct TimingEntry {
    std::atomic<uint8_t> order;   // read by the main thread while the output thread writes others
};

// Hand-over between the caller's thread and the output thread, without locks.
extern std::atomic<uint8_t> threadStopRequest;
extern std::atomic<uint8_t> threadMixing;
extern std::atomic<uint8_t> threadEnded;

bool songPlay(Song* song);
bool songStop(Song* song);
int32_t songGetOrder(Song* song);
void fillBlock();
uint32_t outputThread();
void clipToOutput(int16_t* dst, const float* src, int32_t frames);
