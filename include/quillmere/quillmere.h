/* Quillmere: an XM (Extended Module) replayer whose output is exact to the bit on every platform.
 *
 * Output format: 44,100 frames per second, 16-bit signed little-endian samples, two interleaved
 * channels (left, right) per frame. The same module gives the same bits everywhere.
 *
 * Two objects (the quillmere_ calls, first below):
 *   quillmere_module  a loaded module. It never changes once loaded: any number of players, on any
 *                     number of threads, may share one. Free it after the last of its players.
 *   quillmere_player  one module played from its start, with its own state. Any number may exist
 *                     at once. A player is used from one thread at a time (any thread; hand it over
 *                     with the host's own synchronisation); different players need no locking.
 * Loading from memory, rendering, status, jumps and mutes touch nothing outside the objects. The
 * quillmere_device_ calls play one player at a time on the sound device, from a thread of their own.
 *
 * The 1.0 calls (songLoad ... renderStop, at the end) are kept unchanged as a compatibility layer:
 * one song at a time on the device or in the offline render, from one thread. New code uses the
 * quillmere_ calls.
 *
 * Usable from C99 and C++. Functions report failure with false, 0, -1, null or an error code;
 * nothing prints. */
#ifndef QUILLMERE_QUILLMERE_H
#define QUILLMERE_QUILLMERE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#define QUILLMERE_VERSION_MAJOR 1
#define QUILLMERE_VERSION_MINOR 1
#define QUILLMERE_VERSION_PATCH 0
#define QUILLMERE_VERSION_STRING "1.1.0"

#if defined(QUILLMERE_STATIC)
#define QUILLMERE_API
#elif defined(_WIN32)
#if defined(QUILLMERE_BUILDING)
#define QUILLMERE_API __declspec(dllexport)
#else
#define QUILLMERE_API __declspec(dllimport)
#endif
#else
#define QUILLMERE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Output geometry. */
enum {
    QUILLMERE_MIX_RATE = 44100,      /* frames per second */
    QUILLMERE_CHANNELS = 2,          /* interleaved left, right */
    QUILLMERE_FRAME_BYTES = 4,       /* one frame: two int16_t */
    QUILLMERE_BLOCK_FRAMES = 884     /* what renderNextBlock writes: 20 ms, rounded up to 4 frames */
};

/* Why a load failed (quillmere_error_text gives a sentence). */
enum {
    QUILLMERE_OK = 0,
    QUILLMERE_ERROR_NO_STREAM = 1,          /* no bytes given, or the stream could not be opened */
    QUILLMERE_ERROR_NOT_A_MODULE = 2,       /* the bytes are not a module of a format this library reads */
    QUILLMERE_ERROR_NOT_XM = QUILLMERE_ERROR_NOT_A_MODULE,   /* the 1.0 name of the same code */
    QUILLMERE_ERROR_TOO_MANY_CHANNELS = 3,  /* more than 32 channels */
    QUILLMERE_ERROR_TOO_MANY_PATTERNS = 4,  /* more than 256 patterns */
    QUILLMERE_ERROR_TOO_MANY_ROWS = 5,      /* a pattern of more than 256 rows */
    QUILLMERE_ERROR_TOO_MANY_SAMPLES = 6,   /* an instrument of more than 16 samples */
    QUILLMERE_ERROR_SAMPLE_TOO_LONG = 7,    /* a sample longer than the file could hold */
    QUILLMERE_ERROR_OUT_OF_MEMORY = 8,
    QUILLMERE_ERROR_TOO_LARGE = 9           /* more than 2 GiB of bytes */
};

/* The library's version, "1.1.0". */
QUILLMERE_API const char* quillmere_version(void);
/* A sentence for an error code ("not a module this library reads", ...); never null. */
QUILLMERE_API const char* quillmere_error_text(int32_t error);

/* ---- Modules ----------------------------------------------------------------------------------
 * A module is loaded once and read only from then on. */
typedef struct quillmere_module quillmere_module;

/* Loads a module from `size` bytes (copied: the buffer may go as soon as this returns). Null on
 * failure, with the reason in *error when `error` is not null. Any bytes are safe to give. A file
 * that ends early loads with the missing bytes as 0 (see truncated_at). */
