#pragma once
// The five stream callbacks over one fuzz input, shared by the fuzz targets.
#include <cstddef>
#include <cstdint>

// Installs the callbacks over `data` (not copied: it must outlive the load).
void installFuzzStream(const uint8_t* data, size_t size);
