#pragma once
#include <cstddef>
#include <cstdint>

#include "quillmere/quillmere.h"
#include "song/load_error.h"

// The public number (QUILLMERE_OK, QUILLMERE_ERROR_...) of why a load failed.
int32_t publicLoadError(SongLoadError error);

// songLoadMemory (which leaves the library's own callbacks installed, for songPlay) with the reason
// for a failure, as a public number, in `error`.
Song* songLoadMemoryWithReason(const void* data, size_t size, int32_t* error);
