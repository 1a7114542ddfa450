#pragma once
#include <cstddef>

#include "platform/platform.h"

// Inside the platform layer only: what each operating system supplies to the OS-neutral code of
// platform/ (heap.cpp, wave.cpp).

// The system heap: zero-filled blocks.
void* osHeapAlloc(size_t bytes);
void osHeapFree(void* block);

// The wave device that a null backend means (Linux: the one QUILLMERE_AUDIO names).
const WaveBackend* osDefaultWaveBackend();
// For a back end's open: the latency in milliseconds that platformWaveOpen was asked for (0: the
// short one).
int32_t osWaveOpenLatency();

// Fault reports of the system's own back ends: the status of an open device, and the words for an
// open that failed with `code`. A back end without faults of its own answers zero and "".
PlatformWaveStatus osWaveStatus(const WaveBackend* backend, void* context);
void osWaveDescribeOpenFailure(const WaveBackend* backend, int32_t code, char* text, uint32_t capacity);
