#pragma once
#include <cstdint>

#include "song/memory_stream.h"

// The memory stream over the carried module image: the five stream callbacks.
extern MemoryStream memoryStream;

intptr_t memOpen(const void* name);
void memClose(intptr_t handle);
int32_t memRead(void* buffer, int32_t count, intptr_t handle);
int32_t memSeek(intptr_t handle, int32_t offset, int32_t mode);
int32_t memTell(intptr_t handle);
