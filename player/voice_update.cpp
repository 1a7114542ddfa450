#include "player/voice_update.h"
void updateVoice(Channel*, Sample*, const Song*) {}
int32_t amigaPeriod(int32_t, int32_t) { return 0; }
