/*
 * Serves the five stream callbacks from one byte range in memory, held in three file-scope
 * variables, so every handle shares one position. bufferStreamSet must come first: bufferOpen
 * returns 0 until bytes are set, and opening puts the position back at 0.
 */
#include "app/buffer_stream.h"

#include <cstring>

#include "song/file.h"

namespace {

const uint8_t* streamBytes;
int64_t streamSize;
int64_t streamPosition;

}  // namespace

void bufferStreamSet(const uint8_t* bytes, size_t size)
{
    streamBytes = bytes;
    // A stream position is 32-bit: a larger file reads as its first 2 GiB.
    streamSize = size > 0x7FFFFFFF ? 0x7FFFFFFF : int64_t(size);
    streamPosition = 0;
}

intptr_t bufferOpen(const void*)
{
    if (streamBytes == nullptr)
        return 0;
    streamPosition = 0;
    return 1;
}

void bufferClose(intptr_t) {}

int32_t bufferRead(void* buffer, int32_t count, intptr_t)
{
    if (buffer == nullptr || count <= 0 || streamBytes == nullptr)
        return 0;
    int64_t left = streamSize - streamPosition;
    // Copies at most what is left: with 10 bytes left, a count of 16 copies 10, and the next read
    // returns 0.
    int32_t n = count < left ? count : int32_t(left);
    if (n <= 0)
        return 0;
    std::memcpy(buffer, streamBytes + streamPosition, size_t(n));
    streamPosition += n;
    return n;
}

int32_t bufferSeek(intptr_t, int32_t offset, int32_t mode)
{
    int64_t position = streamPosition;
    if (mode == SEEK_FROM_START)
        position = offset;
    else if (mode == SEEK_FROM_CURRENT)
        position += offset;
    else if (mode == SEEK_FROM_END)
        position = streamSize + offset;
    // An unknown mode keeps the position as it was; any result is then held within 0..streamSize.
    if (position < 0)
        position = 0;
    if (position > streamSize)
        position = streamSize;
    streamPosition = position;
    return int32_t(streamPosition);
}

int32_t bufferTell(intptr_t) { return int32_t(streamPosition); }
