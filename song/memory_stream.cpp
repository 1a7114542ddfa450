#include "song/memory_stream.h"

#include <cstring>

int32_t memoryStreamRead(MemoryStream* stream, void* buffer, int32_t count)
{
    if (count < 0)
        count = 0;  // our choice: a negative count reads nothing
    if (int64_t(stream->position) + count >= stream->size)
        count = stream->size - stream->position;
    if (count > 0)
        std::memcpy(buffer, stream->base + stream->position, size_t(count));
    stream->position += count;
    return count;
}

int32_t memoryStreamSeek(MemoryStream* stream, int32_t offset, int32_t mode)
{
    int64_t position = stream->position;
    if (mode == 0)
        position = offset;
    else if (mode == 1)
        position = position + offset;
    else if (mode == 2)
        position = int64_t(offset) + stream->size;
    if (position > stream->size)
        position = stream->size;
    if (position < 0)
        position = 0;  // our choice: a seek before the start stops at the start
    stream->position = int32_t(position);
    return stream->position;  // no caller uses the result
}