QUILLMERE_API quillmere_module* quillmere_module_load(const void* data, size_t size, int32_t* error);

/* Loads a module through the host's stream: read returns the bytes read (0 at the end), seek takes
 * whence 0 (from start), 1 (from current) or 2 (from end) and returns the new position, tell
 * returns the position. `user` is passed to each. */
typedef struct quillmere_stream {
    int32_t (*read)(void* user, void* buffer, int32_t count);
    int32_t (*seek)(void* user, int32_t offset, int32_t whence);
    int32_t (*tell)(void* user);
} quillmere_stream;
QUILLMERE_API quillmere_module* quillmere_module_load_stream(const quillmere_stream* stream, void* user,
                                                             int32_t* error);
/* Releases a module; its players must be freed first. Null does nothing. */
QUILLMERE_API void quillmere_module_free(quillmere_module* module);

enum { QUILLMERE_NAME_BYTES = 23 };   /* the longest name with its terminating 0 */

typedef struct quillmere_module_info {
    char title[QUILLMERE_NAME_BYTES];
    char tracker[QUILLMERE_NAME_BYTES];
    int32_t version;          /* the format version the file states (0x0104 for most) */
    int32_t channels;
    int32_t orders;           /* the order list's length */
    int32_t restart;          /* the order the list restarts at */
    int32_t patterns;
    int32_t instruments;
    int32_t samples;
    int32_t speed, tempo;     /* at the start */
    bool linear;              /* the linear pitch scale (else Amiga periods) */
    int64_t duration_frames;  /* until it has played through once (see songDuration), by the FT2
                                 set, as a new player plays; a player's status has its own */
    bool duration_bounded;    /* true: it never ends by itself; the duration stops at a bound */
    int64_t truncated_at;     /* where the file's bytes ran out while loading; -1 when it held all */
} quillmere_module_info;
/* Fills `info`; false for null arguments. */
QUILLMERE_API bool quillmere_module_get_info(const quillmere_module* module, quillmere_module_info* info);
/* The name of instrument `index` (0-based), or of its sample `sample` (0-based) when `sample` >= 0;
 * authors write their messages in these. Null when there is no such instrument or sample. */
QUILLMERE_API const char* quillmere_module_name(const quillmere_module* module, int32_t index, int32_t sample);

/* ---- Players ---------------------------------------------------------------------------------- */
typedef struct quillmere_player quillmere_player;

/* A player at the start of `module`, playing by the FT2 behaviour set (see below); null for null or
 * when memory runs out (about 60 KB). */
QUILLMERE_API quillmere_player* quillmere_player_create(const quillmere_module* module);

/* Behaviour sets: where replayers differ, how the song plays. EXACT is the replayer the carried
 * song was written for, bit for bit (the 1.0 calls always play by it); FT2 plays XM files as
 * Fasttracker 2 does (a new player's default). Both are deterministic and the same bits everywhere. */
enum {
    QUILLMERE_COMPAT_EXACT = 0,
    QUILLMERE_COMPAT_FT2 = 1
};
/* Chooses the behaviour set and restarts the player from the start of its subsong (the first when
 * the other set finds fewer), keeping its repeats and mute mask; a pending jump is dropped. false
 * for null or an unknown set (nothing changes). */
QUILLMERE_API bool quillmere_player_set_compat(quillmere_player* player, int32_t compat);
/* The set the player plays by; -1 for null. */
QUILLMERE_API int32_t quillmere_player_get_compat(const quillmere_player* player);
/* Releases a player. Null does nothing. */
QUILLMERE_API void quillmere_player_free(quillmere_player* player);
/* Writes the next `frames` frames (any count >= 0) as 16-bit stereo and returns how many it wrote:
 * successive calls give the frames back to back, whatever the counts. Fewer than asked only at the
 * song's end: where it would go on to a row it has already played (see songDuration), after the
 * repeats asked for (quillmere_player_set_repeat; none by default); then 0. -1 for a null player
 * or buffer or a negative count (nothing is written). */
