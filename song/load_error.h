#pragma once
#include <cstdint>

// Why a load failed, in the song layer's own words; playback/ turns them into the public numbers.
enum SongLoadError : int32_t {
    SONG_LOAD_OK,
    SONG_LOAD_NO_STREAM,          // no bytes given, or the stream could not be opened
    SONG_LOAD_NOT_A_MODULE,       // no loader recognises the bytes
    SONG_LOAD_TOO_MANY_CHANNELS,  // more channels than the records hold
    SONG_LOAD_TOO_MANY_PATTERNS,
    SONG_LOAD_TOO_MANY_ROWS,      // a pattern longer than any tracker writes
    SONG_LOAD_TOO_MANY_SAMPLES,   // an instrument of more samples than the records hold
    SONG_LOAD_SAMPLE_TOO_LONG,    // a sample longer than the file could hold
    SONG_LOAD_OUT_OF_MEMORY,
    SONG_LOAD_TOO_LARGE,          // more bytes than 32-bit stream offsets reach
    SONG_LOAD_ERROR_COUNT
};
