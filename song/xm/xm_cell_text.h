#pragma once
#include <cstddef>

#include "song/cell.h"

// A cell as XM's tracker shows it: "C-4 01 40 4F3", a note, an instrument, the volume column and
// an effect with its parameter, dots where a field is empty.
constexpr size_t XM_CELL_TEXT_BYTES = 14;   // 13 characters and the terminating 0
void xmCellText(const Cell& cell, char out[XM_CELL_TEXT_BYTES]);
