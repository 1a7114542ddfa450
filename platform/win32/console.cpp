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

// The player's console. Keys come from the console's input events, which only a console in
// front receives; the status lines are redrawn with the console's own cursor calls.
int32_t platformReadKey()
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD waiting = 0;
    while (GetNumberOfConsoleInputEvents(input, &waiting) && waiting > 0) {
        INPUT_RECORD record;
        DWORD got = 0;
        if (!ReadConsoleInputA(input, &record, 1, &got) || got == 0) break;
        if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
        WORD key = record.Event.KeyEvent.wVirtualKeyCode;
        if (key == VK_ESCAPE) return PLATFORM_KEY_ESCAPE;
        if (key == VK_RIGHT) return PLATFORM_KEY_RIGHT;
        if (key == VK_LEFT) return PLATFORM_KEY_LEFT;
        unsigned char c = static_cast<unsigned char>(record.Event.KeyEvent.uChar.AsciiChar);
        if (c >= 0x20 && c < 0x7F) return c;
    }
    return PLATFORM_KEY_NONE;
}

// The console's input handle is signalled while events wait in it; any other input is not read.
void platformWaitForKey(uint32_t milliseconds)
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(input, &mode))
        WaitForSingleObject(input, milliseconds);
    else
        Sleep(milliseconds);
}

bool platformConsoleInteractive()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    return GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) != 0;
}

// The console shows its code page; the player keeps to ASCII there.
bool platformConsoleUtf8() { return false; }

void platformWriteText(const char* text, uint32_t count)
{
    if (text == nullptr) return;
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD done = 0;
    if (platformConsoleInteractive())
        WriteConsoleA(output, text, count, &done, nullptr);
    else
        WriteFile(output, text, count, &done, nullptr);
}

void platformRedrawLines(const char* text, uint32_t count, int32_t previousLines)
{
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (text == nullptr || !GetConsoleScreenBufferInfo(output, &info)) return;
    COORD at = info.dwCursorPosition;
    at.X = 0;
    at.Y = static_cast<SHORT>(at.Y - previousLines < 0 ? 0 : at.Y - previousLines);
    SetConsoleCursorPosition(output, at);
    // Each line is padded to the width with blanks, so that nothing of the old line stays.
    int32_t width = info.dwSize.X > 1 ? info.dwSize.X - 1 : 79;
    if (width > 510) width = 510;
    char line[512];
    uint32_t start = 0;
    for (uint32_t i = 0; i < count; i++) {
        if (text[i] != '\n') continue;
        int32_t length = static_cast<int32_t>(i - start) < width ? static_cast<int32_t>(i - start) : width;
        CopyMemory(line, text + start, static_cast<SIZE_T>(length));
        FillMemory(line + length, static_cast<SIZE_T>(width - length), ' ');
        line[width] = '\n';
        DWORD done = 0;
        WriteConsoleA(output, line, static_cast<DWORD>(width + 1), &done, nullptr);
        start = i + 1;
    }
}

void platformExitProcess(uint32_t code) { ExitProcess(code); }

void platformBinaryStdout() { _setmode(_fileno(stdout), _O_BINARY); }
