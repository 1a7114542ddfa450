#pragma once
#include "song/file.h"
#include "song/song.h"

// Loads an XM module through the installed stream callbacks; null on failure.
Song* songLoad(const void* name, SampleLoadCallback sampleLoadCallback);
bool loadXm(Song* song, FileHandle* handle);
