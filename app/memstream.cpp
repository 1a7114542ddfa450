#include "app/memstream.h"
MemoryStream memoryStream;
intptr_t memOpen(const void*) { return 0; }
void memClose(intptr_t) {}
int32_t memRead(void*, int32_t, intptr_t) { return 0; }
int32_t memSeek(intptr_t, int32_t, int32_t) { return 0; }
int32_t memTell(intptr_t) { return 0; }
