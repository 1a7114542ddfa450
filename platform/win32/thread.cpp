#include <windows.h>

#include "platform/platform.h"

// The system entry point takes one pointer argument; this record carries our routine through it.
struct PlatformThread {
    HANDLE handle;
    ThreadRoutine routine;
};

static DWORD WINAPI threadStart(LPVOID parameter)
{
    return static_cast<PlatformThread*>(parameter)->routine();
}

void platformSleep(uint32_t milliseconds) { Sleep(milliseconds); }

PlatformThread* platformThreadCreate(ThreadRoutine routine)
{
    if (routine == nullptr) return nullptr;
    PlatformThread* thread = static_cast<PlatformThread*>(platformAlloc(sizeof(PlatformThread)));
    if (thread == nullptr) return nullptr;
    thread->routine = routine;
    thread->handle = CreateThread(nullptr, 0, threadStart, thread, 0, nullptr);
    if (thread->handle == nullptr) {
        platformFree(thread);
        return nullptr;
    }
    return thread;
}

void platformThreadSetTimeCritical(PlatformThread* thread)
{
    // A refused priority leaves the thread at normal priority; the buffer is long enough to cope.
    if (thread != nullptr) SetThreadPriority(thread->handle, THREAD_PRIORITY_TIME_CRITICAL);
}

void platformThreadRelease(PlatformThread* thread)
{
    if (thread == nullptr) return;
    // The routine has returned; wait for the thread itself to be gone, so nothing of it outlives the player.
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    platformFree(thread);
}
