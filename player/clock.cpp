#include "player/channel.h"
Channel channelTable[CHANNEL_TABLE_SIZE];
void resetSongState(Song*) {}
void setBpm(Song*, int32_t) {}
void xmTick(Song*) {}
void resetChannelInstrument(Channel*, const Sample*) {}
