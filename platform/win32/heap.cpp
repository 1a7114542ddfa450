#include <windows.h>

#include "platform/os.h"

// LocalAlloc never hands out zero bytes usefully; ask for one so every block is a real one.
void* osHeapAlloc(size_t bytes) { return LocalAlloc(LMEM_ZEROINIT, bytes ? bytes : 1); }

void osHeapFree(void* block)
{
    if (block != nullptr) LocalFree(block);
}
