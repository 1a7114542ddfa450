/*
 * Turns the command line into PlayerOptions in one pass from argv[1]. Each argument is either a
 * file, kept as argv's own pointer, a flag, or an option that takes the next argument as its
 * value. Only the first error is kept, but parsing goes on, so a later --help still sets help,
 * which runPlayer looks at before the error. --start seconds become frames through
 * secondsAsFrames.
 */
#include "app/player_options.h"

#include <cstring>

#include "app/text.h"
#include "quillmere/quillmere.h"

const char* const PLAYER_USAGE =
    "usage: quillmere [--loop] [--start SECONDS] [--compat ft2|exact] FILE.xm ...\n"
    "       quillmere              play the song carried inside the program\n"
    "\n"
    "Plays XM (Extended Module) files one after another, each until it has played through once:\n"
    "until it would go back to a row it has already played.\n"
    "\n"
    "  --loop         play each module for ever instead (the l key switches this too)\n"
    "  --start S      start each module S seconds in (decimals allowed)\n"
    "  --compat SET   ft2: play as Fasttracker 2 does (the default); exact: as the carried\n"
    "                 song's own replayer\n"
    "  -h, --help     show this help\n"
    "  --version      show the version\n"
    "\n"
    "Keys: Esc or q quit, space pause, Right/f and Left/b next and previous order,\n"
    "> and < five seconds on and back, ] and [ next and previous subsong,\n"
    "n and p next and previous file, 1-9 and 0 mute channels 1-10, ! unmute all,\n"
    "l loop on or off, h or ? show the keys.\n"
    "\n"
    "QUILLMERE_AUDIO chooses the device: alsa (default), null, wav:PATH (records to PATH).\n"
    "Exit status: 0 when every file played, 2 when one could not or for a bad option.\n";

namespace {

// "S" or "S.FFF" seconds (up to a million, up to nine decimals) as frames, rounded to the nearest;
// false for anything else. Our own digits rather than strtod, which the Windows program, with a
// start of its own, cannot link.
bool secondsAsFrames(const char* text, int64_t* frames)
{
    // Widened to 64 bits, so whole times rate and fraction times rate stay in range for any 32-bit
    // rate.
    const int64_t rate = int32_t(QUILLMERE_MIX_RATE);
    int64_t whole = 0, fraction = 0, scale = 1;
    const char* c = text;
    if (c == nullptr || *c < '0' || *c > '9')
        return false;
    for (; *c >= '0' && *c <= '9'; c++) {
        whole = whole * 10 + (*c - '0');
        // Rejects as soon as the whole seconds pass a million, before the value can grow further.
        if (whole > 1000000)
            return false;
    }
    // A point with no digits after it, as in "12.", still passes, with fraction 0 and scale 1.
    if (*c == '.') {
        for (c++; *c >= '0' && *c <= '9'; c++) {
            // A tenth digit after the point rejects the text, which keeps scale at most 10^9.
            if (scale == 1000000000)
                return false;
            fraction = fraction * 10 + (*c - '0');
            scale *= 10;
        }
    }
    // Any other trailing character, such as a sign or a second point, rejects the text. The result
    // is rounded to the nearest frame: "1.5" gives whole 1, fraction 5 and scale 10, so rate +
    // (5*rate + 5)/10 frames.
    if (*c != 0)
        return false;
    *frames = whole * rate + (fraction * rate + scale / 2) / scale;
    return true;
}

}  // namespace

void parsePlayerOptions(int argc, const char* const* argv, PlayerOptions* options)
{
    // Every field but file is reset, so the caller only has to provide the array.
    options->help = options->version = options->loop = options->exact = false;
    options->startFrame = 0;
    options->files = 0;
    options->error[0] = 0;
    bool optionsEnded = false;
    for (int i = 1; i < argc; i++) {
        // A null entry is read as an empty string, which then counts as a file.
        const char* arg = argv[i] != nullptr ? argv[i] : "";
        if (optionsEnded || std::strlen(arg) < 2 || arg[0] != '-') {
            options->file[options->files++] = arg;
        } else if (std::strcmp(arg, "--") == 0) {
            optionsEnded = true;
        } else if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            options->help = true;
        } else if (std::strcmp(arg, "--version") == 0) {
            options->version = true;
        } else if (std::strcmp(arg, "--loop") == 0) {
            options->loop = true;
        } else if (std::strcmp(arg, "--start") == 0) {
            int64_t frames = 0;
            // With no argument after --start, the text is null and fails like a bad number.
            if (!secondsAsFrames(i + 1 < argc ? argv[i + 1] : nullptr, &frames)) {
                if (options->error[0] == 0) {
                    Text error = textOver(options->error, sizeof options->error);
                    textPut(&error, "--start needs a number of seconds of 0 or more (such as 12 or 1.5)");
                }
            } else {
                options->startFrame = frames;
            }
            // Skips the value even when it was rejected; at the last argument this only ends the
            // loop.
            i++;
        } else if (std::strcmp(arg, "--compat") == 0) {
            // A missing value compares as "" and so reports an empty name between the quotes.
            const char* set = i + 1 < argc && argv[i + 1] != nullptr ? argv[++i] : "";
            if (std::strcmp(set, "exact") == 0) {
                options->exact = true;
            } else if (std::strcmp(set, "ft2") == 0) {
                options->exact = false;
            } else if (options->error[0] == 0) {
                Text error = textOver(options->error, sizeof options->error);
                textPut(&error, "--compat needs ft2 or exact, not '");
                textPutField(&error, set, 0, 100);
                textPut(&error, "'");
            }
        } else if (options->error[0] == 0) {
            Text error = textOver(options->error, sizeof options->error);
            textPut(&error, "unknown option '");
            textPutField(&error, arg, 0, 100);
            textPut(&error, "' (see --help)");
        }
    }
    // Options with no file are an error, unless help or version was asked for.
    if (options->error[0] == 0 && !options->help && !options->version && options->files == 0) {
        Text error = textOver(options->error, sizeof options->error);
        textPut(&error, "no module file given (see --help)");
    }
}
