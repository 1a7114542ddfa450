#pragma once
#include "quillmere/quillmere.h"

#include "player/duration.h"
#include "song/song.h"

// The song inside a public module, and what its scan at load found.
const Song* moduleSong(const quillmere_module* module);
const SongDuration* moduleDuration(const quillmere_module* module);
// Its subsongs, found at load (at least one).
int32_t moduleSubsongCount(const quillmere_module* module);
const Subsong* moduleSubsongs(const quillmere_module* module);
