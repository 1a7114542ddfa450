#include "platform/os.h"
#include "platform/platform.h"

// WebAssembly, in a browser's audio worklet or under Node: no sound device, no thread and no
// console of our own. The host pulls frames through the offline render instead, so every call
// here either fails cleanly or has nothing to do.

static int32_t noDeviceOpen(void**, int32_t) { return 1; }

// No device ever opens, so songPlay reports failure.
static const WaveBackend noDevice = {noDeviceOpen, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

const WaveBackend* osDefaultWaveBackend() { return &noDevice; }

// No device, so nothing to report about one.
PlatformWaveStatus osWaveStatus(const WaveBackend*, void*) { return PlatformWaveStatus{}; }

void osWaveDescribeOpenFailure(const WaveBackend*, int32_t, char* text, uint32_t capacity)
{
    if (capacity > 0)
        text[0] = '\0';
}

void platformSleep(uint32_t) {}

PlatformThread* platformThreadCreate(ThreadRoutine) { return nullptr; }
void platformThreadSetTimeCritical(PlatformThread*) {}
void platformThreadRelease(PlatformThread*) {}

// Node's standard output takes bytes as they are.
void platformBinaryStdout() {}
