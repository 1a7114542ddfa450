#pragma once
// The five stream callbacks over bytes in memory, for tests and fuzz targets (test-only).
#include <cstddef>
#include <cstdint>

// Installs the callbacks over `data` (not copied: it must outlive the load).
void installByteStream(const uint8_t* data, size_t size);
