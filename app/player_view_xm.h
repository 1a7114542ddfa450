#pragma once
#include <cstddef>
#include <cstdint>

#include "song/xm/xm_info.h"

// The player's header fed from the 1.0 song's XM facts: the interface the module player calls
// until it loads through the public module (then this file goes).
struct ModuleFacts {
    XmInfo info;
    char fileName[64];      // shown as it is
    int64_t durationFrames;
    bool durationBounded;
    int32_t subsongs;
    bool ft2;
};
size_t viewHeader(const ModuleFacts& facts, int32_t rate, bool utf8, char* out, size_t room);
