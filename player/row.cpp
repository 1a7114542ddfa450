#include "player/sequencer.h"
void processRow(Song*) {}
