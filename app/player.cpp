// The module player: each file in turn through the same engine and device as the carried song,
// with a header, a status line and level meters on a terminal, and the keys of a module player.

#include "app/player.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/player_options.h"
#include "app/player_view.h"
#include "playback/output.h"
#include "platform/platform.h"
#include "player/duration.h"
#include "song/file.h"
#include "song/loader.h"
#include "song/song.h"
#include "song/xm_info.h"

namespace {

constexpr uint32_t PLAYER_POLL_MS = 10;
constexpr int32_t PLAYER_REDRAW_POLLS = 10;   // about ten redraws a second
constexpr size_t PLAYER_MAX_FILE_BYTES = 0x7FFFFFFF;
const char PLAYER_VERSION[] = "1.0.0";

enum Outcome { OUTCOME_NEXT, OUTCOME_PREVIOUS, OUTCOME_QUIT, OUTCOME_FAILED, OUTCOME_NO_DEVICE };

struct PlayerState {
    int32_t files;
    bool looping;
    uint32_t muted;
    bool interactive;
    bool utf8;
};

void errorLine(const std::string& text)
{
    std::fprintf(stderr, "quillmere: %s\n", text.c_str());
    std::fflush(stderr);
}

void writeText(const std::string& text) { platformWriteText(text.data(), uint32_t(text.size())); }

// The whole file, or an error line's reason.
bool readFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* why)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *why = std::strerror(errno);
        return false;
    }
    uint8_t piece[65536];
    size_t got;
    while ((got = std::fread(piece, 1, sizeof piece, file)) > 0) {
        if (bytes->size() + got > PLAYER_MAX_FILE_BYTES) {
            std::fclose(file);
            *why = "too large for an XM module";
            return false;
        }
        bytes->insert(bytes->end(), piece, piece + got);
    }
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        *why = "read error";
        return false;
    }
    return true;
}

