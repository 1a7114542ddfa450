#pragma once
#include <cstdint>

#include "song/file.h"
#include "song/load_error.h"
#include "song/song.h"

// The module formats the library reads, one entry each. A load reads the first bytes of the stream
// once and gives the song to the first format whose signature they carry.

// Bytes read for the signature tests: enough for every format's test.
constexpr int32_t SONG_SIGNATURE_BYTES = 64;

struct SongFormat {
    const char* name;                 // as a listener is shown it ("XM")
    // Whether the stream's first `SONG_SIGNATURE_BYTES` bytes (zeros past a short file's end) are
    // this format's.
    bool (*recognises)(const uint8_t* head);
    // Reads the module into `song` (zero-filled, with its callback, format name and behaviour set
    // set) from the stream's start.
    SongLoadError (*load)(Song* song, FileHandle* handle);
    int32_t defaultBehaviourSet;      // the set its files play by unless the host asks for another
};

extern const SongFormat songFormats[];
extern const int32_t songFormatCount;

// The format whose signature `head` carries; null when none does.
const SongFormat* songFormatOf(const uint8_t* head);
