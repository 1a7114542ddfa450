#include "app/memstream.h"

#include "quillmere/carried.h"

MemoryStream memoryStream;

// There is only one memory stream; this token stands for it.
constexpr intptr_t MEMSTREAM_TOKEN = 1;

intptr_t memOpen(const void*)
{
    size_t size = 0;
    memoryStream.base = static_cast<const unsigned char*>(quillmere_carried_song(&size));
    memoryStream.size = int32_t(size);
    return MEMSTREAM_TOKEN;  // the position stays where it is
}

void memClose(intptr_t) {}

int32_t memRead(void* buffer, int32_t count, intptr_t) { return memoryStreamRead(&memoryStream, buffer, count); }

int32_t memSeek(intptr_t, int32_t offset, int32_t mode) { return memoryStreamSeek(&memoryStream, offset, mode); }

int32_t memTell(intptr_t) { return memoryStream.position; }
