#pragma once
#include <cstdint>

#include "song/file.h"
#include "song/load_error.h"
#include "song/song.h"

// XM's own numbers for what the song model names in its words.
constexpr uint16_t XM_FLAG_LINEAR_PERIODS = 1;   // a bit of the header's flags word
constexpr int32_t XM_ENVELOPE_POINTS = 12;        // points an envelope holds in the file
constexpr int32_t XM_KEYMAP_NOTES = 96;           // keys of an instrument's sample map
enum : uint8_t { XM_ENVELOPE_ON = 1, XM_ENVELOPE_SUSTAIN = 2, XM_ENVELOPE_LOOP = 4 };   // an envelope's flags byte
constexpr uint8_t XM_VIBRATO_WAVEFORMS = 4;       // sine, square, ramp down, ramp up; others add nothing

// Whether a stream's first bytes are an XM module's ("Extended Module: ").
bool recognisesXm(const uint8_t* head);

// Reads an XM module from an open stream into `song` (zero-filled, with its sampleLoadCallback set).
// Returns SONG_LOAD_OK, or why the bytes are not a module it can hold (the caller then releases the
// song). Bytes missing at the end of the stream read as 0; where they ran out is kept in the song.
SongLoadError loadXm(Song* song, FileHandle* handle);
