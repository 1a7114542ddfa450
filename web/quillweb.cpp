// The engine's calls for the web package: load the carried song or a file's bytes, pull any number
// of frames (the audio worklet asks for 128 at a time), seek, repeat, choose a subsong, mute
// channels, and read the place in the song, a level per channel and the pattern cells for a view.
// Everything runs on the caller's thread, without a device; one module and one player at a time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "quillmere/carried.h"
#include "quillmere/quillmere.h"

#define QW_EXPORT extern "C" __attribute__((used, visibility("default")))

namespace {

constexpr int32_t QW_MAX_FRAMES = 4096;   // the most frames one pull may ask for
constexpr int32_t QW_MAX_CELLS = 256 * QUILLMERE_STATUS_CHANNELS;   // the largest pattern
constexpr int32_t QW_TEXT_BYTES = QUILLMERE_CARRIED_CREDITS_BYTES * 3 + 1;   // code page 437 as UTF-8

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
    char format[QUILLMERE_FORMAT_BYTES];
    int32_t compat;            // the behaviour set in force
};

// One subsong, for qwSubsong.
struct SubsongFacts {
    int32_t firstOrder;
    int32_t orders;
    double durationFrames;     // -1 when it never ends by itself
};

// worklet.js reads these records at fixed byte offsets: each offset it uses is checked here.
static_assert(offsetof(Status, order) == 0 && offsetof(Status, pattern) == 4 && offsetof(Status, row) == 8 &&
              offsetof(Status, speed) == 12 && offsetof(Status, tempo) == 16 && offsetof(Status, subsong) == 20 &&
              offsetof(Status, muted) == 24 && offsetof(Status, ended) == 28 && offsetof(Status, frame) == 32 &&
              offsetof(Status, endFrame) == 40 && offsetof(Status, levels) == 48 && sizeof(Status) == 80,
              "Status as worklet.js reads it");
static_assert(offsetof(Facts, channels) == 0 && offsetof(Facts, songLength) == 4 && offsetof(Facts, patterns) == 8 &&
              offsetof(Facts, subsongs) == 12 && offsetof(Facts, linear) == 16 && offsetof(Facts, restart) == 20 &&
              offsetof(Facts, durationFrames) == 24 && offsetof(Facts, endOrderFrames) == 32 &&
              offsetof(Facts, programEndFrames) == 40 && offsetof(Facts, title) == 48 && offsetof(Facts, tracker) == 71 &&
              offsetof(Facts, format) == 94 && offsetof(Facts, compat) == 104 && sizeof(Facts) <= 112,
              "Facts as worklet.js reads it");
static_assert(offsetof(SubsongFacts, firstOrder) == 0 && offsetof(SubsongFacts, orders) == 4 &&
              offsetof(SubsongFacts, durationFrames) == 8 && sizeof(SubsongFacts) == 16,
              "SubsongFacts as worklet.js reads it");
static_assert(sizeof(quillmere_cell) == 6 && offsetof(quillmere_cell, note) == 0 &&
              offsetof(quillmere_cell, instrument) == 1 && offsetof(quillmere_cell, volume_command) == 2 &&
              offsetof(quillmere_cell, volume_value) == 3 && offsetof(quillmere_cell, effect) == 4 &&
              offsetof(quillmere_cell, effect_value) == 5,
              "a cell as worklet.js reads it");

quillmere_module* module;
quillmere_player* player;      // null while no module is loaded
// The behaviour set the loaded song plays by: the carried song's own replayer for the carried
// song, Fasttracker 2's for files; the page may choose another (qwSetCompat).
int32_t compat = QUILLMERE_COMPAT_EXACT;
int16_t pulled[QW_MAX_FRAMES * 2];
Status status;
Facts facts;
SubsongFacts subsong;
quillmere_cell cells[QW_MAX_CELLS];
int32_t cellCount;
char text[QW_TEXT_BYTES];

