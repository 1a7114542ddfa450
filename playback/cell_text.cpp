// A pattern cell as the module's tracker shows it. XM is the one format read today: its tracker
// writes "C-4 01 40 4F3", a note, an instrument, the volume column and an effect with its
// parameter, dots where a field is empty.
#include "quillmere/quillmere.h"

namespace {

const char HEX[] = "0123456789ABCDEF";
const char* const NOTE_NAMES[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
constexpr int32_t XM_HIGHEST_NOTE = 96;   // B-7

// How XM writes each effect: its digit or letter, and for the E and X families the sub-command
// that goes before the value's nibble (-1: the value is the whole parameter).
struct XmEffectText {
    char letter;
    int8_t sub;
};
const XmEffectText XM_EFFECTS[] = {
    {'.', -1},                                      // NONE
    {'0', -1}, {'1', -1}, {'2', -1}, {'3', -1},     // ARPEGGIO .. TONE_PORTAMENTO
    {'4', -1}, {'5', -1}, {'6', -1}, {'7', -1},     // VIBRATO .. TREMOLO
    {'8', -1}, {'9', -1}, {'A', -1}, {'B', -1},     // SET_PANNING .. POSITION_JUMP
    {'C', -1}, {'D', -1},                           // SET_VOLUME, PATTERN_BREAK
    {'E', 0x0}, {'E', 0x1}, {'E', 0x2}, {'E', 0x3}, // SET_FILTER .. GLISSANDO
    {'E', 0x4}, {'E', 0x5}, {'E', 0x6}, {'E', 0x7}, // VIBRATO_WAVEFORM .. TREMOLO_WAVEFORM
    {'E', 0x8}, {'E', 0x9}, {'E', 0xA}, {'E', 0xB}, // SET_PANNING_COARSE .. FINE_VOLUME_DOWN
    {'E', 0xC}, {'E', 0xD}, {'E', 0xE}, {'E', 0xF}, // NOTE_CUT .. INVERT_LOOP
    {'F', -1}, {'F', -1},                           // SET_SPEED, SET_TEMPO
    {'G', -1}, {'H', -1}, {'K', -1}, {'L', -1},     // SET_GLOBAL_VOLUME .. SET_ENVELOPE_POSITION
    {'P', -1}, {'R', -1}, {'T', -1},                // PANNING_SLIDE, MULTI_RETRIGGER, TREMOR
    {'X', 0x1}, {'X', 0x2},                         // EXTRA_FINE_PORTAMENTO_UP, _DOWN
    {'?', -1},                                      // UNKNOWN
};
static_assert(sizeof XM_EFFECTS / sizeof XM_EFFECTS[0] == QUILLMERE_EFFECT_UNKNOWN + 1,
              "one XM text for every effect");

// The volume column's sign for each command from SLIDE_DOWN on.
const char XM_VOLUME_SIGNS[] = "-+DUSVPLRM";

void putHex2(char* at, uint8_t value)
{
    at[0] = HEX[value >> 4];
    at[1] = HEX[value & 0x0F];
}

void xmNote(char* at, uint8_t note)
{
    if (note == QUILLMERE_NOTE_NONE) {
        at[0] = at[1] = at[2] = '.';
    } else if (note == QUILLMERE_NOTE_KEY_OFF) {
        at[0] = at[1] = at[2] = '=';
    } else if (note == QUILLMERE_NOTE_CUT) {
        at[0] = at[1] = at[2] = '^';
    } else if (note > XM_HIGHEST_NOTE) {
        at[0] = at[1] = at[2] = '?';
    } else {
        at[0] = NOTE_NAMES[(note - 1) % 12][0];
        at[1] = NOTE_NAMES[(note - 1) % 12][1];
        at[2] = char('0' + (note - 1) / 12);
    }
}

void xmVolume(char* at, uint8_t command, uint8_t value)
{
    if (command == QUILLMERE_VOLUME_SET) {
        putHex2(at, value);
    } else if (command >= QUILLMERE_VOLUME_SLIDE_DOWN && command <= QUILLMERE_VOLUME_TONE_PORTAMENTO) {
        at[0] = XM_VOLUME_SIGNS[command - QUILLMERE_VOLUME_SLIDE_DOWN];
        at[1] = HEX[value & 0x0F];
    } else {
        at[0] = at[1] = '.';
    }
}

void xmEffect(char* at, uint8_t effect, uint8_t value)
{
    const XmEffectText& text = XM_EFFECTS[effect <= QUILLMERE_EFFECT_UNKNOWN ? int(effect) : int(QUILLMERE_EFFECT_UNKNOWN)];
    if (effect == QUILLMERE_EFFECT_NONE) {
        at[0] = at[1] = at[2] = '.';
        return;
    }
    at[0] = text.letter;
    putHex2(at + 1, text.sub < 0 ? value : uint8_t(text.sub << 4 | (value & 0x0F)));
}

}  // namespace

size_t quillmere_cell_text(const quillmere_module* module, const quillmere_cell* cell, char* out, size_t room)
{
    if (out == nullptr || room == 0)
        return 0;
    out[0] = 0;
    if (module == nullptr || cell == nullptr)
        return 0;
    char text[] = "... .. .. ...";
    xmNote(text, cell->note);
    if (cell->instrument != 0)
        putHex2(text + 4, cell->instrument);
    xmVolume(text + 7, cell->volume_command, cell->volume_value);
    xmEffect(text + 10, cell->effect, cell->effect_value);
    size_t length = sizeof text - 1 < room - 1 ? sizeof text - 1 : room - 1;
    for (size_t i = 0; i < length; i++)
        out[i] = text[i];
    out[length] = 0;
    return length;
}
