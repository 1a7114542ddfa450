#pragma once
#include <cstddef>
#include <cstdint>

// The only interface between the engine and the operating system: the few console,
// keyboard, thread, time, heap and wave-out services that the program uses.

// Heap: zero-filled blocks, released explicitly. platformFree(nullptr) does nothing.
// When memory runs out platformAlloc returns null, and every caller checks: the loader fails
// cleanly (songLoad gives null), playback and the render refuse to start, the platform's own
// calls report failure. Nothing aborts.
void* platformAlloc(size_t bytes);
void platformFree(void* block);
// Tests only: the n-th platformAlloc from now on (1 = the next) and every one after it fail, until
// called again; 0 lets every allocation through.
void platformFailAllocationsFrom(int32_t n);
// Tests only: blocks handed out and not yet released.
int32_t platformLiveBlocks();

// Time.
void platformSleep(uint32_t milliseconds);

// Threads.
struct PlatformThread;
typedef uint32_t (*ThreadRoutine)();
PlatformThread* platformThreadCreate(ThreadRoutine routine);
void platformThreadSetTimeCritical(PlatformThread* thread);  // falls back silently
void platformThreadRelease(PlatformThread* thread);          // after the routine has returned

// Wave output: one looping buffer of 16-bit stereo PCM played over and over.
constexpr uint32_t PLATFORM_WAVE_FRAME_BYTES = 4;   // one frame: left and right, 16 bits each
struct PlatformWave;
// 0 on success, like the system call it stands for; otherwise the back end's own code, or
// PLATFORM_WAVE_FAILED when the call could not reach one.
constexpr int32_t PLATFORM_WAVE_FAILED = 1;
// `latencyMs`: how much sound the device may hold ahead of what is heard; 0 is the short latency
// the program plays with. A listener's player asks for more so that the device and its thread wake
// the process less often. Back ends that cannot choose (the clock, WAV files, wave-out) ignore it.
int32_t platformWaveOpen(PlatformWave** device, int32_t sampleRate, int32_t latencyMs);
int32_t platformWavePrepare(PlatformWave* device, void* buffer, uint32_t bytes);
int32_t platformWaveWrite(PlatformWave* device);
uint32_t platformWavePosition(PlatformWave* device);   // bytes played since write; wraps at 2^32
void platformWaveReset(PlatformWave* device);
void platformWaveUnprepare(PlatformWave* device);
void platformWaveClose(PlatformWave* device);          // null: does nothing
// The device stops consuming the buffer and its position stands still, until resumed. 0 on
// success; a device that cannot pause answers non-zero and plays on.
int32_t platformWavePause(PlatformWave* device);
int32_t platformWaveResume(PlatformWave* device);
// Sleeps until the device has played up to `bytes` (a value of platformWavePosition, wrapping the
// same way) or for `milliseconds` (sped up like platformSleep), whichever comes first; returns at
// once when the position is there already. For a thread that refills the buffer only when the
// device needs it, instead of polling. Without a device it sleeps for the whole time.
void platformWaveWait(PlatformWave* device, uint32_t bytes, uint32_t milliseconds);

// What an open device has been through. The platform layer prints nothing: the program asks and
// reports. Devices without faults of their own (the silent clock, test devices) answer all zero;
// the WAV file device is lost when its file takes no more.
struct PlatformWaveStatus {
    uint32_t recoveries;   // underruns and suspends the device was brought back from
    bool lost;             // the device went away while playing; a clock stands in for it since
};
PlatformWaveStatus platformWaveStatus(PlatformWave* device);   // null: all zero
// Why the last platformWaveOpen failed, in one line naming the device and the system's reason;
// "" when it succeeded or the back end has no words for it.
const char* platformWaveOpenFailure();

// The operations behind the wave calls above, for a build that can swap its device. On Linux the
// device is chosen by QUILLMERE_AUDIO (alsa, null, wav:PATH); tests install one of their own.
// Each operation gets the context that its own open stored.
struct WaveBackend {
    int32_t (*open)(void** context, int32_t sampleRate);   // 0 on success
    int32_t (*prepare)(void* context, void* buffer, uint32_t bytes);
    int32_t (*write)(void* context);
    uint32_t (*position)(void* context);
    void (*reset)(void* context);
    void (*unprepare)(void* context);
    void (*close)(void* context);
    int32_t (*pause)(void* context);    // may be null: the device cannot pause
    int32_t (*resume)(void* context);
    // May be null: the wait then sleeps for the time the position needs at the sample rate, in
    // steps of at most one block (20 ms), asking the position after each.
    void (*wait)(void* context, uint32_t bytes, uint32_t milliseconds);
};
// Used by the next platformWaveOpen; null restores the device the environment names.
void platformSetWaveBackend(const WaveBackend* backend);
// The device the environment names (what a null backend means).
const WaveBackend* platformDefaultWaveBackend();

// Console, keyboard and process.
typedef void* PlatformHandle;
PlatformHandle platformStdOutput();
PlatformHandle platformConsoleWindow();
void platformSetConsoleTitle(const char* title);
void platformWriteConsole(PlatformHandle output, const void* bytes, uint32_t count, uint32_t* written);
int16_t platformEscapeKeyState();       // non-zero: down now or pressed since the last query
PlatformHandle platformForegroundWindow();
[[noreturn]] void platformExitProcess(uint32_t code);

// The module player's console. Keys come one at a time, only those typed while the console has
// the focus; printable keys arrive as their ASCII code, the others as below. Escape sequences of
// other keys and Alt+key are dropped. A quit request (Ctrl+C, a termination signal) reads as Escape.
enum : int32_t { PLATFORM_KEY_NONE = 0, PLATFORM_KEY_ESCAPE = 27, PLATFORM_KEY_RIGHT = 0x100,
                 PLATFORM_KEY_LEFT = 0x101 };
int32_t platformReadKey();
// Sleeps until a key may be there for platformReadKey, a quit is asked for, or `milliseconds` have
// passed (sped up like platformSleep), whichever comes first; without a console to read it sleeps
// the whole time. Wakes for input that is no key as well: the caller reads and waits again.
void platformWaitForKey(uint32_t milliseconds);
// True when standard output is a console that shows redrawn lines; false for a file or a pipe.
bool platformConsoleInteractive();
// True when the console shows UTF-8 text; false: plain ASCII only.
bool platformConsoleUtf8();
// Writes text to standard output as it is (line feeds become new lines).
void platformWriteText(const char* text, uint32_t count);
// Replaces the last `previousLines` lines written (0: none) with `text`, whose lines each end
// with a line feed; each line must fit the console's width. Only for an interactive console.
void platformRedrawLines(const char* text, uint32_t count, int32_t previousLines);

// Tools: standard output carries raw bytes (no line-end translation).
void platformBinaryStdout();
