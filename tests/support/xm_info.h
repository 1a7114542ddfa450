#pragma once
#include <cstddef>
#include <cstdint>

// The facts of a loaded XM module that a listener is shown, as the file states them (counts before
// any bound the loader sets), with the names.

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
    uint16_t flags;        // XM_FLAG_LINEAR_PERIODS: the linear pitch scale
    uint16_t speed;
    uint16_t bpm;
    int32_t namedInstruments;   // instrument names read (the file may end before all of them)
    char instrumentNames[XM_INFO_MAX_INSTRUMENTS][XM_INFO_NAME_BYTES + 1];
};

#include "song/song.h"

// Fills `info` from a loaded song; false for null arguments. Names are as the file gives them, with
// trailing blanks and everything from the first 0 byte cut off.
bool xmReadInfo(const Song* song, XmInfo* info);
