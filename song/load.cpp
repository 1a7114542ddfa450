// Loading a module: through the process-wide stream callbacks (songLoad), or from bytes in memory
// through a stream of the load's own, so that loads on several threads never meet.
#include <climits>

#include "song/file.h"
#include "song/loader.h"
#include "song/memory_stream.h"
#include "song/song.h"

Song* songLoad(const void* name, SampleLoadCallback sampleLoadCallback)
{
    FileHandle* handle = fileOpen(name);
    if (!handle)
        return nullptr;
    Song* song = loadSongFrom(handle, sampleLoadCallback, nullptr);
    fileClose(handle);
    return song;
}

Song* loadSongFromMemory(const void* data, size_t size, int32_t* error)
{
    if (data == nullptr || size > size_t(INT32_MAX)) {   // stream offsets are 32-bit
        if (error != nullptr)
            *error = data == nullptr ? QUILLMERE_ERROR_NO_STREAM : QUILLMERE_ERROR_TOO_LARGE;
        return nullptr;
    }
    FileHandle* handle = fileOpenMemory(data, int32_t(size));
    if (handle == nullptr) {
        if (error != nullptr)
            *error = QUILLMERE_ERROR_OUT_OF_MEMORY;
        return nullptr;
    }
    Song* song = loadSongFrom(handle, nullptr, error);
    fileClose(handle);
    return song;
}

namespace {

// The library's own callbacks, which songLoadMemory leaves installed (songPlay asks for an
// installed set); they open an empty stream, so the set never points at a caller's buffer.
intptr_t emptyOpen(const void*) { return 1; }
void emptyClose(intptr_t) {}
int32_t emptyRead(void*, int32_t, intptr_t) { return 0; }
int32_t emptySeek(intptr_t, int32_t, int32_t) { return 0; }
int32_t emptyTell(intptr_t) { return 0; }

}  // namespace

Song* songLoadMemoryWithReason(const void* data, size_t size, int32_t* error)
{
    setFileCallbacks(emptyOpen, emptyClose, emptyRead, emptySeek, emptyTell);
    return loadSongFromMemory(data, size, error);
}

Song* songLoadMemory(const void* data, size_t size) { return songLoadMemoryWithReason(data, size, nullptr); }
