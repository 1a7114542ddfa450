/*
 * Serves one fuzz input as a file. installFuzzStream stores the bytes in a single shared cursor
 * and registers the five callbacks, which all read and move that cursor and ignore their handle.
 */
#include "fuzz/fuzz_stream.h"

#include <cstring>

#include "song/file.h"

namespace {

struct FuzzStream {
    const uint8_t* data;
    int64_t size;
    int64_t position;
};
FuzzStream fuzzStream;

intptr_t streamOpen(const void*)
{
    fuzzStream.position = 0;
    return 1;
}

void streamClose(intptr_t) {}

int32_t streamRead(void* buffer, int32_t count, intptr_t)
{
    // A negative count reads nothing, and a count past the end is cut to the bytes left, so the
    // position never passes size.
    int64_t n = count < 0 ? 0 : count;
    if (n > fuzzStream.size - fuzzStream.position)
        n = fuzzStream.size - fuzzStream.position;
    if (n > 0)
        std::memcpy(buffer, fuzzStream.data + fuzzStream.position, size_t(n));
    fuzzStream.position += n;
    return int32_t(n);
}

int32_t streamSeek(intptr_t, int32_t offset, int32_t mode)
{
    int64_t position = fuzzStream.position;
    if (mode == 0)
        position = offset;
    else if (mode == 1)
        position += offset;
    else if (mode == 2)
        position = fuzzStream.size + offset;
    // Any other mode keeps the position, and the result is clamped to 0..size: with size 10,
    // offset 5 from the end gives 10.
    fuzzStream.position = position < 0 ? 0 : position > fuzzStream.size ? fuzzStream.size : position;
    return int32_t(fuzzStream.position);
}

int32_t streamTell(intptr_t) { return int32_t(fuzzStream.position); }

}  // namespace

void installFuzzStream(const uint8_t* data, size_t size)
{
    fuzzStream = FuzzStream{data, int64_t(size), 0};
    setFileCallbacks(streamOpen, streamClose, streamRead, streamSeek, streamTell);
}
