// The song the library carries, for hosts that want a module to try it with.
#include "quillmere/carried.h"

#include "playback/carried_song.h"

const void* quillmere_carried_song(size_t* size)
{
    if (size != nullptr)
        *size = CARRIED_SONG_BYTES;
    return carriedSongImage;
}
