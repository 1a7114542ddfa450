#include "app/memstream.h"

#include <cstring>

#include "app/module_image.h"

MemoryStream memoryStream;

// There is only one memory stream; this token stands for it.
constexpr intptr_t MEMSTREAM_TOKEN = 1;

intptr_t memOpen(const void*)
{
    memoryStream.size = MODULE_IMAGE_SIZE;
    memoryStream.base = moduleImage;
    return MEMSTREAM_TOKEN;  // the position stays where it is
}

void memClose(intptr_t) {}

int32_t memRead(void* buffer, int32_t count, intptr_t)
{
    if (count < 0)
        count = 0;  // our choice: a negative count reads nothing
    if (int64_t(memoryStream.position) + count >= memoryStream.size)
        count = memoryStream.size - memoryStream.position;
    if (count > 0)
        std::memcpy(buffer, memoryStream.base + memoryStream.position, size_t(count));
    memoryStream.position += count;
    return count;
}

int32_t memSeek(intptr_t, int32_t offset, int32_t mode)
{
    int64_t position = memoryStream.position;
    if (mode == 0)
        position = offset;
    else if (mode == 1)
        position = position + offset;
    else if (mode == 2)
        position = int64_t(offset) + memoryStream.size;
    if (position > memoryStream.size)
        position = memoryStream.size;
    if (position < 0)
        position = 0;  // our choice: a seek before the start stops at the start
    memoryStream.position = int32_t(position);
    return memoryStream.position;  // no caller uses the result
}

int32_t memTell(intptr_t) { return memoryStream.position; }