QUILLMERE_API int32_t quillmere_player_render(quillmere_player* player, int16_t* out, int32_t frames);
/* The same frames as floats before the rounding to 16 bits (full scale at +-32768, not clipped).
 * Both calls draw on one stream of frames and may be mixed. */
QUILLMERE_API int32_t quillmere_player_render_float(quillmere_player* player, float* out, int32_t frames);
/* Back to the start of its subsong, keeping its repeats and mute mask. */
QUILLMERE_API bool quillmere_player_restart(quillmere_player* player);

/* ---- Time -------------------------------------------------------------------------------------
 * A seek lands on the exact frame: afterwards the player gives, bit for bit, the frames that a
 * render from the start (with the same mute mask from the start) gives from that frame on. It runs
 * the song's clock, rows and ticks to there and moves the voices in closed form without mixing
 * them, then mixes the one block it lands in. Measured here (bench/seek_bench.cpp), a seek from
 * the start to the end costs 28 ms for the carried song (5 minutes, 16 channels) and 34 ms for a
 * 4.5-minute 32-channel module: about a quarter and a tenth of rendering to there. A seek forwards
 * goes on from where the player stands; one backwards starts from the top. */

/* Goes to frame `frame` (0 = the start of the subsong). False, leaving the player at the end, when
 * the song ends before that frame. */
QUILLMERE_API bool quillmere_player_seek(quillmere_player* player, int64_t frame);
/* Goes to the frame where the song first starts row `row` of order `order`; false when it never
 * does before its end (the player is then unchanged). */
QUILLMERE_API bool quillmere_player_seek_order(quillmere_player* player, int32_t order, int32_t row);
/* How often the song plays through after the first time: 0 (the default) ends after one pass, N
 * after N more, -1 never. Each pass ends where it would go on to a row it has played. */
QUILLMERE_API bool quillmere_player_set_repeat(quillmere_player* player, int32_t count);

/* Subsongs: orders that the song from order 0 never reaches start further songs (a jump leads
 * there in the tracker, or nothing does). The first starts at order 0; there is always one. The
 * module's list is the FT2 set's (a new player's); a player selects among those of its own set. */
typedef struct quillmere_subsong {
    int32_t first_order;
    int64_t duration_frames;
    bool duration_bounded;   /* it never ends by itself; the duration stops at a bound */
    int32_t orders;          /* how many orders it reaches */
} quillmere_subsong;
QUILLMERE_API int32_t quillmere_module_subsong_count(const quillmere_module* module);
QUILLMERE_API bool quillmere_module_get_subsong(const quillmere_module* module, int32_t index,
                                                quillmere_subsong* subsong);
/* Plays subsong `index` from its start (repeats and mute mask kept). */
QUILLMERE_API bool quillmere_player_select_subsong(quillmere_player* player, int32_t index);

enum { QUILLMERE_STATUS_CHANNELS = 32 };

typedef struct quillmere_status {
    int32_t order, pattern, row, speed, tempo;  /* where the song stood at the last block made */
    int64_t frame;        /* the frame the next render starts at (counted from the subsong's start) */
    double seconds;       /* the same in seconds */
    int64_t end_frame;    /* where the song ends (after its repeats), counted as frame; -1 until mixed */
    bool ended;           /* frame has reached end_frame: renders give nothing more */
    int32_t subsong;
    int64_t duration_frames;  /* its subsong's duration by its behaviour set (one pass) */
    uint32_t muted;       /* the mute mask in force */
    uint8_t levels[QUILLMERE_STATUS_CHANNELS];  /* per channel, its loudest voice: 0..255 */
} quillmere_status;
/* Fills `status`; false for null arguments. */
QUILLMERE_API bool quillmere_player_get_status(const quillmere_player* player, quillmere_status* status);
/* Goes to the start of `order` (0..length-1) from the next block (within 884 frames): the channels
 * are reset as at the song's start, sounding notes fade out, and speed, tempo and global volume are
 * the ones the song has when it first reaches that order (as they are, when it never does). */
QUILLMERE_API bool quillmere_player_jump_to_order(quillmere_player* player, int32_t order);
/* Bit n set: channel n + 1 is silent from the next block; nothing else changes. */
QUILLMERE_API bool quillmere_player_set_muted_channels(quillmere_player* player, uint32_t mask);

