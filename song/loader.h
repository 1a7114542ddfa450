#pragma once
#include "song/file.h"
#include "song/song.h"

// Reads an XM module from an open stream into `song` (zero-filled, with its sampleLoadCallback set).
// false when the bytes are not a module it can hold; the caller then releases the song. The tick
// function is left for the player to install (songLoad).
bool loadXm(Song* song, FileHandle* handle);
