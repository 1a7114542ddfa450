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
#include "playback/song_load.h"
#include "song/song.h"
#include "song/xm/xm_info.h"

namespace {

// The main thread sleeps on the terminal between looks: a key wakes it at once; otherwise it looks
// about ten times a second (the shown time has tenths), and redraws only what changed.
constexpr uint32_t PLAYER_LOOK_MS = 100;
// Near the end of the song it looks again when the end will be heard, but not sooner than this:
// the heard position moves on in steps of a block.
constexpr uint32_t PLAYER_END_LOOK_MS = 10;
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
// start of all 256 orders, the subsongs, the facts with 128 names, and the text of the header and
// status.
struct PlayerMemory {
    SongDuration duration;
    Subsong subsongs[SONG_MAX_ORDERS];
    ModuleFacts facts;
    char text[VIEW_HEADER_BYTES + VIEW_STATUS_BYTES];
    char drawn[VIEW_STATUS_BYTES];   // the status lines on the screen, to redraw only a change
};
PlayerMemory* memory;

// A seek by the keys moves this far.
constexpr int64_t PLAYER_SEEK_FRAMES = 5 * 44100;

// One file while it plays: what the keys and the status lines work on.
struct Listening {
    Song* song;
    int32_t number;          // the file's place in the list, 1-based
    int32_t subsongCount;
    int32_t subsong;         // the one playing, 0-based
    bool paused;
    bool showKeys;
    int32_t shownLines;
    size_t drawnLength;      // 0: nothing drawn that a redraw could leave as it is
    SongStatus status;
    bool haveStatus;
    int64_t heardFrame;      // where in the song the sound heard now lies
};

// Loads the file, writes its header and names the window after it; null when it cannot be played
// (one line on standard error says why).
Song* loadForPlaying(const char* path, PlayerState* state, Listening* listening)
{
    ModuleFacts& facts = memory->facts;
    size_t size = 0;
    const char* why = "";
    uint8_t* bytes = readFile(path, &size, &why);
    if (bytes == nullptr) {
        errorLine(path, why);
        return nullptr;
    }
    std::memset(&facts, 0, sizeof facts);
    int32_t error = QUILLMERE_OK;
    Song* song = songLoadMemoryWithReason(bytes, size, &error);   // it keeps a copy of what it needs
    platformFree(bytes);
    if (song == nullptr) {
        errorLine(path, error == QUILLMERE_ERROR_NOT_XM ? "not an XM module" : "a damaged XM module");
        return nullptr;
    }
    xmReadInfo(song, &facts.info);
    const bool scanned = songScanDurationWith(song, behaviourFor(state->compat), &memory->duration);
    if (!scanned)
        std::memset(&memory->duration, 0, sizeof memory->duration);   // out of memory: no duration, no jump starts
    listening->subsongCount = songFindSubsongs(song, behaviourFor(state->compat), memory->subsongs, SONG_MAX_ORDERS,
                                               scanned ? &memory->duration : nullptr);
    printableName(baseName(path), facts.fileName, sizeof facts.fileName);
    facts.durationFrames = memory->duration.frames;
    facts.durationBounded = memory->duration.bounded;
    facts.subsongs = listening->subsongCount;
    facts.ft2 = state->compat == BEHAVIOUR_FT2;
    viewHeader(facts, mixRate, state->utf8, memory->text, sizeof memory->text);
    writeText(memory->text);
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
    return song;
}

// Where a subsong starts and how long it plays.
int32_t subsongFirstOrder(const Listening& l) { return l.subsongCount > 0 ? memory->subsongs[l.subsong].firstOrder : 0; }
int64_t subsongFrames(const Listening& l)
{
    return l.subsongCount > 0 ? memory->subsongs[l.subsong].frames : memory->duration.frames;
}

// Takes the keys pressed since the last look; true when the file's playing ends with them.
bool takeKeys(Listening& l, PlayerState* state, Outcome* outcome)
{
    Song* song = l.song;
    int32_t key;
    while ((key = platformReadKey()) != PLATFORM_KEY_NONE) {
        if (key == PLATFORM_KEY_ESCAPE || key == 'q' || key == 'Q') {
            *outcome = OUTCOME_QUIT;
            return true;
        } else if (key == ' ') {
            l.paused = !l.paused;
            songSetPaused(song, l.paused);
        } else if (key == PLATFORM_KEY_RIGHT || key == 'f' || key == PLATFORM_KEY_LEFT || key == 'b') {
            int32_t step = key == PLATFORM_KEY_RIGHT || key == 'f' ? 1 : -1;
            int32_t order = l.haveStatus ? l.status.order + step : 0;
            if (order < 0)
                order = 0;
            if (order < song->songLength) {
                const OrderStart& start = memory->duration.orders[order];
                songJumpTo(song, order, start.reached ? start.speed : -1, start.reached ? start.bpm : -1,
                           start.reached ? start.globalVolume : -1);
            }
        } else if (key == '>' || key == '.' || key == '<' || key == ',') {
            int64_t to = l.heardFrame + (key == '>' || key == '.' ? PLAYER_SEEK_FRAMES : -PLAYER_SEEK_FRAMES);
            songSeekTo(song, subsongFirstOrder(l), to < 0 ? 0 : to);
        } else if ((key == ']' || key == '[') && l.subsongCount > 1) {
            l.subsong = (l.subsong + (key == ']' ? 1 : l.subsongCount - 1)) % l.subsongCount;
            songSeekTo(song, subsongFirstOrder(l), 0);
        } else if (key == 'n') {
            *outcome = OUTCOME_NEXT;
            return true;
        } else if (key == 'p') {
            *outcome = OUTCOME_PREVIOUS;
            return true;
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
            l.showKeys = true;
        }
        // Any other key does nothing.
    }
    return false;
}

// Redraws the status lines on a terminal when what they show has changed.
void drawStatus(Listening& l, const PlayerState* state)
{
    const Song* song = l.song;
    const SongStatus& status = l.status;
    char* text = memory->text;
    const size_t textRoom = sizeof memory->text;
    ViewStatus view{};
    view.file = l.number;
    view.files = state->files;
    view.order = status.order;
    view.songLength = song->songLength;
    view.pattern = status.pattern;
    view.row = status.row;
    view.rows = status.pattern < song->patternCount ? song->patterns[status.pattern].rows : 0;
    view.speed = status.speed;
    view.tempo = status.tempo;
    view.elapsedFrames = l.heardFrame;
    view.durationFrames = subsongFrames(l);
    view.paused = status.paused;
    view.looping = state->looping;
    view.channels = song->channelCount;
    std::memcpy(view.levels, status.levels, sizeof view.levels);
    view.muted = state->muted;
    // The keys, when asked for, go first: they stay above the lines redrawn from now on.
    size_t length = 0;
    if (l.showKeys) {
        length = std::strlen(viewKeys());
        std::memcpy(text, viewKeys(), length);
    }
    length += viewStatus(view, mixRate, state->utf8, text + length, textRoom - length);
    size_t keysLength = l.showKeys ? std::strlen(viewKeys()) : 0;
    size_t statusLength = length - keysLength;
    if (l.showKeys || statusLength != l.drawnLength || std::memcmp(text + keysLength, memory->drawn, statusLength) != 0) {
        int32_t statusLines = viewLineCount(text) - (l.showKeys ? viewLineCount(viewKeys()) : 0);
        platformRedrawLines(text, uint32_t(length), l.shownLines);
        l.shownLines = statusLines;
        l.drawnLength = statusLength <= sizeof memory->drawn ? statusLength : 0;
        std::memcpy(memory->drawn, text + keysLength, l.drawnLength);
    }
    l.showKeys = false;
}

Outcome playFile(const char* path, int32_t number, int64_t startFrame, PlayerState* state)
{
    Listening l{};
    l.number = number;
    l.song = loadForPlaying(path, state, &l);
    if (l.song == nullptr)
        return OUTCOME_FAILED;
    Song* song = l.song;
    outputSetStart(0, startFrame);
    if (!songPlayWith(song, state->compat)) {
        songFree(song);
        if (!noteOpenFailure(platformWaveOpenFailure(), stderr))
            errorLine(nullptr, "the audio device cannot be opened");
        return OUTCOME_NO_DEVICE;
    }
    songSetMutedChannels(song, state->muted);

    Outcome outcome = OUTCOME_NEXT;
    bool lossNoted = false;   // each file opens the device again
    for (;;) {
        // On a terminal the status lines are drawn afresh below the note.
        if (noteDeviceLoss(lossNoted, outputDeviceStatus(), stderr)) {
            l.shownLines = 0;
            l.drawnLength = 0;
        }
        l.haveStatus = songGetStatus(song, &l.status);
        l.heardFrame = outputHeardSongFrame();
        if (takeKeys(l, state, &outcome))
            break;
        const SongStatus& status = l.status;
        if (!state->looping && l.haveStatus && status.endFrame >= 0 && l.heardFrame >= status.endFrame)
            break;
        if (l.showKeys && !state->interactive) {
            writeText(viewKeys());
            l.showKeys = false;
        }
        if (state->interactive && l.haveStatus)
            drawStatus(l, state);
        uint32_t wait = PLAYER_LOOK_MS;
        if (!state->looping && l.haveStatus && status.endFrame >= 0 && !status.paused) {
            int64_t toEnd = (status.endFrame - l.heardFrame) * 1000 / (mixRate > 0 ? mixRate : 1);
            wait = toEnd < PLAYER_END_LOOK_MS ? PLAYER_END_LOOK_MS : toEnd < wait ? uint32_t(toEnd) : wait;
        }
        platformWaitForKey(wait);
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
    // A listener's player: the output thread sleeps until the device needs sound.
    outputSetWaitForDevice(true);

    bool anyFailed = false;
    int32_t index = 0;
    int32_t direction = 1;   // a file that fails is passed in the direction the listener went
    while (index >= 0 && index < state.files) {
        Outcome outcome = playFile(options.file[index], index + 1, options.startFrame, &state);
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
