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

// An open stream: the callbacks it reads through (the process-wide set, read at each call, or a
// set of its own), the callbacks' handle, and where a read first came up short (-1: none did).
struct FileHandle {
    const FileCallbacks* callbacks;
    intptr_t userHandle;
    int32_t shortReadAt;
};

FileHandle* fileOpen(const void* name);
// Opens `size` bytes in memory as a stream of its own, without the process-wide callbacks, so that
// any number of threads may load at once. The bytes must outlive the handle.
FileHandle* fileOpenMemory(const void* data, int32_t size);
// Opens a stream that reads through `callbacks` (which must outlive the handle) with the callbacks'
// handle `userHandle`; open is not called, close is.
FileHandle* fileOpenWith(const FileCallbacks* callbacks, intptr_t userHandle);
void fileClose(FileHandle* handle);
int32_t fileRead(void* buffer, int32_t count, FileHandle* handle);
int32_t fileSeek(FileHandle* handle, int32_t offset, int32_t mode);
int32_t fileTell(FileHandle* handle);