/* ======== What a module holds, for hosts that show it ========================================= *
 * Views (a header, a pattern view, a seek bar by orders) read the module through these calls, in
 * the library's own words: cells are notes, commands and values, not a file format's bytes. */

enum { QUILLMERE_FORMAT_BYTES = 8 };   /* the longest format name with its terminating 0 */

/* The facts a module's header states, as its file states them (counts before any bound the loader
 * sets), and how the library reads it. */
typedef struct quillmere_module_facts {
    char format[QUILLMERE_FORMAT_BYTES];   /* the format's short name: "XM" */
    int32_t compat;           /* the behaviour set its files play by unless a host asks for another
                                 (a new player's; QUILLMERE_COMPAT_FT2 for XM) */
    char title[QUILLMERE_NAME_BYTES];
    char tracker[QUILLMERE_NAME_BYTES];
    int32_t version;          /* the format version the file states (0x0104 for most XM files) */
    int32_t channels;
    int32_t orders;           /* the order list's length */
    int32_t restart;          /* the order the list restarts at */
    int32_t patterns;
    int32_t instruments;
    int32_t speed, tempo;     /* at the start */
    bool linear;              /* the linear pitch scale (else Amiga periods) */
    int32_t named_instruments;  /* instruments whose names the file held: quillmere_module_name
                                   gives them for 0 .. named_instruments - 1 */
} quillmere_module_facts;
/* Fills `facts`; false for null arguments. Names end with a 0; trailing blanks are cut off. */
QUILLMERE_API bool quillmere_module_get_facts(const quillmere_module* module, quillmere_module_facts* facts);

/* What the module's scan by one behaviour set found: its first subsong's duration, the rows it
 * entered (pattern loops counted) and the subsongs of that set. */
typedef struct quillmere_module_scan {
    int64_t duration_frames;
    bool duration_bounded;    /* it never ends by itself; the duration stops at a bound */
    int32_t rows;
    int32_t subsongs;
} quillmere_module_scan;
/* false for null arguments or an unknown set. */
QUILLMERE_API bool quillmere_module_get_scan(const quillmere_module* module, int32_t compat,
                                             quillmere_module_scan* scan);
/* Subsong `index` as behaviour set `compat` finds them (quillmere_module_get_subsong: the FT2 set's). */
QUILLMERE_API bool quillmere_module_get_subsong_by(const quillmere_module* module, int32_t compat, int32_t index,
                                                   quillmere_subsong* subsong);
/* The frame where order `order` first starts when the song plays from order 0 by set `compat`;
 * -1 when it is not reached before the song's end (or for an unknown order or set). */
QUILLMERE_API int64_t quillmere_module_order_frame(const quillmere_module* module, int32_t compat, int32_t order);
/* The pattern order `order` plays; -1 outside the order list. */
QUILLMERE_API int32_t quillmere_module_order_pattern(const quillmere_module* module, int32_t order);

/* A cell of a pattern. Notes count semitones from C-0 = 1 (12 to an octave); commands say what
 * they do, whatever format the module is in (new formats add commands at the end of each list).
 * Values are the command's own: a volume 0..64, a pan 0..255, a speed, an order, a row, two
 * nibbles (x * 16 + y) for the commands that take two, one nibble for the volume commands other
 * than QUILLMERE_VOLUME_SET and for the fine and extra-fine commands. A command the format
 * gives no meaning to (or one that does nothing) is QUILLMERE_EFFECT_NONE. */
