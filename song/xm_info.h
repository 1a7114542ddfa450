#pragma once
#include <cstddef>
#include <cstdint>

// The facts of an XM file that a listener is shown and the song records do not keep: the names.
// Read straight from the file's bytes, independently of the loader, and never past them.

constexpr int XM_INFO_MAX_INSTRUMENTS = 128;
constexpr int XM_INFO_NAME_BYTES = 22;   // the longest name field (instruments); text ends with a 0

struct XmInfo {
    char moduleName[21];
    char trackerName[21];
    uint16_t version;
    uint16_t songLength;
    uint16_t restartPosition;
    uint16_t channels;
    uint16_t patterns;
    uint16_t instruments;
    uint16_t flags;        // bit 0: linear pitch scale
    uint16_t speed;
    uint16_t bpm;
    int32_t namedInstruments;   // instrument names read (the file may end before all of them)
    char instrumentNames[XM_INFO_MAX_INSTRUMENTS][XM_INFO_NAME_BYTES + 1];
};

// False when the bytes do not start with an XM header. Names are copied as they are, with
// trailing blanks and everything from the first 0 byte cut off.
bool xmReadInfo(const uint8_t* bytes, size_t size, XmInfo* info);
