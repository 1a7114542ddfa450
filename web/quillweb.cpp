// The engine's calls for the web package: load the carried song or a file's bytes, pull any number
// of frames (the audio worklet asks for 128 at a time), seek, repeat, choose a subsong, mute
// channels, and read the place in the song, a level per channel and the pattern cells for a view.
// Everything runs on the caller's thread, without a device; one module and one player at a time.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "quillmere/quillmere.h"

#include "app/credits.h"
#include "app/main_loop.h"
#include "app/module_image.h"
#include "playback/module_object.h"
#include "player/duration.h"
#include "player/play_state.h"
#include "song/song.h"
#include "song/xm/xm_cells.h"

#define QW_EXPORT extern "C" __attribute__((used, visibility("default")))

namespace {

constexpr int32_t QW_MAX_FRAMES = 4096;   // the most frames one pull may ask for

// What JavaScript reads after each pull: a fixed record it views in place. Frame counts are doubles
// (exact below 2^53) because this toolchain hands 64-bit integers to JavaScript in two halves.
struct Status {
    int32_t order, pattern, row, speed, tempo;
    int32_t subsong;
    uint32_t muted;
    int32_t ended;             // 1: the song has ended (after its repeats); pulls give nothing more
    double frame;              // the frame the next pull starts at, from the subsong's start
    double endFrame;           // where the song ends after its repeats; -1 until known
    uint8_t levels[QUILLMERE_STATUS_CHANNELS];   // 0..255 per channel
};

// Facts of the loaded module, filled by qwLoad.
struct Facts {
    int32_t channels;
    int32_t songLength;
    int32_t patterns;
    int32_t subsongs;
    int32_t linear;            // 1: linear pitch scale
    int32_t restart;
    double durationFrames;     // the first subsong until it would repeat a row; -1 when it never ends
    double endOrderFrames;     // where the program's last order starts; -1 when never reached
    double programEndFrames;   // the program's end: that order plus its final wait; -1 likewise
    char title[QUILLMERE_NAME_BYTES];
    char tracker[QUILLMERE_NAME_BYTES];
};

// One subsong, for qwSubsong.
struct SubsongFacts {
    int32_t firstOrder;
    int32_t orders;
    double durationFrames;     // -1 when it never ends by itself
};

quillmere_module* module;
quillmere_player* player;      // null while no module is loaded
// The behaviour set the loaded song plays by: the carried song's own replayer for the carried
// song, Fasttracker 2's for files; the page may choose another (qwSetCompat).
int32_t compat = QUILLMERE_COMPAT_EXACT;
int16_t pulled[QW_MAX_FRAMES * 2];
Status status;
Facts facts;
SubsongFacts subsong;

quillmere_module* loadBytes(const unsigned char* data, int32_t size)
{
    if (data == nullptr)
        return quillmere_module_load(moduleImage, MODULE_IMAGE_SIZE, nullptr);
    return quillmere_module_load(data, size_t(size), nullptr);
}

// Where the program's last order starts and where the program ends, from the module's own scan.
void programEnd(const quillmere_module* loaded)
{
    const OrderStart& last = moduleDuration(loaded, compat)->orders[LOOP_END_ORDER];
    if (last.reached) {
        facts.endOrderFrames = double(last.frame);
        facts.programEndFrames = double(last.frame + int64_t(LOOP_FINAL_WAIT_MS) * QUILLMERE_MIX_RATE / 1000);
    }
}

void unload()
{
    quillmere_player_free(player);
    player = nullptr;
    quillmere_module_free(module);
    module = nullptr;
}

}  // namespace

// The program's own text: its title and the 396 bytes of its code page 437 credits box.
QW_EXPORT const char* qwTitle() { return CONSOLE_TITLE; }
QW_EXPORT const unsigned char* qwCreditsBox() { return CREDITS_BOX; }
QW_EXPORT int32_t qwCreditsBoxSize() { return CREDITS_BOX_SIZE; }
QW_EXPORT const char* qwVersion() { return quillmere_version(); }

// Room for a file's bytes; JavaScript copies them in, calls qwLoad and frees the room.
QW_EXPORT unsigned char* qwAlloc(int32_t bytes)
{
    return bytes > 0 ? static_cast<unsigned char*>(std::malloc(size_t(bytes))) : nullptr;
}
QW_EXPORT void qwFree(unsigned char* bytes) { std::free(bytes); }

// Loads the file's bytes, or the carried song when `data` is null, in place of the module before,
// and makes a player at its start that repeats as `repeat` says. The error code of the load (0 on
// success); on failure no module stays loaded.
QW_EXPORT int32_t qwLoad(const unsigned char* data, int32_t size, int32_t repeat)
{
    unload();
    std::memset(&facts, 0, sizeof facts);
    facts.durationFrames = facts.endOrderFrames = facts.programEndFrames = -1;
    if (data != nullptr && size <= 0)
        return QUILLMERE_ERROR_NO_STREAM;
    int32_t error = QUILLMERE_OK;
    if (data == nullptr)
        module = loadBytes(nullptr, 0);
    else
        module = quillmere_module_load(data, size_t(size), &error);
    if (module == nullptr)
        return error != QUILLMERE_OK ? error : QUILLMERE_ERROR_NOT_XM;
    player = quillmere_player_create(module);
    if (player == nullptr) {
        unload();
        return QUILLMERE_ERROR_OUT_OF_MEMORY;
    }
    compat = data == nullptr ? QUILLMERE_COMPAT_EXACT : QUILLMERE_COMPAT_FT2;
    quillmere_player_set_compat(player, compat);
    quillmere_player_set_repeat(player, repeat);
    quillmere_module_info info{};
    quillmere_module_get_info(module, &info);
    facts.channels = info.channels;
    facts.songLength = info.orders;
    facts.patterns = info.patterns;
    facts.subsongs = quillmere_module_subsong_count(module);
    facts.linear = info.linear ? 1 : 0;
    facts.restart = info.restart;
    quillmere_status started{};
    quillmere_player_get_status(player, &started);
    if (!info.duration_bounded)
        facts.durationFrames = double(started.duration_frames);   // by the set it plays
    std::memcpy(facts.title, info.title, sizeof facts.title);
    std::memcpy(facts.tracker, info.tracker, sizeof facts.tracker);
    programEnd(module);
    return QUILLMERE_OK;
}

