#pragma once
#include <cstdint>

#include "platform/platform.h"
#include "quillmere/carried.h"
#include "quillmere/quillmere.h"

// The main thread's wait for the end: Escape in our own console window, or the last order heard.

constexpr uint32_t LOOP_POLL_MS = 10;
constexpr int32_t LOOP_END_ORDER = QUILLMERE_CARRIED_END_ORDER;   // fixed, not read from the song
constexpr uint32_t LOOP_FINAL_WAIT_MS = QUILLMERE_CARRIED_FINAL_WAIT_MS;
constexpr uint32_t LOOP_EXIT_CODE = 0;

enum : int32_t { END_NONE = 0, END_ESCAPE = 1, END_ORDER = 2 };

// What one pass asks; the program passes the platform and output functions, tests pass fakes.
struct LoopProbes {
    int16_t (*escapeKeyState)();
    PlatformHandle (*foregroundWindow)();
    int32_t (*songOrder)(Song* song);
    void (*sleep)(uint32_t milliseconds);
};

// One pass without its sleep. The foreground window is asked only once the key test has passed;
// the order is asked last, so it wins over Escape in the same pass.
inline int32_t mainLoopPass(const LoopProbes& probes, Song* song, PlatformHandle consoleWindow) {
    int32_t end = END_NONE;
    if (probes.escapeKeyState() != 0 && probes.foregroundWindow() == consoleWindow) end = END_ESCAPE;
    if (probes.songOrder(song) == LOOP_END_ORDER) end = END_ORDER;
    return end;
}

// Polls until an end is found, every pass sleeping (the last one too); after the last order was
// heard the music goes on for the final wait, without watching Escape. Returns the end found.
inline int32_t runMainLoop(const LoopProbes& probes, Song* song, PlatformHandle consoleWindow) {
    int32_t end = END_NONE;
    do {
        end = mainLoopPass(probes, song, consoleWindow);
        probes.sleep(LOOP_POLL_MS);
    } while (end == END_NONE);
    if (end == END_ORDER) probes.sleep(LOOP_FINAL_WAIT_MS);
    return end;
}
