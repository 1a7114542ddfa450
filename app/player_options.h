#pragma once
#include <string>
#include <vector>

// The module player's command line: quillmere [--loop] FILE.xm ..., --help, --version.

constexpr int PLAYER_EXIT_OK = 0;
constexpr int PLAYER_EXIT_ERROR = 2;   // a bad option, or a file that could not be played

struct PlayerOptions {
    bool help = false;
    bool version = false;
    bool loop = false;
    std::vector<std::string> files;
    std::string error;   // not empty: the line to show, and exit with PLAYER_EXIT_ERROR
};

// "--" ends the options; every argument after it is a file, as is every argument not starting
// with '-' (and "-" itself, which then fails as a file).
PlayerOptions parsePlayerOptions(int argc, const char* const* argv);

extern const char* const PLAYER_USAGE;
