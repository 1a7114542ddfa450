#include "platform/platform.h"

// WebAssembly, in a browser's audio worklet or under Node: no sound device, no thread and no
// console of our own. The host pulls frames through the offline render instead, so every call
// here either fails cleanly or has nothing to do.

void platformSleep(uint32_t) {}

PlatformThread* platformThreadCreate(ThreadRoutine) { return nullptr; }
void platformThreadSetTimeCritical(PlatformThread*) {}
void platformThreadRelease(PlatformThread*) {}

// No device ever opens, so songPlay reports failure and the other calls only see null.
int32_t platformWaveOpen(PlatformWave** device, int32_t)
{
    if (device != nullptr)
        *device = nullptr;
    return 1;
}
int32_t platformWavePrepare(PlatformWave*, void*, uint32_t) { return 1; }
int32_t platformWaveWrite(PlatformWave*) { return 1; }
uint32_t platformWavePosition(PlatformWave*) { return 0; }
void platformWaveReset(PlatformWave*) {}
void platformWaveUnprepare(PlatformWave*) {}
void platformWaveClose(PlatformWave*) {}

// Node's standard output takes bytes as they are.
void platformBinaryStdout() {}
