#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "song/xm_info.h"

// What the module player shows: pure text, made here and written by the player. Lines end with a
// line feed and fit 80 columns. `utf8` chooses box and meter characters; otherwise plain ASCII.

constexpr int VIEW_WIDTH = 80;
constexpr int VIEW_MAX_METERS = 32;
constexpr int VIEW_INSTRUMENT_ROWS = 12;   // at most this many rows of names, three to a row

// "m:ss.t" (tenths cut, not rounded), or "h:mm:ss.t" from an hour on.
std::string formatTime(int64_t frames, int32_t rate);

// The facts of a module, for the player's header and xmrender --info.
struct ModuleFacts {
    XmInfo info;
    std::string fileName;
    int64_t durationFrames;
    bool durationBounded;   // the song loops for ever between pattern loops: the time is a bound
};

// The header: module, tracker, counts, speed and tempo, pitch scale, duration, then the instrument
// names in columns (only up to the last name that is not blank).
std::string viewHeader(const ModuleFacts& facts, int32_t rate, bool utf8);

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
std::string viewStatus(const ViewStatus& status, int32_t rate, bool utf8);
// The keys, a few lines.
std::string viewKeys();
// Lines in a text: the count of line feeds.
int32_t viewLineCount(const std::string& text);
// A name for the screen: printable ASCII kept, anything else shown as '?'.
std::string printableName(const char* name);
