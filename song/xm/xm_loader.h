#pragma once
#include <cstdint>

#include "song/file.h"
#include "song/load_error.h"
#include "song/song.h"

// Bits of the XM header's flags word.
constexpr uint16_t XM_FLAG_LINEAR_PERIODS = 1;

// Whether a stream's first bytes are an XM module's ("Extended Module: ").
bool recognisesXm(const uint8_t* head);

// Reads an XM module from an open stream into `song` (zero-filled, with its sampleLoadCallback set).
// Returns SONG_LOAD_OK, or why the bytes are not a module it can hold (the caller then releases the
// song). Bytes missing at the end of the stream read as 0; where they ran out is kept in the song.
SongLoadError loadXm(Song* song, FileHandle* handle);
