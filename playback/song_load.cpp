// The 1.0 loading calls over the song layer's loaders, and the public numbers of its reasons.
#include "playback/song_load.h"

#include "song/file.h"
#include "song/loader.h"

int32_t publicLoadError(SongLoadError error)
{
    // Every song reason has its public number; a reason without one reads as not a module.
    static const int32_t PUBLIC_NUMBERS[SONG_LOAD_ERROR_COUNT] = {
        QUILLMERE_OK,
        QUILLMERE_ERROR_NO_STREAM,
        QUILLMERE_ERROR_NOT_A_MODULE,
        QUILLMERE_ERROR_TOO_MANY_CHANNELS,
        QUILLMERE_ERROR_TOO_MANY_PATTERNS,
        QUILLMERE_ERROR_TOO_MANY_ROWS,
        QUILLMERE_ERROR_TOO_MANY_SAMPLES,
        QUILLMERE_ERROR_SAMPLE_TOO_LONG,
        QUILLMERE_ERROR_OUT_OF_MEMORY,
        QUILLMERE_ERROR_TOO_LARGE,
    };
    return error >= 0 && error < SONG_LOAD_ERROR_COUNT ? PUBLIC_NUMBERS[error] : QUILLMERE_ERROR_NOT_A_MODULE;
}

void setFileCallbacks(FileOpenFn openFn, FileCloseFn closeFn, FileReadFn readFn, FileSeekFn seekFn, FileTellFn tellFn)
{
    installFileCallbacks(openFn, closeFn, readFn, seekFn, tellFn);
}

Song* songLoad(const void* name, SampleLoadCallback sampleLoadCallback)
{
    return loadSongThroughCallbacks(name, sampleLoadCallback, nullptr);
}

Song* songLoadMemory(const void* data, size_t size) { return loadSongFromMemoryInstalled(data, size, nullptr); }
