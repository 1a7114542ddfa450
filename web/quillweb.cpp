// The engine's calls for the web page: load the carried song or a file's bytes, scan its duration,
// then pull any number of frames (the audio worklet asks for 128 at a time) with the place in the
// song and a level per channel. Everything runs on the caller's thread, without a device.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "quillmere/quillmere.h"

#include "app/credits.h"
#include "app/main_loop.h"
#include "app/module_image.h"
#include "mixer/voice.h"
#include "playback/module_object.h"
#include "playback/player_object.h"
#include "player/duration.h"
#include "song/song.h"

#define QW_EXPORT extern "C" __attribute__((used, visibility("default")))

namespace {

constexpr int32_t QW_MAX_FRAMES = 4096;       // the most frames one pull may ask for
constexpr int32_t QW_METER_FRAMES = 256;      // how far ahead of its position a voice's peak is read

// What the page reads after each pull; a fixed record so that JavaScript can view it in place.
struct Status {
    int32_t order;
    int32_t pattern;
    int32_t row;
    int32_t channels;
    int32_t songLength;
    int32_t framesDone;        // frames pulled since the start (wraps after about 13 hours)
    uint8_t levels[SONG_MAX_CHANNELS];   // 0..255 per channel
};

// Facts of the loaded song, filled by qwLoad.
struct Facts {
    int32_t channels;
    int32_t songLength;
    int32_t durationFrames;    // until it would repeat a row; -1 when it stopped at the scan's bound
    int32_t endOrderFrames;    // where the program's last order starts; -1 when never reached
    int32_t programEndFrames;  // the program's end: that order plus its final wait; -1 likewise
};

quillmere_module* module;
quillmere_player* player;    // null while nothing renders
// The behaviour set the loaded song plays by: the carried song's own replayer for the carried
// song, Fasttracker 2's for files; the page may choose another (qwSetCompat).
int32_t compat = QUILLMERE_COMPAT_EXACT;
int16_t pulled[QW_MAX_FRAMES * 2];
Status status;
Facts facts;

// The carried song, or the bytes JavaScript handed in (copied by the load).
quillmere_module* loadBytes(const unsigned char* data, int32_t size)
{
    if (data == nullptr)
        return quillmere_module_load(moduleImage, MODULE_IMAGE_SIZE, nullptr);
    return quillmere_module_load(data, size_t(size), nullptr);
}

// The duration and where the program's last order starts, from the module's own scan.
void scanDuration(const quillmere_module* loaded)
{
    const SongDuration& duration = *moduleDuration(loaded);
    if (!duration.bounded && duration.frames <= INT32_MAX)
        facts.durationFrames = int32_t(duration.frames);
    const OrderStart& last = duration.orders[LOOP_END_ORDER];
    int64_t programEnd = last.frame + int64_t(LOOP_FINAL_WAIT_MS) * mixRate / 1000;
    if (last.reached && programEnd <= INT32_MAX) {
        facts.endOrderFrames = int32_t(last.frame);
        facts.programEndFrames = int32_t(programEnd);
    }
}

// A channel's level: the louder of its two voices (its own and the twin that takes over on a new
// note, a channel table apart), as its gain times the peak of the sample data it is about to play.
void measureLevels()
{
    for (int32_t c = 0; c < SONG_MAX_CHANNELS; c++) {
        int32_t level = 0;
        for (int32_t v = c; v < VOICE_MIX_COUNT; v += CHANNEL_TABLE_SIZE) {
            const Voice& voice = player->state.voices[v];
            const Sample* sample = voice.sample;
            if (sample == nullptr || sample->data == nullptr || voice.position < 0 ||
                uint32_t(voice.position) >= sample->length)
                continue;
            int32_t gain = voice.leftVolume > voice.rightVolume ? voice.leftVolume : voice.rightVolume;
            uint32_t end = uint32_t(voice.position) + QW_METER_FRAMES;
            if (end > sample->length)
                end = sample->length;
            int32_t peak = 0;
            for (uint32_t i = uint32_t(voice.position); i < end; i++) {
                int32_t x = sample->data[i] < 0 ? -int32_t(sample->data[i]) : sample->data[i];
                peak = x > peak ? x : peak;
            }
            // A full-scale sample at full volume, panned to the centre (gain 64), reaches the top.
            int64_t value = int64_t(peak) * gain / 8192;
            if (value > level)
                level = value > 255 ? 255 : int32_t(value);
        }
        status.levels[c] = uint8_t(level);
    }
}

void stopRendering()
{
    quillmere_player_free(player);
    player = nullptr;
}

}  // namespace

