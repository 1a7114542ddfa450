#pragma once
#include "quillmere/quillmere.h"

#include "player/duration.h"
#include "song/song.h"

// The song inside a public module, and what its scans at load found, by behaviour set (a number
// that names no set reads the exact set's).
const Song* moduleSong(const quillmere_module* module);
const SongDuration* moduleDuration(const quillmere_module* module, int32_t compat);
// Its subsongs, found at load (at least one).
int32_t moduleSubsongCount(const quillmere_module* module, int32_t compat);
const Subsong* moduleSubsongs(const quillmere_module* module, int32_t compat);
// A module's name into a public name field: cut to fit, always ended by a 0.
void moduleCopyName(char* out, const char* text);
