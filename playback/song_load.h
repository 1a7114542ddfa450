#pragma once
#include <cstddef>
#include <cstdint>

#include "quillmere/quillmere.h"
#include "song/load_error.h"

// The public number (QUILLMERE_OK, QUILLMERE_ERROR_...) of why a load failed.
int32_t publicLoadError(SongLoadError error);
