#include <cstdlib>

#include "platform/platform.h"

void* platformAlloc(size_t bytes) { return std::calloc(1, bytes ? bytes : 1); }
void platformFree(void* block) { std::free(block); }
