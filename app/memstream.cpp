#include "app/memstream.h"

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

int32_t memRead(void* buffer, int32_t count, intptr_t) { return memoryStreamRead(&memoryStream, buffer, count); }

int32_t memSeek(intptr_t, int32_t offset, int32_t mode) { return memoryStreamSeek(&memoryStream, offset, mode); }

int32_t memTell(intptr_t) { return memoryStream.position; }