// The facts that depend on the behaviour set: the duration, and where the program's last order
// starts and where the program ends (the carried song's; -1 for others and where never reached).
void describeSet()
{
    facts.compat = compat;
    facts.durationFrames = facts.endOrderFrames = facts.programEndFrames = -1;
    quillmere_status started{};
    quillmere_module_scan scan{};
    quillmere_module_get_scan(module, compat, &scan);
    quillmere_player_get_status(player, &started);
    facts.subsongs = scan.subsongs;
    if (!scan.duration_bounded)
        facts.durationFrames = double(started.duration_frames);   // by the set it plays
    int64_t last = quillmere_module_order_frame(module, compat, QUILLMERE_CARRIED_END_ORDER);
    if (last >= 0) {
        facts.endOrderFrames = double(last);
        facts.programEndFrames = double(last + int64_t(QUILLMERE_CARRIED_FINAL_WAIT_MS) * QUILLMERE_MIX_RATE / 1000);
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
QW_EXPORT const char* qwTitle() { return QUILLMERE_CARRIED_TITLE; }
QW_EXPORT const char* qwCreditsBox() { return QUILLMERE_CARRIED_CREDITS; }
QW_EXPORT int32_t qwCreditsBoxSize() { return QUILLMERE_CARRIED_CREDITS_BYTES; }
QW_EXPORT const char* qwVersion() { return quillmere_version(); }

// Code page 437 text (names, the credits box) as UTF-8, up to a 0 byte or `count` bytes, in a
// buffer of the engine's that the next call overwrites: the library's table, the page's only one.
QW_EXPORT const char* qwUtf8(const char* cp437, int32_t count)
{
    quillmere_text_utf8(cp437, count > 0 ? size_t(count) : 0, text, sizeof text);
    return text;
}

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
    cellCount = 0;
    if (data != nullptr && size <= 0)
        return QUILLMERE_ERROR_NO_STREAM;
    int32_t error = QUILLMERE_OK;
    size_t carriedSize = 0;
    const void* carried = data == nullptr ? quillmere_carried_song(&carriedSize) : nullptr;
    module = quillmere_module_load(data == nullptr ? carried : data, data == nullptr ? carriedSize : size_t(size), &error);
    if (module == nullptr)
        return error != QUILLMERE_OK ? error : QUILLMERE_ERROR_NOT_A_MODULE;
    player = quillmere_player_create(module);
    if (player == nullptr) {
        unload();
        return QUILLMERE_ERROR_OUT_OF_MEMORY;
    }
    quillmere_module_info info{};
    quillmere_module_facts stated{};
    quillmere_module_get_info(module, &info);
    quillmere_module_get_facts(module, &stated);
    // The carried song plays by its own replayer's set; files by the set their format names.
    compat = data == nullptr ? QUILLMERE_COMPAT_EXACT : stated.compat;
    quillmere_player_set_compat(player, compat);
    quillmere_player_set_repeat(player, repeat);
    facts.channels = info.channels;
    facts.songLength = info.orders;
    facts.patterns = info.patterns;
    facts.linear = info.linear ? 1 : 0;
    facts.restart = info.restart;
    std::memcpy(facts.title, info.title, sizeof facts.title);
    std::memcpy(facts.tracker, info.tracker, sizeof facts.tracker);
    std::memcpy(facts.format, stated.format, sizeof facts.format);
    describeSet();
    return QUILLMERE_OK;
}

QW_EXPORT const char* qwErrorText(int32_t error) { return quillmere_error_text(error); }
QW_EXPORT const Facts* qwFacts() { return &facts; }

// Subsong `index`, or null.
QW_EXPORT const SubsongFacts* qwSubsong(int32_t index)
{
    quillmere_subsong found{};
    if (!quillmere_module_get_subsong_by(module, compat, index, &found))
        return nullptr;
    subsong.firstOrder = found.first_order;
    subsong.orders = found.orders;
    subsong.durationFrames = found.duration_bounded ? -1.0 : double(found.duration_frames);
    return &subsong;
}

// Chooses the behaviour set (0 exact, 1 FT2) for the loaded song and starts it again from its
// subsong's start (the facts follow: the duration and subsongs are the set's); returns the set in
// force (the one before for an unknown number).
QW_EXPORT int32_t qwSetCompat(int32_t set)
{
    if ((set == QUILLMERE_COMPAT_EXACT || set == QUILLMERE_COMPAT_FT2) && quillmere_player_set_compat(player, set)) {
        compat = set;
        describeSet();
    }
    return compat;
}

// The pattern order `order` plays; -1 outside the order list.
QW_EXPORT int32_t qwOrder(int32_t order) { return quillmere_module_order_pattern(module, order); }
QW_EXPORT int32_t qwPatternRows(int32_t index) { return quillmere_module_pattern_rows(module, index); }
// A pattern's cells, rows x channels of them row by row, in the library's words (six bytes each:
// note, instrument, volume command and value, effect and value), in a buffer of the engine's that
// the next call overwrites; null for no such pattern.
QW_EXPORT const quillmere_cell* qwPatternCells(int32_t index)
{
    int32_t count = quillmere_module_get_pattern(module, index, cells, QW_MAX_CELLS);
    cellCount = count > 0 && count <= QW_MAX_CELLS ? count : 0;
    return cellCount > 0 ? cells : nullptr;
}
// Cell `index` of the last qwPatternCells as the module's tracker shows it; "" outside it.
QW_EXPORT const char* qwCellText(int32_t index)
{
    text[0] = 0;
    if (index >= 0 && index < cellCount)
        quillmere_cell_text(module, &cells[index], text, sizeof text);
    return text;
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