enum {
    QUILLMERE_NOTE_NONE = 0,
    QUILLMERE_NOTE_HIGHEST = 120,     /* B-9; values above it other than these two are no note */
    QUILLMERE_NOTE_CUT = 254,         /* the note stops at once */
    QUILLMERE_NOTE_KEY_OFF = 255      /* the note is released (its envelopes go past sustain) */
};
enum {
    QUILLMERE_VOLUME_NONE = 0,
    QUILLMERE_VOLUME_SET,                 /* value 0..64 */
    QUILLMERE_VOLUME_SLIDE_DOWN,          /* every tick but the first */
    QUILLMERE_VOLUME_SLIDE_UP,
    QUILLMERE_VOLUME_FINE_DOWN,           /* once, on the row */
    QUILLMERE_VOLUME_FINE_UP,
    QUILLMERE_VOLUME_VIBRATO_SPEED,
    QUILLMERE_VOLUME_VIBRATO,             /* value: the depth */
    QUILLMERE_VOLUME_SET_PANNING,         /* value 0..255, left to right */
    QUILLMERE_VOLUME_PANNING_SLIDE_LEFT,
    QUILLMERE_VOLUME_PANNING_SLIDE_RIGHT,
    QUILLMERE_VOLUME_TONE_PORTAMENTO      /* value: the speed, as the effect's */
};
enum {
    QUILLMERE_EFFECT_NONE = 0,
    QUILLMERE_EFFECT_ARPEGGIO,                      /* the note, then x, then y semitones above it */
    QUILLMERE_EFFECT_PORTAMENTO_UP,                 /* on each tick after the first */
    QUILLMERE_EFFECT_PORTAMENTO_DOWN,
    QUILLMERE_EFFECT_FINE_PORTAMENTO_UP,            /* once, on the row */
    QUILLMERE_EFFECT_FINE_PORTAMENTO_DOWN,
    QUILLMERE_EFFECT_EXTRA_FINE_PORTAMENTO_UP,      /* a quarter of a fine step, once */
    QUILLMERE_EFFECT_EXTRA_FINE_PORTAMENTO_DOWN,
    QUILLMERE_EFFECT_TONE_PORTAMENTO,               /* towards the cell's note */
    QUILLMERE_EFFECT_TONE_PORTAMENTO_VOLUME_SLIDE,
    QUILLMERE_EFFECT_GLISSANDO,
    QUILLMERE_EFFECT_SET_FINETUNE,
    QUILLMERE_EFFECT_VIBRATO,                       /* speed x, depth y */
    QUILLMERE_EFFECT_VIBRATO_VOLUME_SLIDE,
    QUILLMERE_EFFECT_VIBRATO_WAVEFORM,
    QUILLMERE_EFFECT_TREMOLO,                       /* speed x, depth y */
    QUILLMERE_EFFECT_TREMOLO_WAVEFORM,
    QUILLMERE_EFFECT_SET_VOLUME,
    QUILLMERE_EFFECT_VOLUME_SLIDE,                  /* up by x or else down by y */
    QUILLMERE_EFFECT_FINE_VOLUME_UP,
    QUILLMERE_EFFECT_FINE_VOLUME_DOWN,
    QUILLMERE_EFFECT_SET_GLOBAL_VOLUME,
    QUILLMERE_EFFECT_GLOBAL_VOLUME_SLIDE,
    QUILLMERE_EFFECT_SET_PANNING,                   /* value 0..255, left to right */
    QUILLMERE_EFFECT_PANNING_SLIDE,                 /* right by x or else left by y */
    QUILLMERE_EFFECT_SET_ENVELOPE_POSITION,
    QUILLMERE_EFFECT_SAMPLE_OFFSET,                 /* value x 256 frames in */
    QUILLMERE_EFFECT_RETRIGGER,                     /* every value ticks */
    QUILLMERE_EFFECT_MULTI_RETRIGGER,               /* every y ticks, the volume changed by x's rule */
    QUILLMERE_EFFECT_TREMOR,
    QUILLMERE_EFFECT_NOTE_CUT,                      /* value: the tick */
    QUILLMERE_EFFECT_NOTE_DELAY,                    /* value: the tick */
    QUILLMERE_EFFECT_KEY_OFF,                       /* value: the tick */
    QUILLMERE_EFFECT_POSITION_JUMP,                 /* value: the order */
    QUILLMERE_EFFECT_PATTERN_BREAK,                 /* value: the row of the next order */
    QUILLMERE_EFFECT_PATTERN_LOOP,
    QUILLMERE_EFFECT_PATTERN_DELAY,
    QUILLMERE_EFFECT_SET_SPEED,
    QUILLMERE_EFFECT_SET_TEMPO
};
typedef struct quillmere_cell {
    uint8_t note;
    uint8_t instrument;       /* 0 none, else 1-based */
    uint8_t volume_command;   /* QUILLMERE_VOLUME_ */
    uint8_t volume_value;
    uint8_t effect;           /* QUILLMERE_EFFECT_ */
    uint8_t effect_value;
} quillmere_cell;