// The program's own text: its title and the 396 bytes of its code page 437 credits box.
QW_EXPORT const char* qwTitle() { return CONSOLE_TITLE; }
QW_EXPORT const unsigned char* qwCreditsBox() { return CREDITS_BOX; }
QW_EXPORT int32_t qwCreditsBoxSize() { return CREDITS_BOX_SIZE; }

// Room for a file's bytes; JavaScript copies them in, calls qwLoad and frees the room.
QW_EXPORT unsigned char* qwAlloc(int32_t bytes)
{
    return bytes > 0 ? static_cast<unsigned char*>(std::malloc(size_t(bytes))) : nullptr;
}
QW_EXPORT void qwFree(unsigned char* bytes) { std::free(bytes); }

// Loads the file's bytes, or the carried song when `data` is null, in place of the song before
// (whose render ends), and with `scan` non-zero scans its duration first (the audio worklet, which
// gets the facts from the page, leaves the scan out). 1 on success; 0 leaves no song loaded.
QW_EXPORT int32_t qwLoad(const unsigned char* data, int32_t size, int32_t scan)
{
    stopRendering();
    quillmere_module_free(module);
    module = nullptr;
    std::memset(&facts, 0, sizeof facts);
    facts.durationFrames = facts.endOrderFrames = facts.programEndFrames = -1;
    if (data != nullptr && size <= 0)
        return 0;
    module = loadBytes(data, size);
    if (module == nullptr)
        return 0;
    compat = data == nullptr ? QUILLMERE_COMPAT_EXACT : QUILLMERE_COMPAT_FT2;
    if (scan != 0)
        scanDuration(module);
    facts.channels = moduleSong(module)->channelCount;
    facts.songLength = moduleSong(module)->songLength;
    return 1;
}

QW_EXPORT const Facts* qwFacts() { return &facts; }

// Chooses the behaviour set (0 exact, 1 FT2) for the loaded song from the next qwStart; returns the
// set in force (the one before for an unknown number).
QW_EXPORT int32_t qwSetCompat(int32_t set)
{
    if (set == QUILLMERE_COMPAT_EXACT || set == QUILLMERE_COMPAT_FT2)
        compat = set;
    return compat;
}

// Starts the loaded song from its first frame; 0 without one.
QW_EXPORT int32_t qwStart()
{
    stopRendering();
    player = quillmere_player_create(module);
    if (player == nullptr)
        return 0;
    quillmere_player_set_compat(player, compat);
    std::memset(&status, 0, sizeof status);
    status.channels = facts.channels;
    status.songLength = facts.songLength;
    return 1;
}

QW_EXPORT void qwStop() { stopRendering(); }

// The next `frames` frames (1..4096) of the render, interleaved 16-bit left and right, and the
// status updated for them; null when nothing renders or the count is out of range.
QW_EXPORT const int16_t* qwRender(int32_t frames)
{
    if (player == nullptr || frames <= 0 || frames > QW_MAX_FRAMES)
        return nullptr;
    if (quillmere_player_render(player, pulled, frames) != frames)
        return nullptr;
    // The sequencer runs at most one block ahead of these frames: 20 ms, too little to see.
    status.order = player->place.order;
    status.pattern = player->place.pattern;
    status.row = player->place.row;
    status.framesDone += frames;
    return pulled;
}

// The status after the last pull; the levels are measured here, only when someone looks.
QW_EXPORT const Status* qwStatus()
{
    if (player != nullptr)
        measureLevels();
    return &status;
}
