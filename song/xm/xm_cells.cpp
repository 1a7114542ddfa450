/*
 * Translates pattern cells between XM's raw fields (note, instrument, volume byte, effect number,
 * parameter) and the format-neutral Cell. decodeXmCell maps each field on its own: the volume byte
 * and the effect pair each become a command with a value, and the Exy and Xxy families become
 * effects of their own. encodeXmCell walks the same tables backwards, and xm_cell_text uses it to
 * display cells. The round trip is not exact: both key-off bytes decode alike, a note cut encodes
 * as key-off, pan and tone-portamento values keep only their high nibble, and break rows past 63
 * become 0.
 */
#include "song/xm/xm_cells.h"

#include "song/xm/xm_format.h"

namespace {

// Decodes to key-off like XM_NOTE_KEY_OFF; encoding writes only XM_NOTE_KEY_OFF, so this byte does
// not survive a round trip.
constexpr uint8_t XM_NOTE_KEY_OFF_HIGH = 255;   // a byte some files write for key-off too
// Numbers above it decode to 0, no instrument.
constexpr uint8_t XM_LAST_INSTRUMENT = 128;
constexpr int32_t XM_BREAK_ROW_LAST = 63;        // a break to a higher row goes to row 0

uint16_t decodeNote(uint8_t note)
{
    if (note == XM_NOTE_KEY_OFF || note == XM_NOTE_KEY_OFF_HIGH)
        return NOTE_KEY_OFF;
    // Any other byte passes through unchanged, including 0 (empty) and numbers past the highest
    // note.
    return note;
}

void decodeVolume(uint8_t byte, Cell* cell)
{
    // The low nibble is the value for every command except set volume.
    const uint8_t x = byte & 15;
    if (byte < VOL_SET_BASE)
        return;   // 0x01..0x0F are no command at all
    // Set-volume bytes are offsets from VOL_SET_BASE: VOL_SET_BASE + 32 decodes to volume 32.
    if (byte <= VOL_SET_MAX) {
        cell->volumeCommand = VOLUME_SET;
        cell->volumeValue = static_cast<uint8_t>(byte - VOL_SET_BASE);
        return;
    }
    // Past the set range, the high nibble selects the command.
    switch (byte >> 4) {
    case VOL_SLIDE_DOWN: cell->volumeCommand = VOLUME_SLIDE_DOWN; break;
    case VOL_SLIDE_UP: cell->volumeCommand = VOLUME_SLIDE_UP; break;
    case VOL_FINE_DOWN: cell->volumeCommand = VOLUME_FINE_SLIDE_DOWN; break;
    case VOL_FINE_UP: cell->volumeCommand = VOLUME_FINE_SLIDE_UP; break;
    case VOL_VIBRATO_SPEED: cell->volumeCommand = VOLUME_VIBRATO_SPEED; break;
    case VOL_VIBRATO: cell->volumeCommand = VOLUME_VIBRATO; break;
    // The pan nibble is scaled onto 0..255: 8 gives 128 and 15 gives 240, the highest it can
    // reach.
    case VOL_SET_PAN: cell->volumeCommand = VOLUME_SET_PAN; cell->volumeValue = static_cast<uint8_t>(x * 16); return;
    case VOL_PAN_LEFT: cell->volumeCommand = VOLUME_PAN_SLIDE_LEFT; break;
    case VOL_PAN_RIGHT: cell->volumeCommand = VOLUME_PAN_SLIDE_RIGHT; break;
    // The speed nibble is scaled by 16: 3 gives a tone-portamento speed of 48.
    case VOL_TONE_PORTA: cell->volumeCommand = VOLUME_TONE_PORTA; cell->volumeValue = static_cast<uint8_t>(x * 16); return;
    default:
        // 0x51..0x5F set no volume, but FT2's rules for Rxy and tremor count them as volume commands.
        cell->volumeCommand = VOLUME_INERT;
        return;
    }
    cell->volumeValue = x;
}

void decodeExtended(uint8_t param, Cell* cell)
{
    const uint8_t x = param & 15;
    Effect effect = EFFECT_NONE;
    // The parameter's high nibble selects the sub-effect; the low nibble becomes its value.
    switch (param >> 4) {
    case EFX_FINE_PORTA_UP: effect = EFFECT_FINE_PORTA_UP; break;
    case EFX_FINE_PORTA_DOWN: effect = EFFECT_FINE_PORTA_DOWN; break;
    case EFX_GLISSANDO: effect = EFFECT_GLISSANDO; break;
    case EFX_VIBRATO_WAVEFORM: effect = EFFECT_VIBRATO_WAVEFORM; break;
    // The nibble itself is the finetune, as the player has always read it (not signed steps of 16).
    case EFX_SET_FINETUNE: effect = EFFECT_SET_FINETUNE; break;
    case EFX_PATTERN_LOOP: effect = EFFECT_PATTERN_LOOP; break;
    case EFX_TREMOLO_WAVEFORM: effect = EFFECT_TREMOLO_WAVEFORM; break;
    case EFX_SET_PAN:
        cell->effect = EFFECT_SET_PAN;
        // Scaled by 16 like the volume column's pan, so nibble 4 gives pan 64.
        cell->effectValue = static_cast<uint8_t>(x * 16);
        return;
    case EFX_RETRIG_NOTE: effect = EFFECT_RETRIGGER; break;
    case EFX_FINE_VOLUME_UP: effect = EFFECT_FINE_VOLUME_UP; break;
    case EFX_FINE_VOLUME_DOWN: effect = EFFECT_FINE_VOLUME_DOWN; break;
    case EFX_NOTE_CUT: effect = EFFECT_NOTE_CUT; break;
    case EFX_NOTE_DELAY: effect = EFFECT_NOTE_DELAY; break;
    case EFX_PATTERN_DELAY: effect = EFFECT_PATTERN_DELAY; break;
    default: return;   // E0x and EFx: nothing
    }
    cell->effect = effect;
    cell->effectValue = x;
}

void decodeEffect(uint8_t number, uint8_t param, Cell* cell)
{
    Effect effect = EFFECT_NONE;
    switch (number) {
    case FX_ARPEGGIO:
        if (param == 0)
            return;   // 000 is the empty effect column
        effect = EFFECT_ARPEGGIO;
        break;
    case FX_PORTA_UP: effect = EFFECT_PORTA_UP; break;
    case FX_PORTA_DOWN: effect = EFFECT_PORTA_DOWN; break;
    case FX_TONE_PORTA: effect = EFFECT_TONE_PORTA; break;
    case FX_VIBRATO: effect = EFFECT_VIBRATO; break;
    case FX_TONE_PORTA_VOLSLIDE: effect = EFFECT_TONE_PORTA_VOLUME_SLIDE; break;
    case FX_VIBRATO_VOLSLIDE: effect = EFFECT_VIBRATO_VOLUME_SLIDE; break;
    case FX_TREMOLO: effect = EFFECT_TREMOLO; break;
    case FX_SET_PAN: effect = EFFECT_SET_PAN; break;
    case FX_SAMPLE_OFFSET: effect = EFFECT_SAMPLE_OFFSET; break;
    case FX_VOLUME_SLIDE: effect = EFFECT_VOLUME_SLIDE; break;
    case FX_POSITION_JUMP: effect = EFFECT_POSITION_JUMP; break;
    case FX_SET_VOLUME: effect = EFFECT_SET_VOLUME; break;
    case FX_PATTERN_BREAK: {
        // The row is written in decimal digits.
        const int32_t row = (param >> 4) * 10 + (param & 15);
        cell->effect = EFFECT_PATTERN_BREAK;
        cell->effectValue = static_cast<uint8_t>(row > XM_BREAK_ROW_LAST ? 0 : row);
        return;
    }
    case FX_EXTENDED:
        decodeExtended(param, cell);
        return;
    // One letter serves both: a parameter below 32 sets the speed and any other the tempo, so 0x06
    // is speed 6 and 0x7D is tempo 125.
    case FX_SPEED_TEMPO: effect = param < 32 ? EFFECT_SET_SPEED : EFFECT_SET_TEMPO; break;
    case FX_GLOBAL_VOLUME: effect = EFFECT_SET_GLOBAL_VOLUME; break;
    case FX_GLOBAL_VOLUME_SLIDE: effect = EFFECT_GLOBAL_VOLUME_SLIDE; break;
    case FX_KEY_OFF: effect = EFFECT_KEY_OFF; break;
    case FX_ENVELOPE_POSITION: effect = EFFECT_ENVELOPE_POSITION; break;
    case FX_PAN_SLIDE: effect = EFFECT_PAN_SLIDE; break;
    case FX_MULTI_RETRIG: effect = EFFECT_MULTI_RETRIG; break;
    case FX_TREMOR: effect = EFFECT_TREMOR; break;
    case FX_EXTRA_FINE_PORTA:
        // Only two sub-effects exist here; the low nibble is the step.
        if ((param >> 4) == XFX_EXTRA_FINE_UP)
            cell->effect = EFFECT_EXTRA_FINE_PORTA_UP;
        else if ((param >> 4) == XFX_EXTRA_FINE_DOWN)
            cell->effect = EFFECT_EXTRA_FINE_PORTA_DOWN;
        else
            return;   // X0y, X3y..XFy: nothing
        cell->effectValue = param & 15;
        return;
    default:
        return;   // the letters the player gives no meaning
    }
    cell->effect = effect;
    // Effects reaching this point keep the whole parameter byte as their value.
    cell->effectValue = param;
}

}  // namespace

