#pragma once
#include <cstdint>

// The carried module image read as a stream: the five stream callbacks the program installs.

// Where the stream reads: the image once opened (tests point it at bytes of their own).
struct ImageStream {
    int32_t size;
    int32_t position;
    const unsigned char* base;
};
extern ImageStream imageStream;

intptr_t memOpen(const void* name);
void memClose(intptr_t handle);
// Copies up to `count` bytes from the position on and advances it; a negative count reads nothing.
int32_t memRead(void* buffer, int32_t count, intptr_t handle);
// Moves the position (mode 0 from start, 1 from current, 2 from end), kept within 0..size.
int32_t memSeek(intptr_t handle, int32_t offset, int32_t mode);
int32_t memTell(intptr_t handle);
