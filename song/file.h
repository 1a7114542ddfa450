#pragma once
#include <cstdint>

#include "quillmere/quillmere.h"

// The loader reads only through the five process-wide stream callbacks of the public header.

enum : int32_t { SEEK_FROM_START = 0, SEEK_FROM_CURRENT = 1, SEEK_FROM_END = 2 };

struct FileCallbacks {
    FileOpenFn openFn;
    FileCloseFn closeFn;
    FileReadFn readFn;
    FileSeekFn seekFn;
    FileTellFn tellFn;
};

extern FileCallbacks fileCallbacks;

bool fileCallbacksInstalled();

struct FileHandle {
    intptr_t userHandle;
};

FileHandle* fileOpen(const void* name);
void fileClose(FileHandle* handle);
int32_t fileRead(void* buffer, int32_t count, FileHandle* handle);
int32_t fileSeek(FileHandle* handle, int32_t offset, int32_t mode);
int32_t fileTell(FileHandle* handle);
