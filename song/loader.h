#pragma once
#include <cstddef>
#include <cstdint>

#include "song/file.h"
#include "song/load_error.h"
#include "song/song.h"

// Loads a song from an open stream (the handle stays open) by the format whose signature its first
// bytes carry; null on failure, with the reason in `error` when it is not null. The one way every
// caller loads.
Song* loadSongFrom(FileHandle* handle, SongSampleLoadFn sampleLoadCallback, SongLoadError* error);

// Loads a song through the process-wide stream callbacks, which open `name`; null when they are not
// installed or the load fails.
Song* loadSongThroughCallbacks(const void* name, SongSampleLoadFn sampleLoadCallback, SongLoadError* error);

// Loads a song from `size` bytes in memory through a stream of its own (no process-wide state);
// the bytes may be released once it returns. Null on failure, with the reason in `error`.
Song* loadSongFromMemory(const void* data, size_t size, SongLoadError* error);

// Loads a song from `size` bytes in memory through the library's own memory stream, which it
// leaves installed (emptied) as the process-wide callbacks. Null on failure, with the reason in `error`.
Song* loadSongFromMemoryInstalled(const void* data, size_t size, SongLoadError* error);
