#include "mixer/voice.h"
Voice voiceTable[VOICE_TABLE_SIZE];
int32_t rampLength;
float invRampLength;
void resetVoices() {}
void mixVoices(float*, int32_t) {}
