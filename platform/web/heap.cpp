/*
 * Heap blocks come from the C library, zero-filled; a zero-byte request takes one byte.
 */
#include <cstdlib>

#include "platform/os.h"

void* osHeapAlloc(size_t bytes) { return std::calloc(1, bytes ? bytes : 1); }
void osHeapFree(void* block) { std::free(block); }
