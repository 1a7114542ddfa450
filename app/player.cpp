// The module player: each file in turn through the same engine and device as the carried song,
// with a header, a status line and level meters on a terminal, and the keys of a module player.

#include "app/player.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/device_watch.h"
#include "app/player_options.h"
#include "app/player_view.h"
#include "app/text.h"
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

enum Outcome { OUTCOME_NEXT, OUTCOME_PREVIOUS, OUTCOME_QUIT, OUTCOME_FAILED, OUTCOME_NO_DEVICE };

struct PlayerState {
    int32_t files;
    bool looping;
    int32_t compat;   // the behaviour set every file plays by
    uint32_t muted;
    bool interactive;
    bool utf8;
};

void errorLine(const char* path, const char* why)
{
    std::fputs("quillmere: ", stderr);
    if (path != nullptr) {
        std::fputs(path, stderr);
        std::fputs(": ", stderr);
    }
    std::fputs(why, stderr);
    std::fputs("\n", stderr);
    std::fflush(stderr);
}

void writeText(const char* text) { platformWriteText(text, uint32_t(std::strlen(text))); }

// The whole file in a block of the platform's heap (the caller frees it), or null and the reason.
uint8_t* readFile(const char* path, size_t* size, const char** why)
{
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        *why = std::strerror(errno);
        return nullptr;
    }
    long length = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        length = std::ftell(file);
    if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        *why = "not a regular file";
        return nullptr;
    }
    if (uint64_t(length) > PLAYER_MAX_FILE_BYTES) {
        std::fclose(file);
        *why = "too large for an XM module";
        return nullptr;
    }
    uint8_t* bytes = static_cast<uint8_t*>(platformAlloc(size_t(length) + 1));
    if (bytes == nullptr) {
        std::fclose(file);
        *why = "out of memory";
        return nullptr;
    }
    size_t got = std::fread(bytes, 1, size_t(length), file);
    bool failed = std::ferror(file) != 0 || got != size_t(length);
    std::fclose(file);
    if (failed) {
        platformFree(bytes);
        *why = "read error";
        return nullptr;
    }
    *size = got;
    return bytes;
}

const char* baseName(const char* path)
{
    const char* name = path;
    for (const char* c = path; *c != 0; c++)
        if (*c == '/' || *c == '\\')
            name = c + 1;
    return name;
}

// On the heap (zero-filled data would add its size to the Windows program): the duration with the
// start of all 256 orders, the facts with 128 names, and the text of the header and status.
struct PlayerMemory {
    SongDuration duration;
    ModuleFacts facts;
    char text[VIEW_HEADER_BYTES + VIEW_STATUS_BYTES];
};
PlayerMemory* memory;

Outcome playFile(const char* path, int32_t number, PlayerState* state)
{
    SongDuration& duration = memory->duration;
    ModuleFacts& facts = memory->facts;
    char* text = memory->text;
    const size_t textRoom = sizeof memory->text;
    size_t size = 0;
    const char* why = "";
    uint8_t* bytes = readFile(path, &size, &why);
    if (bytes == nullptr) {
        errorLine(path, why);
        return OUTCOME_FAILED;
    }
    std::memset(&facts, 0, sizeof facts);
    bool isXm = xmReadInfo(bytes, size, &facts.info);
    Song* song = isXm ? songLoadMemory(bytes, size) : nullptr;   // it keeps a copy of what it needs
    platformFree(bytes);
    if (song == nullptr) {
        errorLine(path, isXm ? "a damaged XM module" : "not an XM module");
        return OUTCOME_FAILED;
    }
    if (!songScanDurationWith(song, behaviourFor(state->compat), &duration))
        std::memset(&duration, 0, sizeof duration);   // out of memory: no duration, no jump starts
    printableName(baseName(path), facts.fileName, sizeof facts.fileName);
    facts.durationFrames = duration.frames;
    facts.durationBounded = duration.bounded;
    facts.ft2 = state->compat == BEHAVIOUR_FT2;
    viewHeader(facts, mixRate, state->utf8, text, textRoom);
    writeText(text);
    char name[VIEW_NAME_BYTES];
    printableName(facts.info.moduleName, name, sizeof name);
    char title[VIEW_NAME_BYTES * 2];
    // "ESC" goes in as an argument, so the carried title stays the only such text in the program.
    Text titleText = textOver(title, sizeof title);
    textPut(&titleText, "\"");
    textPut(&titleText, name[0] != 0 ? name : facts.fileName);
    textPut(&titleText, "\" [press ");
    textPut(&titleText, "ESC");
    textPut(&titleText, " to exit]");
    platformSetConsoleTitle(title);

    if (!songPlayWith(song, state->compat)) {
        songFree(song);
        if (!noteOpenFailure(platformWaveOpenFailure(), stderr))
            errorLine(nullptr, "the audio device cannot be opened");
        return OUTCOME_NO_DEVICE;
    }
    songSetMutedChannels(song, state->muted);

    Outcome outcome = OUTCOME_NEXT;
    bool showKeys = false;
    bool paused = false;
    bool lossNoted = false;   // each file opens the device again
    int32_t shownLines = 0;
    SongStatus status{};
    for (int32_t pass = 0;; pass++) {
        // On a terminal the status lines are drawn afresh below the note.
        if (noteDeviceLoss(lossNoted, outputDeviceStatus(), stderr))
            shownLines = 0;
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
            // The keys, when asked for, go first: they stay above the lines redrawn from now on.
            size_t length = 0;
            if (showKeys) {
                length = std::strlen(viewKeys());
                std::memcpy(text, viewKeys(), length);
            }
            length += viewStatus(view, mixRate, state->utf8, text + length, textRoom - length);
            int32_t statusLines = viewLineCount(text) - (showKeys ? viewLineCount(viewKeys()) : 0);
            platformRedrawLines(text, uint32_t(length), shownLines);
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
    PlayerOptions options{};
    options.file = static_cast<const char**>(platformAlloc(sizeof(const char*) * size_t(argc > 0 ? argc : 1)));
    memory = static_cast<PlayerMemory*>(platformAlloc(sizeof(PlayerMemory)));
    if (options.file == nullptr || memory == nullptr) {
        errorLine(nullptr, "out of memory");
        return PLAYER_EXIT_ERROR;
    }
    parsePlayerOptions(argc, argv, &options);
    if (options.help) {
        std::fputs(PLAYER_USAGE, stdout);
        return PLAYER_EXIT_OK;
    }
    if (options.version) {
        std::fputs("quillmere " QUILLMERE_VERSION_STRING "\n", stdout);
        return PLAYER_EXIT_OK;
    }
    if (options.error[0] != 0) {
        errorLine(nullptr, options.error);
        return PLAYER_EXIT_ERROR;
    }
    PlayerState state{};
    state.files = options.files;
    state.looping = options.loop;
    state.compat = options.exact ? BEHAVIOUR_EXACT : BEHAVIOUR_FT2;
    state.interactive = platformConsoleInteractive();
    state.utf8 = platformConsoleUtf8();

    bool anyFailed = false;
    int32_t index = 0;
    int32_t direction = 1;   // a file that fails is passed in the direction the listener went
    while (index >= 0 && index < state.files) {
        Outcome outcome = playFile(options.file[index], index + 1, &state);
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
    noteLostLaps(outputLostLaps(), stderr);
    return anyFailed ? PLAYER_EXIT_ERROR : PLAYER_EXIT_OK;
}
