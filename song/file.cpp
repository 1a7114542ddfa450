#include "song/file.h"

#include "platform/platform.h"

FileCallbacks fileCallbacks;

void setFileCallbacks(FileOpenFn openFn, FileCloseFn closeFn, FileReadFn readFn,
                      FileSeekFn seekFn, FileTellFn tellFn)
{
    // All or nothing: a partial set never stays installed.
    if (!openFn || !closeFn || !readFn || !seekFn || !tellFn) {
        fileCallbacks = FileCallbacks{};
        return;
    }
    fileCallbacks = FileCallbacks{openFn, closeFn, readFn, seekFn, tellFn};
}

bool fileCallbacksInstalled()
{
    return fileCallbacks.openFn && fileCallbacks.closeFn && fileCallbacks.readFn &&
           fileCallbacks.seekFn && fileCallbacks.tellFn;
}

FileHandle* fileOpen(const void* name)
{
    if (!fileCallbacksInstalled())
        return nullptr;
    FileHandle* handle = static_cast<FileHandle*>(platformAlloc(sizeof(FileHandle)));
    if (!handle)
        return nullptr;
    handle->userHandle = fileCallbacks.openFn(name);
    if (handle->userHandle == 0) {
        platformFree(handle);
        return nullptr;
    }
    return handle;
}

// Mended: the operations below also check the table, so a set cleared while a handle is open
// cannot call through a null pointer.
void fileClose(FileHandle* handle)
{
    if (!handle)
        return;
    if (fileCallbacks.closeFn)
        fileCallbacks.closeFn(handle->userHandle);
    platformFree(handle);
}

int32_t fileRead(void* buffer, int32_t count, FileHandle* handle)
{
    if (!handle || !fileCallbacks.readFn)
        return 0;
    return fileCallbacks.readFn(buffer, count, handle->userHandle);
}

int32_t fileSeek(FileHandle* handle, int32_t offset, int32_t mode)
{
    if (!handle || !fileCallbacks.seekFn)
        return 0;
    return fileCallbacks.seekFn(handle->userHandle, offset, mode);
}

int32_t fileTell(FileHandle* handle)
{
    if (!handle || !fileCallbacks.tellFn)
        return 0;
    return fileCallbacks.tellFn(handle->userHandle);
}
