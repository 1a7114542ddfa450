#pragma once
#include <cstdint>

// Bytes in memory read as a stream: the reading rules behind every memory-backed set of callbacks.
struct MemoryStream {
    int32_t size;
    int32_t position;
    const unsigned char* base;
};

// Copies up to `count` bytes from the position on and advances it; returns the bytes copied.
int32_t memoryStreamRead(MemoryStream* stream, void* buffer, int32_t count);
// Moves the position (mode 0 from start, 1 from current, 2 from end), kept within 0..size.
int32_t memoryStreamSeek(MemoryStream* stream, int32_t offset, int32_t mode);
