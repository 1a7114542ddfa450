#pragma once
#include <cstddef>
#include <cstdint>

// The check the rendering fuzzers share: loads `size` bytes as an XM module and, when that succeeds,
// scans its duration (which must end within its bounds) and renders `blocks` blocks through the
// playback block path twice, each from a fresh load: on the scalar mixing path and on one of the
// wider paths this processor has (`choice` picks which, so that all of them get their share). The
// two renders must give the same frames to the bit: the paths are one arithmetic in different
// widths. Any failure traps. False when the bytes do not load.
bool renderOnTwoPaths(const uint8_t* data, size_t size, uint32_t choice, int32_t blocks);
