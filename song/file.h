#pragma once
#include <cstdint>

// The loader reads through stream callbacks: the five process-wide ones (the 1.0 calls install them)
// or a set a handle brings. Their shapes are the public header's, so the host's functions fit.

enum : int32_t { SEEK_FROM_START = 0, SEEK_FROM_CURRENT = 1, SEEK_FROM_END = 2 };

using StreamOpenFn = intptr_t (*)(const void* name);   // a non-zero handle; 0: failure
using StreamCloseFn = void (*)(intptr_t userHandle);
using StreamReadFn = int32_t (*)(void* buffer, int32_t count, intptr_t userHandle);
using StreamSeekFn = int32_t (*)(intptr_t userHandle, int32_t offset, int32_t mode);
using StreamTellFn = int32_t (*)(intptr_t userHandle);

struct FileCallbacks {
    StreamOpenFn openFn;
    StreamCloseFn closeFn;
    StreamReadFn readFn;
    StreamSeekFn seekFn;
    StreamTellFn tellFn;
};

extern FileCallbacks fileCallbacks;

// Installs all five as the process-wide set, or clears all five when any one is null.
void installFileCallbacks(StreamOpenFn openFn, StreamCloseFn closeFn, StreamReadFn readFn, StreamSeekFn seekFn,
                          StreamTellFn tellFn);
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
