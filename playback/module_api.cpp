// The public module object: a loaded song with the facts a host asks for, read only once loaded.
#include <cstring>

#include "quillmere/quillmere.h"

#include "playback/module_object.h"
#include "playback/sets.h"
#include "playback/song_load.h"
#include "platform/platform.h"
#include "player/duration.h"
#include "song/file.h"
#include "song/loader.h"
#include "song/song.h"

// Owns its song: quillmere_module_free releases both, and wrap fills every array below before the
// pointer reaches a host, so the accessors at the end of the file only read, indexing by
// playbackSet(compat).
struct quillmere_module {
    Song* song;
    // Every behaviour set plays a song to its own length and may reach other orders: each has its
    // scan, made once at load, so that every reader after it only reads.
    SongDuration duration[PLAYBACK_SET_COUNT];
    // Each entry is at least one, because wrap gives up on a set whose scan found no subsong.
    int32_t subsongCount[PLAYBACK_SET_COUNT];
    // Only the first subsongCount[set] entries of each row are filled; SONG_MAX_ORDERS is the room
    // handed to songFindSubsongs.
    Subsong subsongs[PLAYBACK_SET_COUNT][SONG_MAX_ORDERS];
};

const char* quillmere_version(void) { return QUILLMERE_VERSION_STRING; }

// Always returns fixed text, never null; a code outside the list reads "unknown error".
const char* quillmere_error_text(int32_t error)
{
    switch (error) {
    case QUILLMERE_OK: return "no error";
    case QUILLMERE_ERROR_NO_STREAM: return "no bytes to read";
    case QUILLMERE_ERROR_NOT_A_MODULE: return "not a module this library reads";
    case QUILLMERE_ERROR_TOO_MANY_CHANNELS: return "more than 32 channels";
    case QUILLMERE_ERROR_TOO_MANY_PATTERNS: return "more than 256 patterns";
    case QUILLMERE_ERROR_TOO_MANY_ROWS: return "a pattern of more than 256 rows";
    case QUILLMERE_ERROR_TOO_MANY_SAMPLES: return "an instrument of more than 16 samples";
    case QUILLMERE_ERROR_SAMPLE_TOO_LONG: return "a sample longer than the file could hold";
    case QUILLMERE_ERROR_OUT_OF_MEMORY: return "out of memory";
    case QUILLMERE_ERROR_TOO_LARGE: return "more than 2 GiB";
    default: return "unknown error";
    }
}

namespace {

// Takes the song over: on any failure the song and the block are released and null is returned, so
// the loaders never free a song themselves. A null song returns null with the loader's error left
// untouched.
quillmere_module* wrap(Song* song, int32_t* error)
{
    if (song == nullptr)
        return nullptr;
    quillmere_module* module = static_cast<quillmere_module*>(platformAlloc(sizeof(quillmere_module)));
    bool scanned = module != nullptr;
    // The loop stops at the first set that fails, since scanned then stays false for the remaining
    // checks.
    for (int32_t set = 0; scanned && set < PLAYBACK_SET_COUNT; set++) {
        scanned = songScanDurationWith(song, behaviourFor(set), &module->duration[set]);
        module->subsongCount[set] = scanned ? songFindSubsongs(song, behaviourFor(set), module->subsongs[set], SONG_MAX_ORDERS,
                                                                   &module->duration[set]) : 0;
        // A scan that found no subsong counts as a failure too.
        scanned = scanned && module->subsongCount[set] > 0;
    }
    // Every failure here, a set without subsongs included, is reported as out of memory, replacing
    // the code the loader set.
    if (!scanned) {
        platformFree(module);
        releaseSong(song);
        if (error != nullptr)
            *error = QUILLMERE_ERROR_OUT_OF_MEMORY;
        return nullptr;
    }
    // The song is stored only on success, so the failure path above never leaves a module holding
    // a released song.
    module->song = song;
    return module;
}

// The host's stream behind the loader's callbacks.
struct HostStream {
    const quillmere_stream* stream;
    void* user;
};
// The handle is the address of the HostStream that quillmere_module_load_stream keeps on its stack
// for the length of one load.
const HostStream& hostOf(intptr_t handle) { return *reinterpret_cast<const HostStream*>(handle); }
// Opening and closing do nothing: the handle is given to fileOpenWith ready-made, and the host's
// stream stays the host's after the load.
intptr_t hostOpen(const void*) { return 0; }
void hostClose(intptr_t) {}
// Each call passes the host's user pointer back and returns the host's result unchanged.
int32_t hostRead(void* buffer, int32_t count, intptr_t h) { return hostOf(h).stream->read(hostOf(h).user, buffer, count); }
int32_t hostSeek(intptr_t h, int32_t offset, int32_t whence) { return hostOf(h).stream->seek(hostOf(h).user, offset, whence); }
int32_t hostTell(intptr_t h) { return hostOf(h).stream->tell(hostOf(h).user); }
const FileCallbacks hostCallbacks{hostOpen, hostClose, hostRead, hostSeek, hostTell};

}  // namespace

