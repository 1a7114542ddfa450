#pragma once
// Test-only: builds small XM modules in memory and loads them through stream callbacks of its own.
// Nothing in the program links this file.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "quillmere/quillmere.h"

#include "song/song.h"
#include "song/xm/xm_cells.h"
#include "song/xm/xm_format.h"

// One pattern cell as the file stores it (note 1..96, XM_NOTE_KEY_OFF; instrument 1..128).
inline XmCell xmCell(uint8_t note, uint8_t instrument = 0, uint8_t volume = 0, uint8_t effect = 0, uint8_t param = 0)
{
    return XmCell{note, instrument, volume, effect, param};
}

struct XmSample {
    std::vector<int16_t> frames;  // plain PCM; an 8-bit sample stores frames >> 8
    bool sixteenBit = false;
    uint8_t loop = 0;             // 0 none, 1 forward, 2 ping-pong, or any raw type bits
    uint32_t loopStart = 0;       // in frames
    uint32_t loopLength = 0;      // in frames
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t pan = 128;
    int8_t relativeNote = 0;
    std::string name;
};

struct XmEnvelope {
    // Up to 12 points are written; the point-count byte is points.size() even beyond 12.
    std::vector<std::pair<uint16_t, uint16_t>> points;  // (tick, value)
    uint8_t sustain = 0, loopStart = 0, loopEnd = 0, flags = 0;
};

struct XmInstrument {
    std::vector<XmSample> samples;
    std::array<uint8_t, 96> keymap{};
    XmEnvelope volume, pan;
    uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
    uint16_t fadeout = 0;         // the file's value
    uint32_t headerSize = 0;      // 0: XM_INSTRUMENT_HEADER_FULL with samples, XM_INSTRUMENT_HEADER_SMALL without
    std::string name;
};

struct XmPattern {
    int rows = 64;
    std::vector<XmCell> cells;    // rows x channels, row by row; empty: all zero. File values (XM_NOTE_KEY_OFF = key-off).
    bool packed = true;           // false: every cell as five plain bytes
    std::vector<uint8_t> raw;     // when not empty: written verbatim as the packed data
    // Sets one cell (applied over `cells` when the module is built).
    XmPattern& at(int row, int channel, XmCell c)
    {
        placed.push_back({row, channel, c});
        return *this;
    }
    struct Placed {
        int row, channel;
        XmCell cell;
    };
    std::vector<Placed> placed;
};

struct XmModule {
    std::string name;
    int channels = 4;
    uint16_t flags = 1;           // bit 0: linear frequency table
    uint16_t speed = 6, bpm = 125;
    uint16_t restart = 0;
    std::vector<uint8_t> orders;  // written to the order table; song length = orders.size()
    int songLength = -1;          // -1: orders.size(); otherwise written as given
    std::vector<XmPattern> patterns;
    std::vector<XmInstrument> instruments;
};

// Well-formed XM bytes (header size 276, pattern headers of 9 bytes, sample headers of 40 bytes,
// delta-coded sample data). An all-empty pattern without `raw` is written with no data (P = 0).
std::vector<uint8_t> buildXm(const XmModule& module);

// Installs five stream callbacks over a private copy of `bytes` (they stay installed) and calls
// songLoad(nullptr, cb). The caller frees the result with songFree.
Song* loadXmBytes(const std::vector<uint8_t>& bytes, SampleLoadCallback cb = nullptr);

// Sample makers.
std::vector<int16_t> squareWave(int frames, int period, int16_t amplitude);
std::vector<int16_t> rampWave(int frames, int16_t from, int16_t to);
std::vector<int16_t> triangleWave(int frames, int period, int16_t amplitude);
// A 16-bit sample of `frames` with the given loop (0 none, 1 forward, 2 ping-pong).
XmSample sample16(std::vector<int16_t> frames, uint8_t loop, uint32_t loopStart, uint32_t loopLength);

// Little-endian patching of built bytes, for tests that need a value the builder would not write.
void putLe16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value);
void putLe32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);

// Offset of the first pattern in a module from buildXm.
constexpr size_t XM_FIRST_PATTERN_OFFSET = XM_HEADER_SIZE_OFFSET + XM_HEADER_FIELDS_SIZE;
