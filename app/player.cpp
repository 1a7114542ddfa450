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
#include "platform/platform.h"
#include "quillmere/quillmere.h"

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

// An order list holds at most 256 orders, and each subsong starts at one of them.
constexpr int32_t PLAYER_MAX_SUBSONGS = 256;

// On the heap (zero-filled data would add its size to the Windows program): the subsongs, the
// facts with 128 names, and the text of the header and status.
struct PlayerMemory {
    quillmere_subsong subsongs[PLAYER_MAX_SUBSONGS];
    ViewModule view;
    char text[VIEW_HEADER_BYTES + VIEW_STATUS_BYTES];
    char drawn[VIEW_STATUS_BYTES];   // the status lines on the screen, to redraw only a change
};
PlayerMemory* memory;

// A seek by the keys moves this far.
constexpr int64_t PLAYER_SEEK_FRAMES = 5 * 44100;

// One file while it plays: what the keys and the status lines work on.
struct Listening {
    quillmere_module* module;
    quillmere_player* player;   // on the device while the file plays
    quillmere_module_info info;
    int32_t number;          // the file's place in the list, 1-based
    int32_t subsongCount;
    int32_t subsong;         // the one playing, 0-based
    bool paused;
    bool showKeys;
    int32_t shownLines;
    size_t drawnLength;      // 0: nothing drawn that a redraw could leave as it is
    quillmere_device_status status;
    bool haveStatus;
    int64_t heardFrame;      // where in the song the sound heard now lies
};

// Loads the file and sets up its player, writes its header and names the window after it; false
// when it cannot be played (one line on standard error says why).
bool loadForPlaying(const char* path, PlayerState* state, Listening* listening)
{
    ViewModule& view = memory->view;
    size_t size = 0;
    const char* why = "";
    uint8_t* bytes = readFile(path, &size, &why);
    if (bytes == nullptr) {
        errorLine(path, why);
        return false;
    }
    std::memset(&view, 0, sizeof view);
    int32_t error = QUILLMERE_OK;
    quillmere_module* module = quillmere_module_load(bytes, size, &error);   // it keeps a copy of what it needs
    platformFree(bytes);
    if (module == nullptr) {
        errorLine(path, error == QUILLMERE_ERROR_NOT_A_MODULE ? quillmere_error_text(error) : "a damaged XM module");
        return false;
    }
    quillmere_player* player = quillmere_player_create(module);
    if (player == nullptr) {
        quillmere_module_free(module);
        errorLine(path, "out of memory");
        return false;
    }
    quillmere_player_set_compat(player, state->compat);
    listening->module = module;
    listening->player = player;
    quillmere_module_get_info(module, &listening->info);
    viewModuleOf(module, state->compat, baseName(path), &view);
    listening->subsongCount = quillmere_player_subsong_count(player);
    for (int32_t k = 0; k < listening->subsongCount && k < PLAYER_MAX_SUBSONGS; k++)
        quillmere_player_get_subsong(player, k, &memory->subsongs[k]);
    viewHeader(view, QUILLMERE_MIX_RATE, state->utf8, memory->text, sizeof memory->text);
    writeText(memory->text);
    char name[VIEW_NAME_BYTES];
    printableName(view.facts.title, name, sizeof name);
    char title[VIEW_NAME_BYTES * 2];
    // "ESC" goes in as an argument, so the carried title stays the only such text in the program.
    Text titleText = textOver(title, sizeof title);
    textPut(&titleText, "\"");
    textPut(&titleText, name[0] != 0 ? name : view.fileName);
    textPut(&titleText, "\" [press ");
    textPut(&titleText, "ESC");
    textPut(&titleText, " to exit]");
    platformSetConsoleTitle(title);
    return true;
}

