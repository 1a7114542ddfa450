#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <cstdio>

#include "platform/platform.h"

PlatformHandle platformStdOutput() { return GetStdHandle(STD_OUTPUT_HANDLE); }

PlatformHandle platformConsoleWindow() { return GetConsoleWindow(); }

void platformSetConsoleTitle(const char* title)
{
    if (title != nullptr) SetConsoleTitleA(title);
}

void platformWriteConsole(PlatformHandle output, const void* bytes, uint32_t count, uint32_t* written)
{
    // The bytes go out as they are, in the console's code page (437 on an ordinary console).
    DWORD done = 0;
    if (bytes != nullptr) WriteConsoleA(output, bytes, count, &done, nullptr);
    if (written != nullptr) *written = done;
}

int16_t platformEscapeKeyState() { return GetAsyncKeyState(VK_ESCAPE); }

PlatformHandle platformForegroundWindow() { return GetForegroundWindow(); }

void platformExitProcess(uint32_t code) { ExitProcess(code); }

void platformBinaryStdout() { _setmode(_fileno(stdout), _O_BINARY); }
