#include "app/player_options.h"

const char* const PLAYER_USAGE =
    "usage: quillmere [--loop] FILE.xm ...\n"
    "       quillmere              play the song carried inside the program\n"
    "\n"
    "Plays XM (Extended Module) files one after another, each until it has played through once:\n"
    "until it would go back to a row it has already played.\n"
    "\n"
    "  --loop         play each module for ever instead (the l key switches this too)\n"
    "  -h, --help     show this help\n"
    "  --version      show the version\n"
    "\n"
    "Keys: Esc or q quit, space pause, Right/f and Left/b next and previous order,\n"
    "n and p next and previous file, 1-9 and 0 mute channels 1-10, ! unmute all,\n"
    "l loop on or off, h or ? show the keys.\n"
    "\n"
    "QUILLMERE_AUDIO chooses the device: alsa (default), null, wav:PATH (records to PATH).\n"
    "Exit status: 0 when every file played, 2 when one could not or for a bad option.\n";

PlayerOptions parsePlayerOptions(int argc, const char* const* argv)
{
    PlayerOptions options;
    bool optionsEnded = false;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i] != nullptr ? argv[i] : "";
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            options.files.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--loop") {
            options.loop = true;
        } else if (options.error.empty()) {
            options.error = "unknown option '" + arg + "' (see --help)";
        }
    }
    if (options.error.empty() && !options.help && !options.version && options.files.empty())
        options.error = "no module file given (see --help)";
    return options;
}