// Takes the keys pressed since the last look; true when the file's playing ends with them.
bool takeKeys(Listening& l, PlayerState* state, Outcome* outcome)
{
    int32_t key;
    while ((key = platformReadKey()) != PLATFORM_KEY_NONE) {
        if (key == PLATFORM_KEY_ESCAPE || key == 'q' || key == 'Q') {
            *outcome = OUTCOME_QUIT;
            return true;
        } else if (key == ' ') {
            l.paused = !l.paused;
            quillmere_device_set_paused(l.paused);
        } else if (key == PLATFORM_KEY_RIGHT || key == 'f' || key == PLATFORM_KEY_LEFT || key == 'b') {
            int32_t step = key == PLATFORM_KEY_RIGHT || key == 'f' ? 1 : -1;
            int32_t order = l.haveStatus ? l.status.heard.order + step : 0;
            if (order < 0)
                order = 0;
            quillmere_device_jump_to_order(order);   // past the last order: nothing happens
        } else if (key == '>' || key == '.' || key == '<' || key == ',') {
            int64_t to = l.heardFrame + (key == '>' || key == '.' ? PLAYER_SEEK_FRAMES : -PLAYER_SEEK_FRAMES);
            quillmere_device_seek(to < 0 ? 0 : to);
        } else if ((key == ']' || key == '[') && l.subsongCount > 1) {
            l.subsong = (l.subsong + (key == ']' ? 1 : l.subsongCount - 1)) % l.subsongCount;
            quillmere_device_select_subsong(l.subsong);
        } else if (key == 'n') {
            *outcome = OUTCOME_NEXT;
            return true;
        } else if (key == 'p') {
            *outcome = OUTCOME_PREVIOUS;
            return true;
        } else if ((key >= '1' && key <= '9') || key == '0') {
            int32_t channel = key == '0' ? 9 : key - '1';
            state->muted ^= 1u << channel;
            quillmere_device_set_muted_channels(state->muted);
        } else if (key == '!') {
            state->muted = 0;
            quillmere_device_set_muted_channels(0);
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
    const quillmere_status& status = l.status.heard;
    char* text = memory->text;
    const size_t textRoom = sizeof memory->text;
    ViewStatus view{};
    view.file = l.number;
    view.files = state->files;
    view.order = status.order;
    view.songLength = l.info.orders;
    view.pattern = status.pattern;
    view.row = status.row;
    view.rows = l.status.pattern_rows;
    view.speed = status.speed;
    view.tempo = status.tempo;
    view.elapsedFrames = l.heardFrame;
    view.durationFrames = l.subsongCount > 0 ? memory->subsongs[l.subsong].duration_frames : 0;
    view.paused = l.status.paused;
    view.looping = state->looping;
    view.channels = l.info.channels;
    std::memcpy(view.levels, status.levels, sizeof view.levels);
    view.muted = state->muted;
    // The keys, when asked for, go first: they stay above the lines redrawn from now on.
    size_t length = 0;
    if (l.showKeys) {
        length = std::strlen(viewKeys());
        std::memcpy(text, viewKeys(), length);
    }
    length += viewStatus(view, QUILLMERE_MIX_RATE, state->utf8, text + length, textRoom - length);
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
    if (!loadForPlaying(path, state, &l))
        return OUTCOME_FAILED;
    // The mask holds from the first block; a start past the song's end plays from its end.
    quillmere_player_set_muted_channels(l.player, state->muted);
    if (startFrame > 0)
        quillmere_player_seek(l.player, startFrame);
    // A listener's player: the output thread sleeps until the device needs sound.
    if (!quillmere_device_play(l.player, QUILLMERE_DEVICE_FRUGAL)) {
        quillmere_player_free(l.player);
        quillmere_module_free(l.module);
        if (!noteOpenFailure(platformWaveOpenFailure(), stderr))
            errorLine(nullptr, "the audio device cannot be opened");
        return OUTCOME_NO_DEVICE;
    }

    Outcome outcome = OUTCOME_NEXT;
    bool lossNoted = false;   // each file opens the device again
    for (;;) {
        // On a terminal the status lines are drawn afresh below the note.
        l.haveStatus = quillmere_device_get_status(&l.status);
        if (noteDeviceLoss(lossNoted, l.haveStatus && l.status.lost, stderr)) {
            l.shownLines = 0;
            l.drawnLength = 0;
        }
        l.heardFrame = l.haveStatus ? l.status.heard.frame : 0;
        if (takeKeys(l, state, &outcome))
            break;
        const quillmere_status& status = l.status.heard;
        if (!state->looping && l.haveStatus && status.end_frame >= 0 && l.heardFrame >= status.end_frame)
            break;
        if (l.showKeys && !state->interactive) {
            writeText(viewKeys());
            l.showKeys = false;
        }
        if (state->interactive && l.haveStatus)
            drawStatus(l, state);
        uint32_t wait = PLAYER_LOOK_MS;
        if (!state->looping && l.haveStatus && status.end_frame >= 0 && !l.status.paused) {
            int64_t toEnd = (status.end_frame - l.heardFrame) * 1000 / QUILLMERE_MIX_RATE;
            wait = toEnd < PLAYER_END_LOOK_MS ? PLAYER_END_LOOK_MS : toEnd < wait ? uint32_t(toEnd) : wait;
        }
        platformWaitForKey(wait);
    }
    quillmere_device_stop();
    quillmere_player_free(l.player);
    quillmere_module_free(l.module);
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
    state.compat = options.exact ? QUILLMERE_COMPAT_EXACT : QUILLMERE_COMPAT_FT2;
    state.interactive = platformConsoleInteractive();
    state.utf8 = platformConsoleUtf8();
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
    noteLostLaps(quillmere_device_lost_laps(), stderr);
    return anyFailed ? PLAYER_EXIT_ERROR : PLAYER_EXIT_OK;
}
