/*
 * Gives each platform call a body that does nothing and returns a fixed value: no thread is made,
 * every console handle is null, no key is ever pressed, and the wave calls report 0 except
 * platformWaveOpen. Only platformExitProcess acts, ending the process with the given code.
 */
#include <cstdlib>
#include "platform/platform.h"
void platformSleep(uint32_t) {}
PlatformThread* platformThreadCreate(ThreadRoutine) { return nullptr; }
void platformThreadSetTimeCritical(PlatformThread*) {}
void platformThreadRelease(PlatformThread*) {}
// Returns 1 and leaves the caller's handle pointer untouched.
int32_t platformWaveOpen(PlatformWave**, int32_t) { return 1; }
int32_t platformWavePrepare(PlatformWave*, void*, uint32_t) { return 0; }
int32_t platformWaveWrite(PlatformWave*) { return 0; }
uint32_t platformWavePosition(PlatformWave*) { return 0; }
void platformWaveReset(PlatformWave*) {}
void platformWaveUnprepare(PlatformWave*) {}
void platformWaveClose(PlatformWave*) {}
PlatformHandle platformStdOutput() { return nullptr; }
PlatformHandle platformConsoleWindow() { return nullptr; }
void platformSetConsoleTitle(const char*) {}
void platformWriteConsole(PlatformHandle, const void*, uint32_t, uint32_t*) {}
int16_t platformEscapeKeyState() { return 0; }
PlatformHandle platformForegroundWindow() { return nullptr; }
void platformExitProcess(uint32_t code) { std::exit((int)code); }
