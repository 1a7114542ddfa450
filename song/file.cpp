/*
 * Opens byte streams behind one handle type and routes every read, seek, tell and close through
 * the handle's callbacks pointer. fileOpen points handles at the process-wide table, so installing
 * or clearing that table changes handles already open. fileOpenMemory keeps a private memory
 * stream in the same allocation as its handle, and fileOpenWith takes the caller's table and user
 * handle without calling open. fileRead notes the position of the first short read in shortReadAt.
 */
#include "song/file.h"

#include "platform/platform.h"
#include "song/memory_stream.h"

// Static storage starts it zeroed, so fileCallbacksInstalled is false until a full set is
// installed.
FileCallbacks fileCallbacks;

void installFileCallbacks(StreamOpenFn openFn, StreamCloseFn closeFn, StreamReadFn readFn, StreamSeekFn seekFn,
                          StreamTellFn tellFn)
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
    // The address of the table, not a copy: each later call reads whatever set is installed at
    // that moment.
    handle->callbacks = &fileCallbacks;
    handle->shortReadAt = -1;
    handle->userHandle = fileCallbacks.openFn(name);
    // Zero is the open callback's failure value; nothing has been opened, so only the handle is
    // freed.
    if (handle->userHandle == 0) {
        platformFree(handle);
        return nullptr;
    }
    return handle;
}

namespace {

// A memory handle's stream lives in the same allocation, right after the handle.
struct MemoryFile {
    // Must stay the first member: fileClose frees the handle's address, which equals the
    // allocation's address only because the handle sits at offset zero.
    FileHandle handle;
    MemoryStream stream;
};

// The user handle is the MemoryFile's own address, as fileOpenMemory sets it.
MemoryStream* streamOf(intptr_t userHandle) { return &reinterpret_cast<MemoryFile*>(userHandle)->stream; }
intptr_t memoryOpen(const void*) { return 0; }   // never called: the handle is opened directly
// Nothing to close: the bytes belong to the caller, and fileClose frees the whole allocation.
void memoryClose(intptr_t) {}
int32_t memoryRead(void* buffer, int32_t count, intptr_t user) { return memoryStreamRead(streamOf(user), buffer, count); }
int32_t memorySeek(intptr_t user, int32_t offset, int32_t mode) { return memoryStreamSeek(streamOf(user), offset, mode); }
int32_t memoryTell(intptr_t user) { return streamOf(user)->position; }
const FileCallbacks memoryCallbacks{memoryOpen, memoryClose, memoryRead, memorySeek, memoryTell};

}  // namespace

FileHandle* fileOpenMemory(const void* data, int32_t size)
{
    // A size of 0 is accepted; every read from that stream then returns 0.
    if (data == nullptr || size < 0)
        return nullptr;
    MemoryFile* file = static_cast<MemoryFile*>(platformAlloc(sizeof(MemoryFile)));
    if (!file)
        return nullptr;
    file->stream = MemoryStream{size, 0, static_cast<const unsigned char*>(data)};
    file->handle = FileHandle{&memoryCallbacks, reinterpret_cast<intptr_t>(file), -1};
    return &file->handle;
}

// Mended: the operations below also check the table, so a set cleared while a handle is open
// cannot call through a null pointer.
void fileClose(FileHandle* handle)
{
    if (!handle)
        return;
    if (handle->callbacks->closeFn)
        handle->callbacks->closeFn(handle->userHandle);
    platformFree(handle);
}

int32_t fileRead(void* buffer, int32_t count, FileHandle* handle)
{
    if (!handle || !handle->callbacks->readFn)
        return 0;
    int32_t read = handle->callbacks->readFn(buffer, count, handle->userHandle);
    // A short read leaves the stream at its end: that is where the bytes ran out.
    if (read < count && handle->shortReadAt < 0 && handle->callbacks->tellFn)
        handle->shortReadAt = handle->callbacks->tellFn(handle->userHandle);
    return read;
}

int32_t fileSeek(FileHandle* handle, int32_t offset, int32_t mode)
{
    if (!handle || !handle->callbacks->seekFn)
        return 0;
    return handle->callbacks->seekFn(handle->userHandle, offset, mode);
}

int32_t fileTell(FileHandle* handle)
{
    if (!handle || !handle->callbacks->tellFn)
        return 0;
    return handle->callbacks->tellFn(handle->userHandle);
}

FileHandle* fileOpenWith(const FileCallbacks* callbacks, intptr_t userHandle)
{
    if (callbacks == nullptr)
        return nullptr;
    FileHandle* handle = static_cast<FileHandle*>(platformAlloc(sizeof(FileHandle)));
    if (handle != nullptr)
        *handle = FileHandle{callbacks, userHandle, -1};
    return handle;
}
