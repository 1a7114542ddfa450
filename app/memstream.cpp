#include "app/memstream.h"

#include <cstring>

#include "quillmere/carried.h"

ImageStream imageStream;

// There is only one image stream; this token stands for it.
constexpr intptr_t MEMSTREAM_TOKEN = 1;

intptr_t memOpen(const void*)
{
    size_t size = 0;
    imageStream.base = static_cast<const unsigned char*>(quillmere_carried_song(&size));
    imageStream.size = int32_t(size);
    return MEMSTREAM_TOKEN;  // the position stays where it is
}

void memClose(intptr_t) {}

int32_t memRead(void* buffer, int32_t count, intptr_t)
{
    if (count < 0)
        count = 0;  // our choice: a negative count reads nothing
    if (int64_t(imageStream.position) + count >= imageStream.size)
        count = imageStream.size - imageStream.position;
    if (count > 0)
        std::memcpy(buffer, imageStream.base + imageStream.position, size_t(count));
    imageStream.position += count;
    return count;
}

int32_t memSeek(intptr_t, int32_t offset, int32_t mode)
{
    int64_t position = imageStream.position;
    if (mode == 0)
        position = offset;
    else if (mode == 1)
        position = position + offset;
    else if (mode == 2)
        position = int64_t(offset) + imageStream.size;
    if (position > imageStream.size)
        position = imageStream.size;
    if (position < 0)
        position = 0;  // our choice: a seek before the start stops at the start
    imageStream.position = int32_t(position);
    return imageStream.position;  // no caller uses the result
}

int32_t memTell(intptr_t) { return imageStream.position; }
