/*
 * Renders one pattern cell as XM's tracker shows it. The cell is first re-encoded into raw XM
 * fields with encodeXmCell. A dotted template is then overwritten field by field: the note at
 * offset 0, the instrument at 4, the volume column at 7 and the effect at 10.
 */
#include "song/xm/xm_cell_text.h"

#include <cstdint>

#include "song/xm/xm_cells.h"
#include "song/xm/xm_format.h"

namespace {

const char HEX[] = "0123456789ABCDEF";
const char* const NOTE_NAMES[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
constexpr uint8_t XM_HIGHEST_NOTE = 96;   // B-7
const char XM_VOLUME_SIGNS[] = "-+DUSVPLRM";   // from VOL_SLIDE_DOWN on

void putHex2(char* at, uint8_t value)
{
    at[0] = HEX[value >> 4];
    at[1] = HEX[value & 0x0F];
}

void putNote(char* at, uint8_t note)
{
    if (note == 0) {
        at[0] = at[1] = at[2] = '.';
    } else if (note == XM_NOTE_KEY_OFF) {
        at[0] = at[1] = at[2] = '=';
    } else if (note > XM_HIGHEST_NOTE) {
        at[0] = at[1] = at[2] = '?';   // only damaged files hold these
    } else {
        at[0] = NOTE_NAMES[(note - 1) % 12][0];
        at[1] = NOTE_NAMES[(note - 1) % 12][1];
        // Notes count from 1 at C-0: note 49 gives index 48 % 12 = 0, "C-", and octave 48 / 12 =
        // 4, so "C-4".
        at[2] = char('0' + (note - 1) / 12);
    }
}

void putVolume(char* at, uint8_t volume)
{
    // Bytes in neither range, such as the no-command values, keep the template's dots.
    if (volume >= VOL_SET_BASE && volume <= VOL_SET_MAX) {
        putHex2(at, uint8_t(volume - VOL_SET_BASE));
    } else if ((volume >> 4) >= VOL_SLIDE_DOWN) {
        at[0] = XM_VOLUME_SIGNS[(volume >> 4) - VOL_SLIDE_DOWN];
        at[1] = HEX[volume & 0x0F];
    }
}

// Effects 0..F are digits; from G on the letters go on.
char effectLetter(uint8_t effect) { return effect < 16 ? HEX[effect] : char('G' + (effect - 16)); }

}  // namespace

void xmCellText(const Cell& cell, char out[XM_CELL_TEXT_BYTES])
{
    const XmCell raw = encodeXmCell(cell);
    // Fourteen bytes including the terminating 0, so copying the whole template also terminates
    // out.
    const char empty[XM_CELL_TEXT_BYTES] = "... .. .. ...";
    for (size_t i = 0; i < XM_CELL_TEXT_BYTES; i++)
        out[i] = empty[i];
    putNote(out, raw.note);
    if (raw.instrument != 0)
        putHex2(out + 4, raw.instrument);
    putVolume(out + 7, raw.volume);
    if (raw.effect != 0 || raw.param != 0) {
        out[10] = effectLetter(raw.effect);
        putHex2(out + 11, raw.param);
    }
}
