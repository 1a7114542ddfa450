#include "player/sequencer.h"
void processTick(Song*) {}
