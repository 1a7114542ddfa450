/*
 * Serves a caller's byte buffer to the song loader through the file callbacks. All five callbacks
 * share one global ByteStream, so only one buffer is served at a time, and the caller must keep it
 * alive. Opening rewinds to 0. Reads stop at the buffer's end, and seeks from start, current or
 * end are held within 0 and the size.
 */
#include "support/byte_stream.h"

#include <cstring>

#include "quillmere/quillmere.h"
#include "song/file.h"

namespace {

struct ByteStream {
    const uint8_t* data;
    int64_t size;
    int64_t position;
};
ByteStream byteStream;

intptr_t streamOpen(const void*)
{
    byteStream.position = 0;
    return 1;
}

void streamClose(intptr_t) {}

int32_t streamRead(void* buffer, int32_t count, intptr_t)
{
    // A negative count reads nothing, and a read past the end returns only the bytes left.
    int64_t n = count < 0 ? 0 : count;
    if (n > byteStream.size - byteStream.position)
        n = byteStream.size - byteStream.position;
    if (n > 0)
        std::memcpy(buffer, byteStream.data + byteStream.position, size_t(n));
    byteStream.position += n;
    return int32_t(n);
}

int32_t streamSeek(intptr_t, int32_t offset, int32_t mode)
{
    int64_t position = byteStream.position;
    if (mode == 0)
        position = offset;
    else if (mode == 1)
        position += offset;
    else if (mode == 2)
        position = byteStream.size + offset;
    byteStream.position = position < 0 ? 0 : position > byteStream.size ? byteStream.size : position;
    return int32_t(byteStream.position);
}

int32_t streamTell(intptr_t) { return int32_t(byteStream.position); }

}  // namespace

void installByteStream(const uint8_t* data, size_t size)
{
    byteStream = ByteStream{data, int64_t(size), 0};
    setFileCallbacks(streamOpen, streamClose, streamRead, streamSeek, streamTell);
}
