/* Quillmere: an XM (Extended Module) replayer whose output is exact to the bit on every platform.
 *
 * Output format: 44,100 frames per second, 16-bit signed little-endian samples, two interleaved
 * channels (left, right) per frame. The same module gives the same bits everywhere.
 *
 * One song plays at a time. Playback (songPlay) and the offline render (renderStart and the calls
 * after it) share one engine: starting either stops the other. Call everything from one thread;
 * while a song plays on the device, the library's output thread runs the engine and the caller
 * only reads (songGetOrder and the like).
 *
 * Usable from C99 and C++. Functions report failure with false, 0, -1 or null; nothing prints. */
#ifndef QUILLMERE_QUILLMERE_H
#define QUILLMERE_QUILLMERE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#define QUILLMERE_VERSION_MAJOR 1
#define QUILLMERE_VERSION_MINOR 0
#define QUILLMERE_VERSION_PATCH 0
#define QUILLMERE_VERSION_STRING "1.0.0"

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

/* A loaded module. Opaque to the host. */
typedef struct Song Song;

/* The library's version, "1.0.0". */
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

enum { QUILLMERE_STATUS_CHANNELS = 32 };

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
 * sequencer runs alone, without mixing (milliseconds for minutes of music), and leaves the song as
 * it was. -1 for null, and while any song plays or renders (it uses the engine's tables). */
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
