#pragma once
#include "song/file.h"
#include "song/song.h"

// Reads an XM module from an open stream into `song` (zero-filled, with its sampleLoadCallback set).
// Returns QUILLMERE_OK, or why the bytes are not a module it can hold (the caller then releases the
// song). Bytes missing at the end of the stream read as 0; where they ran out is kept in the song.
int32_t loadXm(Song* song, FileHandle* handle);

// Loads a song from an open stream (the handle stays open); null on failure, with the reason in
// `error` when it is not null. The one way every caller loads.
Song* loadSongFrom(FileHandle* handle, SampleLoadCallback sampleLoadCallback, int32_t* error);

// Loads a song from `size` bytes in memory through a stream of its own (no process-wide state);
// the bytes may be released once it returns. Null on failure, with the reason in `error`.
Song* loadSongFromMemory(const void* data, size_t size, int32_t* error);
// songLoadMemory (which leaves the library's own callbacks installed, for songPlay) with the reason
// for a failure in `error`.
Song* songLoadMemoryWithReason(const void* data, size_t size, int32_t* error);
