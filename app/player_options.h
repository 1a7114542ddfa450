#pragma once
#include <cstdint>

// The module player's command line: quillmere [--loop] [--start SECONDS] [--compat ft2|exact]
// FILE.xm ..., --help, --version.

constexpr int PLAYER_EXIT_OK = 0;
constexpr int PLAYER_EXIT_ERROR = 2;   // a bad option, or a file that could not be played

struct PlayerOptions {
    bool help;
    bool version;
    bool loop;
    int64_t startFrame;  // --start: where each file starts playing
    bool exact;          // --compat exact: play by the exact behaviour set instead of FT2's
    int32_t files;
    const char** file;   // the caller's array with room for argc entries; the names stay argv's
    char error[160];     // not empty: the line to show, and exit with PLAYER_EXIT_ERROR
};

// "--" ends the options; every argument after it is a file, as is every argument not starting
// with '-' (and "-" itself, which then fails as a file). `options->file` must be set before.
void parsePlayerOptions(int argc, const char* const* argv, PlayerOptions* options);

extern const char* const PLAYER_USAGE;
