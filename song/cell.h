#pragma once
#include <cstdint>

// One cell of a pattern in the engine's own words, whatever format it came from: a note, an
// instrument, a volume command and an effect, each named by what it does. A format's loader
// decodes its cells into this (song/xm/xm_cells.h for XM); the player reads nothing else.

// Notes count semitones from 1 (C-0); keyboards reach NOTE_HIGHEST. A damaged file's higher
// numbers are kept as given: no keymap has them, so they play the stand-in sample, but a tone
// portamento still aims at them. Key-off and cut lie past every note.
constexpr uint16_t NOTE_NONE = 0;
constexpr uint16_t NOTE_HIGHEST = 120;
constexpr uint16_t NOTE_KEY_OFF = 0x100;   // the note is released: envelopes leave their sustain
constexpr uint16_t NOTE_CUT = 0x101;       // the note falls silent at once

// The volume column. Values are the command's own: a volume 0..64, a pan 0..255, a step per tick.
enum VolumeCommand : uint8_t {
    VOLUME_NONE = 0,
    VOLUME_SET,                 // the volume becomes the value
    VOLUME_INERT,               // changes nothing, yet counts where a rule asks for a volume command
    VOLUME_SLIDE_DOWN,          // by the value on each tick after the first
    VOLUME_SLIDE_UP,
    VOLUME_FINE_SLIDE_DOWN,     // by the value once, on the row's first tick
    VOLUME_FINE_SLIDE_UP,
    VOLUME_VIBRATO_SPEED,       // sets the vibrato's speed
    VOLUME_VIBRATO,             // sets the vibrato's depth and runs the vibrato
    VOLUME_SET_PAN,             // the pan becomes the value
    VOLUME_PAN_SLIDE_LEFT,      // by the value on each tick after the first
    VOLUME_PAN_SLIDE_RIGHT,
    VOLUME_TONE_PORTA,          // a tone portamento at the value's speed (0: the last speed)
};

// The effect column. Values of two halves (x, y) hold x in the high nibble. A value of 0 means
// "the last value" wherever an effect keeps a memory.
enum Effect : uint8_t {
    EFFECT_NONE = 0,
    // Pitch.
    EFFECT_ARPEGGIO,                // the note, then x, then y semitones above it, tick by tick
    EFFECT_PORTA_UP,                // the pitch rises by the value on each tick after the first
    EFFECT_PORTA_DOWN,
    EFFECT_FINE_PORTA_UP,           // by the value once, on the row's first tick
    EFFECT_FINE_PORTA_DOWN,
    EFFECT_EXTRA_FINE_PORTA_UP,     // by a quarter of a fine step, once
    EFFECT_EXTRA_FINE_PORTA_DOWN,
    EFFECT_TONE_PORTA,              // slides towards the cell's note at the value's speed
    EFFECT_TONE_PORTA_VOLUME_SLIDE, // the last tone portamento, and a volume slide by the value
    EFFECT_GLISSANDO,               // tone portamento by semitones; the FT2 set plays it
    EFFECT_SET_FINETUNE,            // the playing sample's finetune becomes the value, for later notes
    // Waves.
    EFFECT_VIBRATO,                 // speed x, depth y
    EFFECT_VIBRATO_VOLUME_SLIDE,    // the last vibrato, and a volume slide by the value
    EFFECT_VIBRATO_WAVEFORM,        // the vibrato's waveform (0..3, 4 and up: it does not restart)
    EFFECT_TREMOLO,                 // speed x, depth y
    EFFECT_TREMOLO_WAVEFORM,
    // Volume and pan.
    EFFECT_SET_VOLUME,              // the volume becomes the value (deliberately no limit)
    EFFECT_VOLUME_SLIDE,            // up by x or else down by y, on each tick after the first
    EFFECT_FINE_VOLUME_UP,          // by the value once, on the row's first tick
    EFFECT_FINE_VOLUME_DOWN,
    EFFECT_SET_GLOBAL_VOLUME,       // the song's volume becomes the value (at most 64)
    EFFECT_GLOBAL_VOLUME_SLIDE,     // as the volume slide, on the song's volume
    EFFECT_SET_PAN,                 // the pan becomes the value (0..255)
    EFFECT_PAN_SLIDE,               // right by x or else left by y, on each tick after the first
    EFFECT_ENVELOPE_POSITION,       // the envelopes go to the value's tick
    // Triggers.
    EFFECT_SAMPLE_OFFSET,           // the note starts the value times 256 frames in
    EFFECT_RETRIGGER,               // the note strikes again every value ticks
    EFFECT_MULTI_RETRIG,            // every y ticks, the volume changed by x's rule
    EFFECT_TREMOR,                  // x + 1 ticks sound, y + 1 ticks silent, in turn
    EFFECT_NOTE_CUT,                // the volume falls to 0 on the value's tick
    EFFECT_NOTE_DELAY,              // the cell plays on the value's tick
    EFFECT_KEY_OFF,                 // the note is released (by the FT2 set on the value's tick)
    // The song's flow.
    EFFECT_POSITION_JUMP,           // the song goes on at order value, row 0
    EFFECT_PATTERN_BREAK,           // the song goes on at the next order, row value
    EFFECT_PATTERN_LOOP,            // 0 marks the loop's start; n plays the loop n times more
    EFFECT_PATTERN_DELAY,           // the row lasts the value's rows more
    EFFECT_SET_SPEED,               // ticks per row
    EFFECT_SET_TEMPO,               // beats per minute
};

struct Cell {
    uint16_t note;                  // NOTE_NONE, a note, NOTE_KEY_OFF or NOTE_CUT
    uint8_t instrument;             // 0 none, 1.. the song's instruments
    VolumeCommand volumeCommand;
    uint8_t volumeValue;
    Effect effect;
    uint8_t effectValue;
};
