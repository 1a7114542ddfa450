#pragma once
#include <cstdint>

#include "platform/platform.h"

// Shared inside the Linux layer only.

// QUILLMERE_TIME_SCALE: how many times faster the clock devices and every sleep run (default 1).
double linuxTimeScale();
// Monotonic time in nanoseconds.
int64_t linuxMonotonicNs();
// Sleeps until the monotonic time `deadlineNs` (at once when it has passed).
void linuxSleepUntilNs(int64_t deadlineNs);
// The monotonic time `milliseconds` from now, sped up like every sleep.
int64_t linuxDeadlineNs(uint32_t milliseconds);
// `milliseconds` sped up like every sleep, rounded up: a timeout for poll.
int linuxScaledMilliseconds(uint32_t milliseconds);
// Asks for a real-time scheduling class; keeps the normal one when the system refuses.
void linuxRequestRealtime(uint64_t nativeThread);

extern const WaveBackend linuxNullWave;     // clock-driven, silent
extern const WaveBackend linuxWavFileWave;  // clock-driven, records to the file QUILLMERE_AUDIO names
// The WAV file device's status: lost once a write to its file failed.
PlatformWaveStatus linuxWavFileStatus(void* context);
extern const WaveBackend linuxAlsaWave;     // the system's default ALSA device
