#include <windows.h>

#include "platform/platform.h"

// LocalAlloc never hands out zero bytes usefully; ask for one so every block is a real one.
void* platformAlloc(size_t bytes) { return LocalAlloc(LMEM_ZEROINIT, bytes ? bytes : 1); }

void platformFree(void* block)
{
    if (block != nullptr) LocalFree(block);
}
