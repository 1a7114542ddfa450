#pragma once
#include "song/song.h"

// Tick 0 of a row for every channel, and every later tick of the row.
void processRow(Song* song);
void processTick(Song* song);
