#pragma once
#include <cstdint>

// Rounds `frames` stereo frames of mixed floats to the device's 16-bit samples: halves to even,
// clamped to the 16-bit range, NaN as silence. Nothing happens without frames or buffers.
void clipToOutput(int16_t* dst, const float* src, int32_t frames);