/* Rows of pattern `pattern` (0-based); 0 when there is no such pattern. */
QUILLMERE_API int32_t quillmere_module_pattern_rows(const quillmere_module* module, int32_t pattern);
/* Writes the pattern's cells, row by row, `channels` to a row (see the facts), at most `room` of
 * them, and returns how many the pattern has (rows x channels: call with room 0 to learn it); -1
 * when there is no such pattern. */
QUILLMERE_API int32_t quillmere_module_get_pattern(const quillmere_module* module, int32_t pattern,
                                                   quillmere_cell* cells, int32_t room);

enum { QUILLMERE_CELL_TEXT_BYTES = 16 };   /* room for any cell's text with its terminating 0 */
/* The cell as the module's tracker shows it, in ASCII: for XM "C-4 01 40 4F3" (note, instrument,
 * volume column, effect), dots where there is nothing. Writes at most room - 1 bytes and a 0;
 * returns the length. */
QUILLMERE_API size_t quillmere_cell_text(const quillmere_module* module, const quillmere_cell* cell, char* out,
                                         size_t room);

/* Text for views. Each writes at most room - 1 bytes and a 0 and returns the length. */
/* A module's text (titles and names are code page 437, as DOS trackers wrote them) as UTF-8, up
 * to its first 0 byte or `count` bytes. Control bytes stay as they are. */
QUILLMERE_API size_t quillmere_text_utf8(const char* text, size_t count, char* out, size_t room);
/* A name for a plain ASCII line: printable ASCII kept, anything else shown as '?'. */
QUILLMERE_API size_t quillmere_text_printable(const char* name, char* out, size_t room);
/* `frames` as "m:ss.t" (tenths cut, not rounded), or "h:mm:ss.t" from an hour on. */
QUILLMERE_API size_t quillmere_time_text(int64_t frames, char* out, size_t room);

/* ======== A player's subsongs, and playing on the audio device ================================= */

/* The subsongs a player chooses among: its module's, as its behaviour set finds them (the module's
 * own list is the FT2 set's). 0 for null. */
QUILLMERE_API int32_t quillmere_player_subsong_count(const quillmere_player* player);
/* Fills `subsong` with subsong `index` of the player's behaviour set; false for null or no such subsong. */
QUILLMERE_API bool quillmere_player_get_subsong(const quillmere_player* player, int32_t index,
                                                quillmere_subsong* subsong);

/* ---- The audio device -------------------------------------------------------------------------
 * One player at a time plays on the system's default sound device, kept about two seconds ahead of
 * what is heard by a thread of the library's own. From quillmere_device_play until
 * quillmere_device_stop the player belongs to that thread: the host does not use it meanwhile (nor
 * frees it: quillmere_player_free takes a playing player off the device first) and asks for changes
 * through the calls below. They only leave a request, which the output thread takes up before its
 * next refill: what was mixed ahead but not heard yet is mixed again from the player's state as it
 * stood there, so a request is heard within the mode's delay. Playback goes on past the song's end
 * (end_frame says where it is; the host decides when to stop). The device calls and the 1.0
 * playback calls share the device: starting one stops the other. Call them all from one thread. */

/* How the output thread keeps the device fed. */
enum {
    QUILLMERE_DEVICE_QUICK = 0,   /* the device holds little and the thread looks every 5 ms: a
                                     request is heard within about a tenth of a second */
    QUILLMERE_DEVICE_FRUGAL = 1   /* the device holds 160 ms and the thread sleeps until it has
                                     played four blocks: far fewer wake-ups, and a request is heard
                                     about 0.4 s later */
};
/* Stops whatever plays on the device, then plays `player` from the start of the block it stands in
 * (from its start, for a player that has rendered nothing), with its mute mask, behaviour set and
 * subsong. False, with nothing playing, for a null player or an unknown mode, when memory runs out
 * or when the device cannot be opened. */
