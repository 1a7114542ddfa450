#pragma once
#include <cstdint>

#include "quillmere/carried.h"

// The carried song's file, as the library carries it, for tests and benchmarks that load it.
constexpr int32_t MODULE_IMAGE_SIZE = 97400;
inline const unsigned char* const moduleImage = static_cast<const unsigned char*>(quillmere_carried_song(nullptr));
