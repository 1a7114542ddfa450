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
