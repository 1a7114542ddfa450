#include "mixer/output.h"
const int32_t mixRate = 44100;
const int32_t bufferMs = 1000;
std::atomic<uint8_t> threadStopRequest;
std::atomic<uint8_t> threadMixing;
std::atomic<uint8_t> threadEnded{1};
bool songPlay(Song*) { return false; }
bool songStop(Song* song) { return song != nullptr; }
int32_t songGetOrder(Song*) { return 0; }
void fillBlock() {}
uint32_t outputThread() { return 0; }
void clipToOutput(int16_t*, const float*, int32_t) {}
