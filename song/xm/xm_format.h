#pragma once
#include <cstdint>

// The XM format's numbers, named once: the loader, the cell decoder, the test builder and the
// tests speak of effects, volume-column commands and header fields through these names. Nothing
// outside the XM reader uses them: the player plays the engine's own cells (song/cell.h).

// Effects, numbered as the format numbers them: 0..F, then the letters go on from G = 16.
enum XmEffect : uint8_t {
    FX_ARPEGGIO = 0x00,           // 0xy
    FX_PORTA_UP = 0x01,           // 1xx
    FX_PORTA_DOWN = 0x02,         // 2xx
    FX_TONE_PORTA = 0x03,         // 3xx
    FX_VIBRATO = 0x04,            // 4xy
    FX_TONE_PORTA_VOLSLIDE = 0x05,// 5xy
    FX_VIBRATO_VOLSLIDE = 0x06,   // 6xy
    FX_TREMOLO = 0x07,            // 7xy
    FX_SET_PAN = 0x08,            // 8xx
    FX_SAMPLE_OFFSET = 0x09,      // 9xx
    FX_VOLUME_SLIDE = 0x0A,       // Axy
    FX_POSITION_JUMP = 0x0B,      // Bxx
    FX_SET_VOLUME = 0x0C,         // Cxx
    FX_PATTERN_BREAK = 0x0D,      // Dxy, decimal row
    FX_EXTENDED = 0x0E,           // Exy: the sub-effect is x
    FX_SPEED_TEMPO = 0x0F,        // Fxx: speed below 32, tempo from 32
    FX_GLOBAL_VOLUME = 16,        // Gxx
    FX_GLOBAL_VOLUME_SLIDE = 17,  // Hxy
    FX_KEY_OFF = 20,              // Kxx
    FX_ENVELOPE_POSITION = 21,    // Lxx
    FX_PAN_SLIDE = 25,            // Pxy
    FX_MULTI_RETRIG = 27,         // Rxy
    FX_TREMOR = 29,               // Txy
    FX_EXTRA_FINE_PORTA = 33,     // X1y up, X2y down
};

// Sub-effects of Exy (the high nibble of the parameter).
enum XmExtendedEffect : uint8_t {
    EFX_FINE_PORTA_UP = 0x1,
    EFX_FINE_PORTA_DOWN = 0x2,
    EFX_GLISSANDO = 0x3,
    EFX_VIBRATO_WAVEFORM = 0x4,
    EFX_SET_FINETUNE = 0x5,
    EFX_PATTERN_LOOP = 0x6,
    EFX_TREMOLO_WAVEFORM = 0x7,
    EFX_SET_PAN = 0x8,
    EFX_RETRIG_NOTE = 0x9,
    EFX_FINE_VOLUME_UP = 0xA,
    EFX_FINE_VOLUME_DOWN = 0xB,
    EFX_NOTE_CUT = 0xC,
    EFX_NOTE_DELAY = 0xD,
    EFX_PATTERN_DELAY = 0xE,
};

// Sub-commands of Xxy (the high nibble of the parameter).
enum : uint8_t { XFX_EXTRA_FINE_UP = 1, XFX_EXTRA_FINE_DOWN = 2 };

// Volume-column commands: the high nibble of the byte, from 0x6 on; the bytes 0x10..0x50 set the
// volume 0..64, and 0x51..0x5F do nothing.
enum XmVolumeCommand : uint8_t {
    VOL_SLIDE_DOWN = 0x6,         // -x
    VOL_SLIDE_UP = 0x7,           // +x
    VOL_FINE_DOWN = 0x8,          // Dx
    VOL_FINE_UP = 0x9,            // Ux
    VOL_VIBRATO_SPEED = 0xA,      // Sx
    VOL_VIBRATO = 0xB,            // Vx
    VOL_SET_PAN = 0xC,            // Px
    VOL_PAN_LEFT = 0xD,           // Lx
    VOL_PAN_RIGHT = 0xE,          // Rx
    VOL_TONE_PORTA = 0xF,         // Mx
};
constexpr uint8_t VOL_SET_BASE = 0x10;   // the byte of volume 0
constexpr uint8_t VOL_SET_MAX = 0x50;    // the byte of volume 64

// Notes in a pattern cell as the file stores them.
constexpr uint8_t XM_NOTE_KEY_OFF = 97;
constexpr uint8_t XM_CELL_PACKED = 0x80;  // a packed cell's first byte: which of the five fields follow

// The module header: fixed fields before the header-size word, and the fields after it.
constexpr int32_t XM_SIGNATURE_SIZE = 17;        // "Extended Module: "
constexpr int32_t XM_HEADER_SIZE_OFFSET = 60;    // the header size counts from here
constexpr int32_t XM_HEADER_FIELDS_SIZE = 276;   // what trackers write: size word to the end of the order table
constexpr int32_t XM_PATTERN_HEADER_SIZE = 9;
constexpr int32_t XM_INSTRUMENT_HEADER_SMALL = 29;   // an instrument without samples
constexpr int32_t XM_INSTRUMENT_HEADER_FULL = 263;   // with its sample map, envelopes and vibrato
constexpr int32_t XM_SAMPLE_HEADER_SIZE = 40;
constexpr int32_t XM_INSTRUMENT_NAME_AND_TYPE = 23;  // skipped after an instrument's header size
constexpr int32_t XM_SAMPLE_RESERVED_AND_NAME = 23;  // skipped at the end of a sample header
