#pragma once
#include <cstddef>

#include "song/cell.h"
#include "song/song.h"

// A cell as the tracker of the song's format shows it, for views. Apart from the format table so
// that programs that show no cells link none of these.
constexpr size_t SONG_CELL_TEXT_BYTES = 24;   // room for any format's cell text and its 0
void songCellText(const Song* song, const Cell& cell, char out[SONG_CELL_TEXT_BYTES]);
