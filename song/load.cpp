// Loading a module: through the process-wide stream callbacks (the 1.0 calls of one thread), or
// from bytes in memory through a stream of the load's own, so that loads on several threads never
// meet. Each load picks its format by the stream's first bytes.
#include <climits>

#include "platform/platform.h"
#include "song/file.h"
#include "song/formats.h"
#include "song/loader.h"
#include "song/memory_stream.h"
#include "song/song.h"

namespace {

void report(SongLoadError* error, SongLoadError reason)
{
    if (error != nullptr)
        *error = reason;
}

SongLoadError loadByFormat(Song* song, FileHandle* handle)
{
    uint8_t head[SONG_SIGNATURE_BYTES] = {};
    fileSeek(handle, 0, SEEK_FROM_START);
    fileRead(head, SONG_SIGNATURE_BYTES, handle);
    // A module shorter than the signature read is not cut short by it: the loader tells.
    handle->shortReadAt = -1;
    const SongFormat* format = songFormatOf(head);
    if (format == nullptr)
        return SONG_LOAD_NOT_A_MODULE;
    song->formatName = format->name;
    song->defaultBehaviourSet = format->defaultBehaviourSet;
    fileSeek(handle, 0, SEEK_FROM_START);
    return format->load(song, handle);
}

}  // namespace

Song* loadSongFrom(FileHandle* handle, SongSampleLoadFn sampleLoadCallback, SongLoadError* error)
{
    SongLoadError reason = SONG_LOAD_NO_STREAM;
    Song* song = nullptr;
    if (handle != nullptr) {
        song = static_cast<Song*>(platformAlloc(sizeof(Song)));
        reason = SONG_LOAD_OUT_OF_MEMORY;
        if (song != nullptr) {
            song->sampleLoadCallback = sampleLoadCallback;
            reason = loadByFormat(song, handle);
            if (reason != SONG_LOAD_OK) {
                releaseSong(song);
                song = nullptr;
            }
        }
    }
    report(error, reason);
    return song;
}

Song* loadSongThroughCallbacks(const void* name, SongSampleLoadFn sampleLoadCallback, SongLoadError* error)
{
    FileHandle* handle = fileOpen(name);
    if (!handle) {
        report(error, SONG_LOAD_NO_STREAM);
        return nullptr;
    }
    Song* song = loadSongFrom(handle, sampleLoadCallback, error);
    fileClose(handle);
    return song;
}

Song* loadSongFromMemory(const void* data, size_t size, SongLoadError* error)
{
    if (data == nullptr || size > size_t(INT32_MAX)) {   // stream offsets are 32-bit
        report(error, data == nullptr ? SONG_LOAD_NO_STREAM : SONG_LOAD_TOO_LARGE);
        return nullptr;
    }
    FileHandle* handle = fileOpenMemory(data, int32_t(size));
    if (handle == nullptr) {
        report(error, SONG_LOAD_OUT_OF_MEMORY);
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

Song* loadSongFromMemoryInstalled(const void* data, size_t size, SongLoadError* error)
{
    report(error, data == nullptr ? SONG_LOAD_NO_STREAM : SONG_LOAD_TOO_LARGE);
    if (!data || size > size_t(INT32_MAX))
        return nullptr;   // stream offsets are 32-bit
    installFileCallbacks(loadStreamOpen, loadStreamClose, loadStreamRead, loadStreamSeek, loadStreamTell);
    loadStream = MemoryStream{int32_t(size), 0, static_cast<const unsigned char*>(data)};
    FileHandle* handle = fileOpen(nullptr);
    Song* song = nullptr;
    if (handle != nullptr)
        song = loadSongFrom(handle, nullptr, error);
    else
        report(error, SONG_LOAD_OUT_OF_MEMORY);   // mended: a handle that could not be made was told as too large
    fileClose(handle);
    loadStream = MemoryStream{};
    return song;
}