QUILLMERE_API bool quillmere_device_play(quillmere_player* player, int32_t mode);
/* Stops the device and its thread and hands the player back, standing after the last block the
 * device mixed (ahead of what was heard: seek or restart it to go on from a known place). Nothing
 * happens when nothing plays. */
QUILLMERE_API void quillmere_device_stop(void);
/* Pauses (the device stops and its position stands still) or resumes. */
QUILLMERE_API bool quillmere_device_set_paused(bool paused);
/* As quillmere_player_jump_to_order, heard within the mode's delay. */
QUILLMERE_API bool quillmere_device_jump_to_order(int32_t order);
/* Goes to frame `frame` of the subsong playing, from the start of the block it lies in. */
QUILLMERE_API bool quillmere_device_seek(int64_t frame);
/* Plays subsong `index` of the player's behaviour set from its start. */
QUILLMERE_API bool quillmere_device_select_subsong(int32_t index);
/* As quillmere_player_set_muted_channels, heard within the mode's delay. */
QUILLMERE_API bool quillmere_device_set_muted_channels(uint32_t mask);
/* Each of the five above returns false, and asks for nothing, when nothing plays on the device (or
 * its thread could not be started), or for an order or subsong that the song does not have. */

typedef struct quillmere_device_status {
    quillmere_status heard;   /* the block being heard, as quillmere_player_get_status tells of a
                                 player's last block; frame: where in its subsong the sound heard now
                                 lies; end_frame: where that subsong ends, -1 until mixed */
    int32_t pattern_rows;     /* the rows of the pattern being heard */
    int64_t heard_frames;     /* frames the device has played since it started; pauses do not count */
    bool paused;
    uint32_t recoveries;      /* underruns and suspends the device was brought back from */
    bool lost;                /* the device went away: a clock stands in, the song goes on unheard */
} quillmere_device_status;
/* Fills `status` from the block being heard; false for null or when nothing plays on the device. */
QUILLMERE_API bool quillmere_device_get_status(quillmere_device_status* status);
/* Times the output thread fell a whole buffer behind the device, which then played old sound,
 * since the program started. */
QUILLMERE_API uint32_t quillmere_device_lost_laps(void);

/* ======== The 1.0 calls: one song at a time, from one thread =================================== */

/* A loaded module of the 1.0 calls. Opaque to the host. */
typedef struct Song Song;

/* The library's version: the same as quillmere_version. */
QUILLMERE_API const char* quillmereVersion(void);

/* ---- Loading through stream callbacks --------------------------------------------------------
 * songLoad reads only through five process-wide callbacks. open gets songLoad's `name` as it is
 * and returns a non-zero handle (0: failure); read returns the bytes read (0 at the end); seek
 * takes a mode 0 (from start), 1 (from current) or 2 (from end); tell returns the position. */
typedef intptr_t (*FileOpenFn)(const void* name);
typedef void (*FileCloseFn)(intptr_t userHandle);
typedef int32_t (*FileReadFn)(void* buffer, int32_t count, intptr_t userHandle);
typedef int32_t (*FileSeekFn)(intptr_t userHandle, int32_t offset, int32_t mode);
typedef int32_t (*FileTellFn)(intptr_t userHandle);

/* Installs all five, or clears all five when any one is null. */
QUILLMERE_API void setFileCallbacks(FileOpenFn openFn, FileCloseFn closeFn, FileReadFn readFn,
                                    FileSeekFn seekFn, FileTellFn tellFn);

/* Called once per sample as it is loaded, with its decoded data (may be null). */
typedef void (*SampleLoadCallback)(void* buffer, int32_t byteCount, int32_t bits,
                                   int32_t instrumentIndex, int32_t sampleIndex);

/* Loads an XM module through the callbacks; null when they are not installed or the bytes are not
 * a module. Any bytes are safe to give: a damaged file fails cleanly. */
QUILLMERE_API Song* songLoad(const void* name, SampleLoadCallback sampleLoadCallback);

