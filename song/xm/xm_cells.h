#pragma once
#include <cstdint>

#include "song/cell.h"

// XM's pattern cells and the engine's: the five bytes a file stores, decoded into a Cell.

// A cell as an XM file stores it, fields in the file's order.
struct XmCell {
    uint8_t note;          // 0 none, 1..96 notes, 97 key-off (higher bytes only in damaged files)
    uint8_t instrument;    // 0 none, 1..128
    uint8_t volume;        // the volume column's byte
    uint8_t effect;        // 0..35: 0..F, then the letters from G
    uint8_t param;
};

// The cell in the engine's words. Every byte value decodes to what the player does with it.
Cell decodeXmCell(const XmCell& raw);

// The XM bytes that decode to `cell`, for views that show cells as XM trackers do. A cell that
// came from decodeXmCell comes back as it was read, except where two XM spellings do the same
// thing: E8x comes back as 8xx, a break past row 63 as D00, an effect the player ignores (E0x,
// EFx, and the letters without a meaning here) as none, and a volume byte that does nothing as
// 0x00 or 0x51.
XmCell encodeXmCell(const Cell& cell);
