#include <pthread.h>
#include <sched.h>

#include "platform/linux/linux_platform.h"

// The system entry point takes one pointer argument; this record carries our routine through it.
struct PlatformThread {
    pthread_t id;
    ThreadRoutine routine;
};

static void* threadStart(void* parameter)
{
    static_cast<PlatformThread*>(parameter)->routine();
    return nullptr;
}

PlatformThread* platformThreadCreate(ThreadRoutine routine)
{
    if (routine == nullptr)
        return nullptr;
    PlatformThread* thread = static_cast<PlatformThread*>(platformAlloc(sizeof(PlatformThread)));
    if (thread == nullptr)
        return nullptr;
    thread->routine = routine;
    if (pthread_create(&thread->id, nullptr, threadStart, thread) != 0) {
        platformFree(thread);
        return nullptr;
    }
    return thread;
}

void linuxRequestRealtime(uint64_t nativeThread)
{
    // A middle FIFO priority: above every normal thread, below the system's own real-time work.
    sched_param parameter{};
    int lowest = sched_get_priority_min(SCHED_FIFO);
    int highest = sched_get_priority_max(SCHED_FIFO);
    parameter.sched_priority = lowest + (highest - lowest) / 2;
    // Refused without the right privilege: the thread stays in the normal class, as intended.
    (void)pthread_setschedparam(pthread_t(nativeThread), SCHED_FIFO, &parameter);
}

void platformThreadSetTimeCritical(PlatformThread* thread)
{
    if (thread != nullptr)
        linuxRequestRealtime(uint64_t(thread->id));
}

void platformThreadRelease(PlatformThread* thread)
{
    if (thread == nullptr)
        return;
    pthread_join(thread->id, nullptr);
    platformFree(thread);
}