/* Loads an XM module from `size` bytes in memory, without callbacks of the host's; null on failure.
 * The bytes are copied: the buffer may be released as soon as this returns. It leaves the
 * library's own memory stream installed as the five callbacks (songPlay asks for an installed set). */
QUILLMERE_API Song* songLoadMemory(const void* data, size_t size);

/* Stops the song if it is playing or rendering, then releases it. false for null. */
QUILLMERE_API bool songFree(Song* song);

/* ---- Playback on the audio device ------------------------------------------------------------
 * songPlay stops any playback, fills about two seconds of sound, then plays the song in a loop on
 * the default device from a background thread (the order list repeats from its restart position).
 * false for null or when the callbacks are not installed (a quirk kept from the first design:
 * it refuses although it reads no file), or when the device cannot be opened. */
QUILLMERE_API bool songPlay(Song* song);
/* Stops playback and releases the device and buffers; false for null. Safe when not playing. */
QUILLMERE_API bool songStop(Song* song);
/* The order of the song being heard now (not the one being mixed ahead); 0 when not playing. */
QUILLMERE_API int32_t songGetOrder(Song* song);

/* ---- Controls while a song plays -------------------------------------------------------------
 * Requests are taken up by the output thread before its next refill; what was mixed but not heard
 * yet is mixed again, so a jump or a mute is heard within about a tenth of a second. Each returns
 * false, and does nothing, when no song plays on the device. */

/* What is being heard now: the block the device plays, as the timing table recorded it. */
typedef struct SongStatus {
    int32_t order, pattern, row, speed, tempo;
    int64_t heardFrames;  /* frames the device has played since songPlay; pauses do not count */
    int64_t endFrame;     /* where the song has played through once (see songDuration), counted as
                             heardFrames; -1 until that point has been mixed */
    bool paused;
    uint8_t levels[QUILLMERE_STATUS_CHANNELS];  /* per channel, its loudest voice: 0..255 */
} SongStatus;
/* Fills `status`; false when nothing plays (the song's end is heard when heardFrames >= endFrame). */
QUILLMERE_API bool songGetStatus(Song* song, SongStatus* status);
/* Pauses (the device stops and its position stands still) or resumes. */
QUILLMERE_API bool songSetPaused(Song* song, bool paused);
/* Goes to the start of `order` (0..length-1): the channels are reset as at the song's start,
 * sounding notes fade out, speed, tempo and global volume stay as they are; the rows of that order
 * and the later ones count as unplayed again for endFrame. */
QUILLMERE_API bool songJumpToOrder(Song* song, int32_t order);
/* Bit n set: channel n + 1 is silent (its voices get volume 0); nothing else changes. */
QUILLMERE_API bool songSetMutedChannels(Song* song, uint32_t mask);

/* The song's duration in frames: from its start until it would go on to a row it has already
 * played (a jump or break backwards, or the wrap to the restart position), pattern loops counted
 * as they run; a song that loops for ever between pattern loops stops at 131,072 rows. The
 * sequencer runs alone, on a state of its own, without mixing (milliseconds for minutes of music),
 * at any time. -1 for null. */
QUILLMERE_API int64_t songDuration(Song* song);

/* ---- Offline render (no device, no thread) ---------------------------------------------------
 * Gives exactly the frames playback would hand to the device, from the song's start on. */

/* Stops any playback and starts a render of `song` from its beginning; false for null. */
QUILLMERE_API bool renderStart(Song* song);
/* Writes the next QUILLMERE_BLOCK_FRAMES frames to `out` and returns the order that block was mixed
 * at; -1 when no render is running (nothing is written). */
QUILLMERE_API int32_t renderNextBlock(int16_t* out);
/* The pull call: writes exactly `frames` frames (any count >= 0) to `out` and returns `frames`;
 * successive calls give the same frames as successive renderNextBlock calls, back to back,
 * whatever the counts. -1 when no render is running or `frames` < 0 (nothing is written).
 * Do not mix it with renderNextBlock in one render. */
QUILLMERE_API int32_t renderFrames(int16_t* out, int32_t frames);
/* Ends the render and releases its buffers; nothing happens without one. */
QUILLMERE_API void renderStop(void);

#ifdef __cplusplus
}
#endif

#endif
