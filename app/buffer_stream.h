#pragma once
#include <cstddef>
#include <cstdint>

// The five stream callbacks over a module file read into memory by the player. One buffer at a
// time: bufferStreamSet points them at the bytes, which must stay alive while a load runs.
void bufferStreamSet(const uint8_t* bytes, size_t size);
intptr_t bufferOpen(const void* name);
void bufferClose(intptr_t handle);
int32_t bufferRead(void* buffer, int32_t count, intptr_t handle);
int32_t bufferSeek(intptr_t handle, int32_t offset, int32_t mode);
int32_t bufferTell(intptr_t handle);
