#pragma once
// Test-only: pattern cells in the engine's own words, for tests that fill patterns field by field
// (the XM builder writes the file's bytes instead).

#include <cstdint>

#include "song/cell.h"

struct VolumeOf {
    VolumeCommand command;
    uint8_t value;
};
struct EffectOf {
    Effect effect;
    uint8_t value;
};

// A cell: note (NOTE_NONE, a note, NOTE_KEY_OFF, NOTE_CUT), instrument, volume command, effect.
inline Cell cell(uint16_t note, uint8_t instrument = 0, VolumeOf volume = {}, EffectOf effect = {})
{
    return Cell{note, instrument, volume.command, volume.value, effect.effect, effect.value};
}
inline Cell cell(uint16_t note, uint8_t instrument, EffectOf effect) { return cell(note, instrument, VolumeOf{}, effect); }
// A cell with an effect and nothing else.
inline Cell fx(Effect effect, uint8_t value) { return cell(NOTE_NONE, 0, VolumeOf{}, EffectOf{effect, value}); }
// A cell with a volume command and nothing else.
inline Cell vol(VolumeCommand command, uint8_t value) { return cell(NOTE_NONE, 0, VolumeOf{command, value}); }

// Field by field (the record has a padding byte).
inline bool operator==(const Cell& a, const Cell& b)
{
    return a.note == b.note && a.instrument == b.instrument && a.volumeCommand == b.volumeCommand &&
           a.volumeValue == b.volumeValue && a.effect == b.effect && a.effectValue == b.effectValue;
}
