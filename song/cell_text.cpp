#include "song/cell_text.h"

#include <cstring>

#include "song/xm/xm_cell_text.h"

namespace {

struct CellTextFormat {
    const char* name;   // as in the format table
    void (*write)(const Cell& cell, char* out);
};
static_assert(XM_CELL_TEXT_BYTES <= SONG_CELL_TEXT_BYTES, "room for XM's text");

void writeXm(const Cell& cell, char* out) { xmCellText(cell, out); }

// A new format adds its tracker's spelling here; the first row is the spelling for any other.
const CellTextFormat CELL_TEXT_FORMATS[] = {
    {"XM", writeXm},
};

}  // namespace

void songCellText(const Song* song, const Cell& cell, char out[SONG_CELL_TEXT_BYTES])
{
    const CellTextFormat* format = &CELL_TEXT_FORMATS[0];
    for (const CellTextFormat& each : CELL_TEXT_FORMATS)
        if (song != nullptr && song->formatName != nullptr && std::strcmp(song->formatName, each.name) == 0)
            format = &each;
    format->write(cell, out);
}
