// A playable XM song: the song layer reads the module, the player installs its tick routine.
#include <climits>

#include "platform/platform.h"
#include "player/channel.h"
#include "player/clock.h"
#include "song/file.h"
#include "song/loader.h"
#include "song/memory_stream.h"
#include "song/song.h"

Song* songLoad(const void* name, SampleLoadCallback sampleLoadCallback)
{
    Song* song = static_cast<Song*>(platformAlloc(sizeof(Song)));
    if (!song)
        return nullptr;
    FileHandle* handle = fileOpen(name);
    if (!handle) {
        platformFree(song);
        return nullptr;
    }
    song->sampleLoadCallback = sampleLoadCallback;
    bool loaded = loadXm(song, handle);
    fileClose(handle);
    if (!loaded) {
        releaseSong(song);
        return nullptr;
    }
    song->tickFunction = xmTick;
    return song;
}

namespace {

// The library's own memory stream, for songLoadMemory. Emptied after each load, so the set that
// stays installed never points at the caller's buffer once it may be gone.
MemoryStream loadStream;
constexpr intptr_t LOAD_STREAM_TOKEN = 1;

intptr_t loadStreamOpen(const void*) { return LOAD_STREAM_TOKEN; }
void loadStreamClose(intptr_t) {}
int32_t loadStreamRead(void* buffer, int32_t count, intptr_t)
{
    return memoryStreamRead(&loadStream, buffer, count);
}
int32_t loadStreamSeek(intptr_t, int32_t offset, int32_t mode)
{
    return memoryStreamSeek(&loadStream, offset, mode);
}
int32_t loadStreamTell(intptr_t) { return loadStream.position; }

}  // namespace

Song* songLoadMemory(const void* data, size_t size)
{
    if (!data || size > size_t(INT32_MAX))
        return nullptr;  // stream offsets are 32-bit
    setFileCallbacks(loadStreamOpen, loadStreamClose, loadStreamRead, loadStreamSeek, loadStreamTell);
    loadStream = MemoryStream{int32_t(size), 0, static_cast<const unsigned char*>(data)};
    Song* song = songLoad(nullptr, nullptr);
    loadStream = MemoryStream{};
    return song;
}
