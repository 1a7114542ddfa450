// Loading a module: through the process-wide stream callbacks (songLoad and songLoadMemory, the
// calls of one thread), or from bytes in memory through a stream of the load's own, so that loads
// on several threads never meet.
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

// The library's own memory stream, for songLoadMemory: the process-wide callbacks read it, and it
// is emptied after each load, so the set that stays installed never points at a caller's buffer.
MemoryStream loadStream;
constexpr intptr_t LOAD_STREAM_TOKEN = 1;

intptr_t loadStreamOpen(const void*) { return LOAD_STREAM_TOKEN; }
void loadStreamClose(intptr_t) {}
int32_t loadStreamRead(void* buffer, int32_t count, intptr_t) { return memoryStreamRead(&loadStream, buffer, count); }
int32_t loadStreamSeek(intptr_t, int32_t offset, int32_t mode) { return memoryStreamSeek(&loadStream, offset, mode); }
int32_t loadStreamTell(intptr_t) { return loadStream.position; }

}  // namespace

Song* songLoadMemoryWithReason(const void* data, size_t size, int32_t* error)
{
    if (error != nullptr)
        *error = data == nullptr ? QUILLMERE_ERROR_NO_STREAM : QUILLMERE_ERROR_TOO_LARGE;
    if (!data || size > size_t(INT32_MAX))
        return nullptr;   // stream offsets are 32-bit
    setFileCallbacks(loadStreamOpen, loadStreamClose, loadStreamRead, loadStreamSeek, loadStreamTell);
    loadStream = MemoryStream{int32_t(size), 0, static_cast<const unsigned char*>(data)};
    FileHandle* handle = fileOpen(nullptr);
    Song* song = handle != nullptr ? loadSongFrom(handle, nullptr, error) : nullptr;
    fileClose(handle);
    loadStream = MemoryStream{};
    return song;
}

Song* songLoadMemory(const void* data, size_t size) { return songLoadMemoryWithReason(data, size, nullptr); }
