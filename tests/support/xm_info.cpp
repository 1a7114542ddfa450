/*
 * Copies a loaded Song's header facts and instrument names into the flat XmInfo record. The counts
 * come from the song's file-side fields (fileSongLength, filePatternCount, fileInstrumentCount),
 * not from any bounded ones, and the flags keep only the linear-period bit.
 */
#include "support/xm_info.h"

#include <cstring>

#include "song/xm/xm_loader.h"

bool xmReadInfo(const Song* song, XmInfo* info)
{
    if (song == nullptr || info == nullptr)
        return false;
    // Zeroing first makes each name 0-terminated, since every copy below stops one byte short of
    // its array. It also leaves the instrument rows past `named` empty.
    std::memset(info, 0, sizeof *info);
    std::memcpy(info->moduleName, song->title, sizeof info->moduleName - 1);
    std::memcpy(info->trackerName, song->tracker, sizeof info->trackerName - 1);
    info->version = song->version;
    info->songLength = song->fileSongLength;
    info->restartPosition = uint16_t(song->restartPosition);
    info->channels = uint16_t(song->channelCount);
    info->patterns = song->filePatternCount;
    info->instruments = song->fileInstrumentCount;
    info->flags = song->linearPeriods ? XM_FLAG_LINEAR_PERIODS : 0;
    info->speed = uint16_t(song->defaultSpeed);
    info->bpm = uint16_t(song->defaultBpm);
    // The count is capped at the 128 rows of instrumentNames so the copy loop cannot run past the
    // array.
    int32_t named = song->namedInstrumentCount < XM_INFO_MAX_INSTRUMENTS ? song->namedInstrumentCount : XM_INFO_MAX_INSTRUMENTS;
    for (int32_t i = 0; i < named; i++)
        std::memcpy(info->instrumentNames[i], song->instruments[i].name, XM_INFO_NAME_BYTES);
    info->namedInstruments = named;
    return true;
}