std::string baseName(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Static: a duration record holds the start of all 256 orders.
SongDuration duration;

Outcome playFile(const std::string& path, int32_t number, PlayerState* state)
{
    std::vector<uint8_t> bytes;
    std::string why;
    if (!readFile(path, &bytes, &why)) {
        errorLine(path + ": " + why);
        return OUTCOME_FAILED;
    }
    ModuleFacts facts{};
    if (!xmReadInfo(bytes.data(), bytes.size(), &facts.info)) {
        errorLine(path + ": not an XM module");
        return OUTCOME_FAILED;
    }
    Song* song = songLoadMemory(bytes.data(), bytes.size());
    if (song == nullptr) {
        errorLine(path + ": a damaged XM module");
        return OUTCOME_FAILED;
    }
    songScanDuration(song, &duration);
    facts.fileName = printableName(baseName(path).c_str());
    facts.durationFrames = duration.frames;
    facts.durationBounded = duration.bounded;
    writeText(viewHeader(facts, mixRate, state->utf8));
    std::string name = printableName(facts.info.moduleName);
    if (name.find_first_not_of(' ') == std::string::npos)
        name = facts.fileName;
    platformSetConsoleTitle(("\"" + name + "\" [press ESC to exit]").c_str());

    if (!songPlay(song)) {
        songFree(song);
        errorLine("the audio device cannot be opened");
        return OUTCOME_NO_DEVICE;
    }
    songSetMutedChannels(song, state->muted);

    Outcome outcome = OUTCOME_NEXT;
    bool showKeys = false;
    bool paused = false;
    int32_t shownLines = 0;
    SongStatus status{};
    for (int32_t pass = 0;; pass++) {
        bool haveStatus = songGetStatus(song, &status);
        int32_t key;
        bool done = false;
        while (!done && (key = platformReadKey()) != PLATFORM_KEY_NONE) {
            if (key == PLATFORM_KEY_ESCAPE || key == 'q' || key == 'Q') {
                outcome = OUTCOME_QUIT;
                done = true;
            } else if (key == ' ') {
                paused = !paused;
                songSetPaused(song, paused);
            } else if (key == PLATFORM_KEY_RIGHT || key == 'f' || key == PLATFORM_KEY_LEFT || key == 'b') {
                int32_t step = key == PLATFORM_KEY_RIGHT || key == 'f' ? 1 : -1;
                int32_t order = haveStatus ? status.order + step : 0;
                if (order < 0)
                    order = 0;
                if (order < song->songLength) {
                    const OrderStart& start = duration.orders[order];
                    songJumpTo(song, order, start.reached ? start.speed : -1, start.reached ? start.bpm : -1,
                               start.reached ? start.globalVolume : -1);
                }
            } else if (key == 'n') {
                outcome = OUTCOME_NEXT;
                done = true;
            } else if (key == 'p') {
                outcome = OUTCOME_PREVIOUS;
                done = true;
            } else if ((key >= '1' && key <= '9') || key == '0') {
                int32_t channel = key == '0' ? 9 : key - '1';
                state->muted ^= 1u << channel;
                songSetMutedChannels(song, state->muted);
            } else if (key == '!') {
                state->muted = 0;
                songSetMutedChannels(song, 0);
            } else if (key == 'l' || key == 'L') {
                state->looping = !state->looping;
            } else if (key == 'h' || key == '?') {
                showKeys = true;
            }
            // Any other key does nothing.
        }
        if (done)
            break;
        if (!state->looping && haveStatus && status.endFrame >= 0 && status.heardFrames >= status.endFrame)
            break;
        if (showKeys && !state->interactive) {
            writeText(viewKeys());
            showKeys = false;
        }
        if (state->interactive && haveStatus && (pass % PLAYER_REDRAW_POLLS == 0 || showKeys)) {
            ViewStatus view{};
            view.file = number;
            view.files = state->files;
            view.order = status.order;
            view.songLength = song->songLength;
            view.pattern = status.pattern;
            view.row = status.row;
            view.rows = status.pattern < song->patternCount ? song->patterns[status.pattern].rows : 0;
            view.speed = status.speed;
            view.tempo = status.tempo;
            view.elapsedFrames = status.heardFrames;
            view.durationFrames = duration.frames;
            view.paused = status.paused;
            view.looping = state->looping;
            view.channels = song->channelCount;
            std::memcpy(view.levels, status.levels, sizeof view.levels);
            view.muted = state->muted;
            std::string text = viewStatus(view, mixRate, state->utf8);
            int32_t statusLines = viewLineCount(text);
            if (showKeys)
                text = viewKeys() + text;   // the keys stay above the lines redrawn from now on
            platformRedrawLines(text.data(), uint32_t(text.size()), shownLines);
            shownLines = statusLines;
            showKeys = false;
        }
        platformSleep(PLAYER_POLL_MS);
    }
    songStop(song);
    songFree(song);
    return outcome;
}

}  // namespace

int runPlayer(int argc, char** argv)
{
    PlayerOptions options = parsePlayerOptions(argc, argv);
    if (options.help) {
        std::fputs(PLAYER_USAGE, stdout);
        return PLAYER_EXIT_OK;
    }
    if (options.version) {
        std::printf("quillmere %s\n", PLAYER_VERSION);
        return PLAYER_EXIT_OK;
    }
    if (!options.error.empty()) {
        errorLine(options.error);
        return PLAYER_EXIT_ERROR;
    }
    PlayerState state{};
    state.files = int32_t(options.files.size());
    state.looping = options.loop;
    state.interactive = platformConsoleInteractive();
    state.utf8 = platformConsoleUtf8();

    bool anyFailed = false;
    int32_t index = 0;
    int32_t direction = 1;   // a file that fails is passed in the direction the listener went
    while (index >= 0 && index < state.files) {
        Outcome outcome = playFile(options.files[size_t(index)], index + 1, &state);
        if (outcome == OUTCOME_QUIT)
            break;
        if (outcome == OUTCOME_NO_DEVICE) {
            anyFailed = true;
            break;
        }
        if (outcome == OUTCOME_FAILED) {
            anyFailed = true;
            index += direction;
            if (index < 0) {
                index = 0;
                direction = 1;
                // Every file before this one failed: carry on forwards past it.
                index = 1;
            }
            continue;
        }
        direction = outcome == OUTCOME_PREVIOUS ? -1 : 1;
        index = outcome == OUTCOME_PREVIOUS ? (index > 0 ? index - 1 : 0) : index + 1;
    }
    return anyFailed ? PLAYER_EXIT_ERROR : PLAYER_EXIT_OK;
}
