#pragma once
#include <cstddef>
#include <cstdint>

#include "quillmere/quillmere.h"

// What the module player shows: pure text, made here and written by the player. Lines end with a
// line feed and fit 80 columns. `utf8` chooses box and meter characters; otherwise plain ASCII.
// Every function writes into the caller's buffer, cut to fit and always ended by a 0, and returns
// the length. (No C++ string classes: they would triple the Windows program's size.)

constexpr int VIEW_WIDTH = 80;
constexpr int VIEW_MAX_METERS = 32;
constexpr int VIEW_INSTRUMENT_ROWS = 12;   // at most this many rows of names, three to a row
constexpr size_t VIEW_HEADER_BYTES = 8192;   // enough for the longest header
constexpr size_t VIEW_STATUS_BYTES = 1024;   // enough for the status and its meters
constexpr size_t VIEW_NAME_BYTES = 64;

constexpr int VIEW_MAX_INSTRUMENTS = 128;

// "m:ss.t" (tenths cut, not rounded), or "h:mm:ss.t" from an hour on.
size_t formatTime(int64_t frames, int32_t rate, char* out, size_t room);

// A name for the screen: printable ASCII kept, anything else shown as '?'.
size_t printableName(const char* name, char* out, size_t room);

// The facts of a module, for the player's header.
struct ViewModule {
    quillmere_module_facts facts;
    char instrumentNames[VIEW_MAX_INSTRUMENTS][QUILLMERE_NAME_BYTES];   // facts.named_instruments of them
    char fileName[VIEW_NAME_BYTES];   // shown as it is
    int64_t durationFrames;
    bool durationBounded;   // the song loops for ever between pattern loops: the time is a bound
    int32_t subsongs;       // songs in the order list; more than 1 is shown
    bool ft2;               // it plays by the FT2 behaviour set, else by the exact one
};
// Fills `view` from a loaded module played by behaviour set `compat`; the file name is made
// printable. False for null arguments.
bool viewModuleOf(const quillmere_module* module, int32_t compat, const char* fileName, ViewModule* view);

// The header: module, tracker, counts, speed and tempo, pitch scale, duration, the behaviour set,
// then the instrument names in columns (only up to the last name that is not blank).
size_t viewHeader(const ViewModule& module, int32_t rate, bool utf8, char* out, size_t room);

struct ViewStatus {
    int32_t file, files;        // 1-based
    int32_t order, songLength, pattern, row, rows, speed, tempo;
    int64_t elapsedFrames, durationFrames;
    bool paused, looping;
    int32_t channels;           // meters shown: at most VIEW_MAX_METERS
    uint8_t levels[VIEW_MAX_METERS];   // 0..255
    uint32_t muted;             // bit n: channel n + 1
};
// The status line and one meter line per 16 channels (none without channels).
size_t viewStatus(const ViewStatus& status, int32_t rate, bool utf8, char* out, size_t room);
// The keys, a few lines.
const char* viewKeys();
// Lines in a text: the count of line feeds.
int32_t viewLineCount(const char* text);