Cell decodeXmCell(const XmCell& raw)
{
    // Zero-filled, so fields that no decoding step writes stay at their zero values.
    Cell cell{};
    cell.note = decodeNote(raw.note);
    // Our choice: an instrument number past 128 names none.
    cell.instrument = raw.instrument <= XM_LAST_INSTRUMENT ? raw.instrument : 0;
    decodeVolume(raw.volume, &cell);
    decodeEffect(raw.effect, raw.param, &cell);
    return cell;
}

namespace {

// Only the low nibble is masked; callers pass a constant or a small quotient as the high one.
uint8_t nibbles(int32_t high, int32_t low) { return static_cast<uint8_t>((high << 4) | (low & 15)); }

uint8_t encodeVolume(const Cell& cell)
{
    const uint8_t v = cell.volumeValue;
    switch (cell.volumeCommand) {
    // Volumes above 64 are clamped, so 80 encodes as VOL_SET_BASE + 64.
    case VOLUME_SET: return static_cast<uint8_t>(VOL_SET_BASE + (v <= 64 ? v : 64));
    // The first byte past the set-volume range stands for the inert commands, which set nothing.
    case VOLUME_INERT: return VOL_SET_MAX + 1;
    case VOLUME_SLIDE_DOWN: return nibbles(VOL_SLIDE_DOWN, v);
    case VOLUME_SLIDE_UP: return nibbles(VOL_SLIDE_UP, v);
    case VOLUME_FINE_SLIDE_DOWN: return nibbles(VOL_FINE_DOWN, v);
    case VOLUME_FINE_SLIDE_UP: return nibbles(VOL_FINE_UP, v);
    case VOLUME_VIBRATO_SPEED: return nibbles(VOL_VIBRATO_SPEED, v);
    case VOLUME_VIBRATO: return nibbles(VOL_VIBRATO, v);
    // Only the pan's high nibble survives: 200 becomes nibble 12, which decodes to 192.
    case VOLUME_SET_PAN: return nibbles(VOL_SET_PAN, v >> 4);
    case VOLUME_PAN_SLIDE_LEFT: return nibbles(VOL_PAN_LEFT, v);
    case VOLUME_PAN_SLIDE_RIGHT: return nibbles(VOL_PAN_RIGHT, v);
    case VOLUME_TONE_PORTA: return nibbles(VOL_TONE_PORTA, v >> 4);
    // Commands with no XM byte write 0, which decodes to no command.
    default: return 0;
    }
}

// The extended effect (Exy) whose sub-effect is `sub`.
void extended(XmCell* raw, int32_t sub, uint8_t x)
{
    // Shared by every Exy sub-effect; x keeps only its low nibble.
    raw->effect = FX_EXTENDED;
    raw->param = nibbles(sub, x);
}

void encodeEffect(const Cell& cell, XmCell* raw)
{
    const uint8_t v = cell.effectValue;
    uint8_t number = 0;
    switch (cell.effect) {
    case EFFECT_ARPEGGIO: number = FX_ARPEGGIO; break;
    case EFFECT_PORTA_UP: number = FX_PORTA_UP; break;
    case EFFECT_PORTA_DOWN: number = FX_PORTA_DOWN; break;
    case EFFECT_FINE_PORTA_UP: extended(raw, EFX_FINE_PORTA_UP, v); return;
    case EFFECT_FINE_PORTA_DOWN: extended(raw, EFX_FINE_PORTA_DOWN, v); return;
    case EFFECT_EXTRA_FINE_PORTA_UP: raw->effect = FX_EXTRA_FINE_PORTA; raw->param = nibbles(XFX_EXTRA_FINE_UP, v); return;
    case EFFECT_EXTRA_FINE_PORTA_DOWN: raw->effect = FX_EXTRA_FINE_PORTA; raw->param = nibbles(XFX_EXTRA_FINE_DOWN, v); return;
    case EFFECT_TONE_PORTA: number = FX_TONE_PORTA; break;
    case EFFECT_TONE_PORTA_VOLUME_SLIDE: number = FX_TONE_PORTA_VOLSLIDE; break;
    case EFFECT_GLISSANDO: extended(raw, EFX_GLISSANDO, v); return;
    case EFFECT_SET_FINETUNE: extended(raw, EFX_SET_FINETUNE, v); return;
    case EFFECT_VIBRATO: number = FX_VIBRATO; break;
    case EFFECT_VIBRATO_VOLUME_SLIDE: number = FX_VIBRATO_VOLSLIDE; break;
    case EFFECT_VIBRATO_WAVEFORM: extended(raw, EFX_VIBRATO_WAVEFORM, v); return;
    case EFFECT_TREMOLO: number = FX_TREMOLO; break;
    case EFFECT_TREMOLO_WAVEFORM: extended(raw, EFX_TREMOLO_WAVEFORM, v); return;
    case EFFECT_SET_VOLUME: number = FX_SET_VOLUME; break;
    case EFFECT_VOLUME_SLIDE: number = FX_VOLUME_SLIDE; break;
    case EFFECT_FINE_VOLUME_UP: extended(raw, EFX_FINE_VOLUME_UP, v); return;
    case EFFECT_FINE_VOLUME_DOWN: extended(raw, EFX_FINE_VOLUME_DOWN, v); return;
    case EFFECT_SET_GLOBAL_VOLUME: number = FX_GLOBAL_VOLUME; break;
    case EFFECT_GLOBAL_VOLUME_SLIDE: number = FX_GLOBAL_VOLUME_SLIDE; break;
    case EFFECT_SET_PAN: number = FX_SET_PAN; break;
    case EFFECT_PAN_SLIDE: number = FX_PAN_SLIDE; break;
    case EFFECT_ENVELOPE_POSITION: number = FX_ENVELOPE_POSITION; break;
    case EFFECT_SAMPLE_OFFSET: number = FX_SAMPLE_OFFSET; break;
    case EFFECT_RETRIGGER: extended(raw, EFX_RETRIG_NOTE, v); return;
    case EFFECT_MULTI_RETRIG: number = FX_MULTI_RETRIG; break;
    case EFFECT_TREMOR: number = FX_TREMOR; break;
    case EFFECT_NOTE_CUT: extended(raw, EFX_NOTE_CUT, v); return;
    case EFFECT_NOTE_DELAY: extended(raw, EFX_NOTE_DELAY, v); return;
    case EFFECT_KEY_OFF: number = FX_KEY_OFF; break;
    case EFFECT_POSITION_JUMP: number = FX_POSITION_JUMP; break;
    case EFFECT_PATTERN_BREAK:
        raw->effect = FX_PATTERN_BREAK;
        // Written back as decimal digits: row 25 becomes 0x25, and rows past 63 become 0, as
        // decoding treats them.
        raw->param = v <= XM_BREAK_ROW_LAST ? nibbles(v / 10, v % 10) : 0;
        return;
    case EFFECT_PATTERN_LOOP: extended(raw, EFX_PATTERN_LOOP, v); return;
    case EFFECT_PATTERN_DELAY: extended(raw, EFX_PATTERN_DELAY, v); return;
    // Speed and tempo share one letter; decoding tells them apart by the parameter alone.
    case EFFECT_SET_SPEED: number = FX_SPEED_TEMPO; break;
    case EFFECT_SET_TEMPO: number = FX_SPEED_TEMPO; break;
    // Effects XM cannot show leave the zeroed effect and parameter, an empty column.
    default: return;
    }
    // Plain effects keep the whole value as the parameter.
    raw->effect = number;
    raw->param = v;
}

}  // namespace

XmCell encodeXmCell(const Cell& cell)
{
    XmCell raw{};
    // XM has no note cut: the key-off is the nearest it can show.
    if (cell.note == NOTE_KEY_OFF || cell.note == NOTE_CUT)
        raw.note = XM_NOTE_KEY_OFF;
    else if (cell.note <= 0xFF)
        raw.note = static_cast<uint8_t>(cell.note);
    raw.instrument = cell.instrument;
    raw.volume = encodeVolume(cell);
    // encodeEffect writes only effect and param, so the volume byte set above is left as it is.
    encodeEffect(cell, &raw);
    return raw;
}
