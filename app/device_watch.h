#pragma once
#include <cstdint>
#include <cstdio>

#include "quillmere/quillmere.h"

// The program's word about its sound device, one line on stderr each: when the device cannot be
// opened at start (the program then waits for Escape without sound, as before), when it is lost
// while playing (a clock stands in, so the song runs on silently and still ends), and, at the end,
// when the output thread fell a whole buffer behind the device, which then played old sound.

// Writes the open-failure line when the platform gave a reason; true when it wrote.
bool noteOpenFailure(const char* reason, FILE* to);

// Writes the loss line the first time `lost` says the device is lost; true when it wrote.
bool noteDeviceLoss(bool& noted, bool lost, FILE* to);

// Writes the line for `laps` lost laps (counted by the output thread), none for 0; true when it wrote.
bool noteLostLaps(uint32_t laps, FILE* to);

// The carried song's watch: the loss line, once, whenever the main thread looks.
void watchDevice();

// The main thread's order probe: the order heard, and the loss line when the device goes away.
int32_t songOrderWatchingDevice(Song* song);
