#include "song/formats.h"

#include "song/xm/xm_loader.h"

const SongFormat songFormats[] = {
    // Fasttracker 2's own format plays as Fasttracker 2 plays it.
    {"XM", recognisesXm, loadXm, SONG_BEHAVIOUR_FT2},
};
const int32_t songFormatCount = int32_t(sizeof songFormats / sizeof songFormats[0]);

const SongFormat* songFormatOf(const uint8_t* head)
{
    for (int32_t k = 0; k < songFormatCount; k++)
        if (songFormats[k].recognises(head))
            return &songFormats[k];
    return nullptr;
}
