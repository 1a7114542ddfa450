#pragma once
#include <cstdint>

// The carried song, embedded at build time from assets/quillmere.xm.
constexpr int32_t MODULE_IMAGE_SIZE = 97400;
extern const unsigned char moduleImage[MODULE_IMAGE_SIZE];
