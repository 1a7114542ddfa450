#pragma once
#include <cstdint>

// The loader reads only through these five process-wide stream callbacks.
typedef intptr_t (*FileOpenFn)(const void* name);
typedef void (*FileCloseFn)(intptr_t userHandle);
typedef int32_t (*FileReadFn)(void* buffer, int32_t count, intptr_t userHandle);
typedef int32_t (*FileSeekFn)(intptr_t userHandle, int32_t offset, int32_t mode);
typedef int32_t (*FileTellFn)(intptr_t userHandle);

enum : int32_t { SEEK_FROM_START = 0, SEEK_FROM_CURRENT = 1, SEEK_FROM_END = 2 };

struct FileCallbacks {
    FileOpenFn openFn;
    FileCloseFn closeFn;
    FileReadFn readFn;
    FileSeekFn seekFn;
    FileTellFn tellFn;
};

extern FileCallbacks fileCallbacks;

// Installs all five, or clears all five when any one is null.
void setFileCallbacks(FileOpenFn openFn, FileCloseFn closeFn, FileReadFn readFn,
                      FileSeekFn seekFn, FileTellFn tellFn);
bool fileCallbacksInstalled();

struct FileHandle {
    intptr_t userHandle;
};

FileHandle* fileOpen(const void* name);
void fileClose(FileHandle* handle);
int32_t fileRead(void* buffer, int32_t count, FileHandle* handle);
int32_t fileSeek(FileHandle* handle, int32_t offset, int32_t mode);
int32_t fileTell(FileHandle* handle);