QW_EXPORT const char* qwErrorText(int32_t error) { return quillmere_error_text(error); }
QW_EXPORT const Facts* qwFacts() { return &facts; }

// Subsong `index`, or null.
QW_EXPORT const SubsongFacts* qwSubsong(int32_t index)
{
    quillmere_subsong found{};
    if (!quillmere_module_get_subsong(module, index, &found))
        return nullptr;
    subsong.firstOrder = found.first_order;
    subsong.orders = found.orders;
    subsong.durationFrames = found.duration_bounded ? -1.0 : double(found.duration_frames);
    return &subsong;
}

// Chooses the behaviour set (0 exact, 1 FT2) for the loaded song and starts it again from its
// subsong's start; returns the set in force (the one before for an unknown number).
QW_EXPORT int32_t qwSetCompat(int32_t set)
{
    if ((set == QUILLMERE_COMPAT_EXACT || set == QUILLMERE_COMPAT_FT2) && quillmere_player_set_compat(player, set))
        compat = set;
    return compat;
}

// The order list (songLength entries) and a pattern's cells: rows x channels cells of five bytes
// (note, instrument, volume column, effect, parameter) as XM writes them, row by row. Null and 0
// for no such pattern. The cells are spelled in a buffer that the next call overwrites.
QW_EXPORT const uint8_t* qwOrders() { return module ? moduleSong(module)->orderTable : nullptr; }
QW_EXPORT int32_t qwPatternRows(int32_t index)
{
    const Song* song = module ? moduleSong(module) : nullptr;
    return song && index >= 0 && index < song->patternCount ? song->patterns[index].rows : 0;
}
static_assert(sizeof(XmCell) == 5, "the page reads five bytes a cell");
QW_EXPORT const XmCell* qwPatternCells(int32_t index)
{
    static XmCell spelled[PATTERN_ROW_LIMIT * SONG_MAX_CHANNELS];
    const int32_t rows = qwPatternRows(index);
    if (rows <= 0)
        return nullptr;
    const Song* song = moduleSong(module);
    const int32_t count = rows * song->channelCount;
    for (int32_t k = 0; k < count && k < PATTERN_ROW_LIMIT * SONG_MAX_CHANNELS; k++)
        spelled[k] = encodeXmCell(song->patterns[index].cells[k]);
    return spelled;
}

// The controls; each 1 on success, 0 without a module or for a value out of range.
QW_EXPORT int32_t qwSeek(double frame)
{
    return frame >= 0 && frame < 9.0e15 && quillmere_player_seek(player, int64_t(frame)) ? 1 : 0;
}
QW_EXPORT int32_t qwSeekOrder(int32_t order, int32_t row) { return quillmere_player_seek_order(player, order, row) ? 1 : 0; }
QW_EXPORT int32_t qwRestart() { return quillmere_player_restart(player) ? 1 : 0; }
QW_EXPORT int32_t qwSetRepeat(int32_t count) { return quillmere_player_set_repeat(player, count) ? 1 : 0; }
QW_EXPORT int32_t qwSelectSubsong(int32_t index) { return quillmere_player_select_subsong(player, index) ? 1 : 0; }
QW_EXPORT int32_t qwSetMuted(uint32_t mask) { return quillmere_player_set_muted_channels(player, mask) ? 1 : 0; }

// The next `frames` frames (1..4096), interleaved 16-bit left and right, into qwPcm(): how many
// there were (fewer at the song's end), or -1 without a module or for a count out of range.
QW_EXPORT int32_t qwRender(int32_t frames)
{
    if (player == nullptr || frames <= 0 || frames > QW_MAX_FRAMES)
        return -1;
    return quillmere_player_render(player, pulled, frames);
}
QW_EXPORT const int16_t* qwPcm() { return pulled; }

// Where the song is after the last pull, and the levels; null without a module.
QW_EXPORT const Status* qwStatus()
{
    quillmere_status s{};
    if (!quillmere_player_get_status(player, &s))
        return nullptr;
    status.order = s.order;
    status.pattern = s.pattern;
    status.row = s.row;
    status.speed = s.speed;
    status.tempo = s.tempo;
    status.subsong = s.subsong;
    status.muted = s.muted;
    status.ended = s.ended ? 1 : 0;
    status.frame = double(s.frame);
    status.endFrame = double(s.end_frame);
    std::memcpy(status.levels, s.levels, sizeof status.levels);
    return &status;
}