// strncpy copies at most QUILLMERE_NAME_BYTES - 1 bytes and pads shorter text with zeros; the last
// byte is set by hand, so text of that length or more is cut and still ends in a 0.
void moduleCopyName(char* out, const char* text)
{
    std::strncpy(out, text, QUILLMERE_NAME_BYTES - 1);
    out[QUILLMERE_NAME_BYTES - 1] = 0;
}

// The loader's reason is mapped first; wrap may then overwrite it with out of memory.
quillmere_module* quillmere_module_load(const void* data, size_t size, int32_t* error)
{
    SongLoadError reason = SONG_LOAD_OK;
    Song* song = loadSongFromMemory(data, size, &reason);
    if (error != nullptr)
        *error = publicLoadError(reason);
    return wrap(song, error);
}

quillmere_module* quillmere_module_load_stream(const quillmere_stream* stream, void* user, int32_t* error)
{
    // All three of read, seek and tell are required; a missing one is reported as no stream.
    if (stream == nullptr || !stream->read || !stream->seek || !stream->tell) {
        if (error != nullptr)
            *error = QUILLMERE_ERROR_NO_STREAM;
        return nullptr;
    }
    // Lives on this frame only: the file handle built on it is closed before returning, so no
    // callback can reach it afterwards.
    HostStream host{stream, user};
    FileHandle* handle = fileOpenWith(&hostCallbacks, reinterpret_cast<intptr_t>(&host));
    if (handle == nullptr) {
        if (error != nullptr)
            *error = QUILLMERE_ERROR_OUT_OF_MEMORY;
        return nullptr;
    }
    SongLoadError reason = SONG_LOAD_OK;
    Song* song = loadSongFrom(handle, nullptr, &reason);
    fileClose(handle);
    if (error != nullptr)
        *error = publicLoadError(reason);
    return wrap(song, error);
}

// Null is ignored; otherwise the song goes first, then the block holding it.
void quillmere_module_free(quillmere_module* module)
{
    if (module == nullptr)
        return;
    releaseSong(module->song);
    platformFree(module);
}

// The duration reported is always the BEHAVIOUR_FT2 set's scan, whatever set the host plays with;
// quillmere_module_get_scan gives the others.
bool quillmere_module_get_info(const quillmere_module* module, quillmere_module_info* info)
{
    if (module == nullptr || info == nullptr)
        return false;
    const Song* song = module->song;
    // Cleared first, so fields not set below read as zero.
    std::memset(info, 0, sizeof *info);
    moduleCopyName(info->title, song->title);
    moduleCopyName(info->tracker, song->tracker);
    info->version = song->version;
    info->channels = song->channelCount;
    info->orders = song->songLength;
    info->restart = song->restartPosition;
    info->patterns = song->patternCount;
    info->instruments = song->instrumentCount;
    info->samples = song->sampleCount;
    info->speed = song->defaultSpeed;
    info->tempo = song->defaultBpm;
    info->linear = song->linearPeriods;
    info->duration_frames = module->duration[BEHAVIOUR_FT2].frames;
    info->duration_bounded = module->duration[BEHAVIOUR_FT2].bounded;
    info->truncated_at = song->truncatedAt;
    return true;
}

// A negative sample asks for the instrument's own name; otherwise the sample's name, or null when
// the sample is past the instrument's count or past INSTRUMENT_MAX_SAMPLES.
const char* quillmere_module_name(const quillmere_module* module, int32_t index, int32_t sample)
{
    if (module == nullptr || index < 0 || index >= module->song->instrumentCount)
        return nullptr;
    const Instrument& instrument = module->song->instruments[index];
    if (sample < 0)
        return instrument.name;
    if (sample >= instrument.sampleCount || sample >= INSTRUMENT_MAX_SAMPLES)
        return nullptr;
    return instrument.samples[sample]->name;
}

// For the player object: the song inside, and the facts of its scan.
const Song* moduleSong(const quillmere_module* module) { return module->song; }
const SongDuration* moduleDuration(const quillmere_module* module, int32_t compat)
{
    return &module->duration[playbackSet(compat)];
}
int32_t moduleSubsongCount(const quillmere_module* module, int32_t compat)
{
    return module->subsongCount[playbackSet(compat)];
}
const Subsong* moduleSubsongs(const quillmere_module* module, int32_t compat)
{
    return module->subsongs[playbackSet(compat)];
}
