// The console, keyboard and process services on a Linux terminal.
//
// Choices made here:
// - Output: the title goes out as the terminal's window-title sequence, the credits box as UTF-8
//   (or code page 437 or plain ASCII, by the locale's codeset), and only when standard output is a
//   terminal; otherwise the bytes are written unchanged and no escape sequence is sent.
// - Input: while the program runs, its terminal (standard input, when it is one and we are in its
//   foreground) is switched to non-canonical input without echo. Output processing and signal keys
//   stay on, so Ctrl+C, Ctrl+Z and line feeds behave as usual. Without such a terminal nothing is
//   read and Escape never ends the program.
// - "Console window in front": the terminal's focus reports (ESC [ ? 1004 h) where it sends them,
//   otherwise always; never while the program is a background job.
// - SIGINT, SIGTERM and SIGHUP ask the main loop to end as if Escape had been pressed in front, so
//   the sound stops and the song is freed before the exit; a second one ends the process at once.
// - The terminal's settings are restored on every way out: the exit call, atexit, the signals
//   above, a crash, and a Ctrl+Z stop (they come back on continue).
// The functions are meant for the main thread; only the signal handlers run elsewhere.

#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/linux/console.h"
#include "platform/linux/linux_platform.h"
#include "platform/platform.h"

namespace {

constexpr int CONSOLE_ESCAPE_WAIT_MS = 25;   // a key's sequence arrives in one piece well within this
constexpr int16_t CONSOLE_KEY_PRESSED = 0x0001;  // "pressed since the last query"; a terminal has no key-up

const char TERM_FOCUS_ON[] = "\x1b[?1004h";
const char TERM_FOCUS_OFF[] = "\x1b[?1004l";
const char TERM_TITLE_PUSH[] = "\x1b[22;0t";  // terminals without a title stack ignore these two
const char TERM_TITLE_POP[] = "\x1b[23;0t";

struct ConsoleRecord {
    int fd;
};
ConsoleRecord stdOutputRecord = {STDOUT_FILENO};
int consoleWindowToken;   // our console window
int otherWindowToken;     // any window that is not ours

bool consoleStarted;
bool stdoutTerminal;
bool escapesAllowed;      // stdout is a terminal that understands escape sequences
bool titleAllowed;        // ... and has a title (the Linux text console would print it as text)
bool inputTerminal;       // stdin is a terminal we switched to non-canonical input
bool inputClosed;
bool charsetKnown;
ConsoleCharset consoleCharset;
KeyScanner keyScanner;
termios savedTermios;

// Touched by signal handlers.
std::atomic<bool> modeApplied;
std::atomic<bool> focusReportsOn;
std::atomic<bool> titlePushed;
std::atomic<int> quitSignals;

bool writeAll(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        ssize_t done = write(fd, bytes, count);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        bytes += done;
        count -= (size_t)done;
    }
    return true;
}

bool inForeground() { return tcgetpgrp(STDIN_FILENO) == getpgrp(); }

// Async-signal-safe: only write, tcflush, tcsetattr and atomics.
void applyTerminalMode() {
    if (!inputTerminal || !inForeground()) return;
    termios raw = savedTermios;
    raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO);  // ISIG stays: Ctrl+C and Ctrl+Z keep working
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) modeApplied.store(true);
    if (escapesAllowed && !focusReportsOn.exchange(true))
        writeAll(STDOUT_FILENO, TERM_FOCUS_ON, sizeof TERM_FOCUS_ON - 1);
}

// Async-signal-safe as above; safe to call any number of times.
void releaseTerminalMode() {
    if (focusReportsOn.exchange(false)) writeAll(STDOUT_FILENO, TERM_FOCUS_OFF, sizeof TERM_FOCUS_OFF - 1);
    if (modeApplied.exchange(false)) {
        // Keys typed while we played (and a late focus report) must not reach the shell.
        tcflush(STDIN_FILENO, TCIFLUSH);
        tcsetattr(STDIN_FILENO, TCSANOW, &savedTermios);
    }
}

void releaseConsole() {
    releaseTerminalMode();
    if (titlePushed.exchange(false)) writeAll(STDOUT_FILENO, TERM_TITLE_POP, sizeof TERM_TITLE_POP - 1);
}

void onQuitSignal(int) {
    // The first one ends the main loop cleanly; a second one does not wait for it.
    if (quitSignals.fetch_add(1) == 0) return;
    releaseConsole();
    _exit(0);
}

void installHandler(int signal, void (*handler)(int), int flags) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

void onStopSignal(int) {
    releaseTerminalMode();
    installHandler(SIGTSTP, SIG_DFL, 0);
    raise(SIGTSTP);  // delivered when this handler returns: the process stops with the terminal restored
}

void onContinueSignal(int) {
    installHandler(SIGTSTP, onStopSignal, SA_RESTART);
    applyTerminalMode();
}

void onCrashSignal(int signal) {
    releaseConsole();
    installHandler(signal, SIG_DFL, 0);
    raise(signal);
}

void startConsole() {
    if (consoleStarted) return;
    consoleStarted = true;
    stdoutTerminal = isatty(STDOUT_FILENO) == 1;
    const char* term = std::getenv("TERM");
    escapesAllowed = stdoutTerminal && term != nullptr && term[0] != 0 && std::strcmp(term, "dumb") != 0;
    titleAllowed = escapesAllowed && std::strncmp(term, "linux", 5) != 0;
    keyScannerReset(&keyScanner);

    installHandler(SIGPIPE, SIG_IGN, 0);  // a closed output is not a reason to end differently
    for (int quit : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal the caller ignores (nohup, a background job of a script) stays ignored.
        struct sigaction previous;
        if (sigaction(quit, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        installHandler(quit, onQuitSignal, SA_RESTART);
    }

    // A background job does not own the terminal: it neither changes nor reads it.
    if (isatty(STDIN_FILENO) == 1 && inForeground() && tcgetattr(STDIN_FILENO, &savedTermios) == 0) {
        inputTerminal = true;
        std::atexit(releaseConsole);
        installHandler(SIGTSTP, onStopSignal, SA_RESTART);
        installHandler(SIGCONT, onContinueSignal, SA_RESTART);
        for (int crash : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) installHandler(crash, onCrashSignal, 0);
        applyTerminalMode();
    } else if (stdoutTerminal) {
        std::atexit(releaseConsole);
    }
}

ConsoleCharset terminalCharset() {
    if (charsetKnown) return consoleCharset;
    charsetKnown = true;
    // Ask the user's locale for its codeset, then put the program's locale back as it was.
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    char saved[256] = "C";
    if (current != nullptr && std::strlen(current) < sizeof saved) std::strcpy(saved, current);
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        consoleCharset = consoleCharsetFor(nl_langinfo(CODESET));
        std::setlocale(LC_CTYPE, saved);
    } else {
        consoleCharset = consoleCharsetFor(nullptr);
    }
    return consoleCharset;
}

// Reads what the terminal has sent, `chunk` bytes at a time (at most 64), waiting briefly while the
// scanner holds half a sequence; hands each read to `take`, which returns false to stop early.
template <typename Take>
void readWaitingBytes(const KeyScanner* scanner, size_t chunk, Take take) {
    unsigned char bytes[64];
    if (chunk > sizeof bytes) chunk = sizeof bytes;
    for (;;) {
        pollfd input = {STDIN_FILENO, POLLIN, 0};
        int wait = keyScannerWaiting(scanner) ? CONSOLE_ESCAPE_WAIT_MS : 0;
        int ready = poll(&input, 1, wait);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || (input.revents & POLLIN) == 0) {
            if (input.revents & (POLLHUP | POLLERR | POLLNVAL)) inputClosed = true;
            break;
        }
        ssize_t got = read(STDIN_FILENO, bytes, chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got < 0 && errno != EAGAIN) inputClosed = true;
            break;
        }
        if (!take(bytes, (size_t)got)) break;
    }
}

// Reads what the terminal has sent; returns the Escape presses found.
int32_t readTerminalKeys() {
    int32_t presses = 0;
    readWaitingBytes(&keyScanner, 64, [&](const unsigned char* bytes, size_t count) {
        presses += keyScannerFeed(&keyScanner, bytes, count);
        return true;
    });
    return presses + keyScannerTimeout(&keyScanner);
}

// The player's keys: a scanner of their own and the keys decoded but not yet taken.
KeyScanner playerScanner;
bool playerScannerStarted;
int32_t pendingKeys[64];
int32_t pendingCount;
int32_t pendingNext;

void readPlayerKeys() {
    if (!playerScannerStarted) {
        keyScannerReset(&playerScanner);
        playerScannerStarted = true;
    }
    pendingCount = 0;
    pendingNext = 0;
    const int32_t room = (int32_t)(sizeof pendingKeys / sizeof pendingKeys[0]);
    const size_t chunk = 16;  // few bytes at a time, so that the decoded keys always fit
    readWaitingBytes(&playerScanner, chunk, [&](const unsigned char* bytes, size_t count) {
        pendingCount += keyScannerKeys(&playerScanner, bytes, count, pendingKeys + pendingCount, room - pendingCount);
        return pendingCount + (int32_t)chunk <= room;
    });
    int32_t late = keyScannerTimeoutKey(&playerScanner);
    if (late != 0 && pendingCount < room) pendingKeys[pendingCount++] = late;
}

}  // namespace

ConsoleCharset consoleCharsetFor(const char* codeset) {
    if (codeset == nullptr) return CHARSET_ASCII;
    // Compare without case, dashes and underscores: "UTF-8", "utf8", "IBM437", "cp437".
    char name[16];
    size_t length = 0;
    for (const char* c = codeset; *c != 0; c++) {
        if (*c == '-' || *c == '_') continue;
        if (length + 1 >= sizeof name) return CHARSET_ASCII;
        name[length++] = (char)(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
    }
    name[length] = 0;
    if (std::strcmp(name, "utf8") == 0) return CHARSET_UTF8;
    if (std::strcmp(name, "ibm437") == 0 || std::strcmp(name, "cp437") == 0) return CHARSET_UNCHANGED;
    return CHARSET_ASCII;
}

size_t translateForTerminal(const unsigned char* bytes, size_t count, ConsoleCharset charset, bool crlf,
                            char* out) {
    size_t length = 0;
    for (size_t i = 0; i < count; i++) {
        unsigned char byte = bytes[i];
        if (byte == '\n' && crlf) {
            out[length++] = '\r';
            out[length++] = '\n';
        } else if (byte < 0x80 || charset == CHARSET_UNCHANGED) {
            out[length++] = (char)byte;
        } else if (charset == CHARSET_UTF8) {
            length += cp437ToUtf8(byte, out + length);
        } else if (byte == 0xB3 || byte == 0xBA) {
            out[length++] = '|';
        } else if (byte == 0xC4) {
            out[length++] = '-';
        } else if (byte == 0xCD) {
            out[length++] = '=';
        } else {
            out[length++] = byte >= 0xB4 && byte <= 0xDA ? '+' : '?';  // corners and joints, or no ASCII twin
        }
    }
    return length;
}

void keyScannerReset(KeyScanner* scanner) {
    scanner->state = SCAN_GROUND;
    scanner->csiLength = 0;
    scanner->focused = true;
}

int32_t keyScannerFeed(KeyScanner* scanner, const unsigned char* bytes, size_t count) {
    int32_t presses = 0;
    for (size_t i = 0; i < count; i++) {
        unsigned char byte = bytes[i];
        switch (scanner->state) {
        case SCAN_GROUND:
            if (byte == 0x1B) scanner->state = SCAN_ESCAPE;
            break;
        case SCAN_ESCAPE:
            if (byte == 0x1B) {
                presses++;  // an ESC right after an ESC: the first one stood alone
            } else if (byte == '[') {
                scanner->state = SCAN_CSI;
                scanner->csiLength = 0;
            } else if (byte == 'O') {
                scanner->state = SCAN_SS3;
            } else {
                scanner->state = SCAN_GROUND;  // Alt+key
            }
            break;
        case SCAN_CSI:
            if (byte >= 0x20 && byte <= 0x3F) {
                if (scanner->csiLength < 255) scanner->csiLength++;
            } else if (byte >= 0x40 && byte <= 0x7E) {
                if (scanner->csiLength == 0 && byte == 'I') scanner->focused = true;
                if (scanner->csiLength == 0 && byte == 'O') scanner->focused = false;
                scanner->state = SCAN_GROUND;
            } else {
                scanner->state = byte == 0x1B ? SCAN_ESCAPE : SCAN_GROUND;  // a broken sequence
            }
            break;
        default:  // SCAN_SS3: modifier digits, then one final byte
            if (byte == 0x1B) scanner->state = SCAN_ESCAPE;
            else if (byte < 0x20 || byte > 0x3F) scanner->state = SCAN_GROUND;
            break;
        }
    }
    return presses;
}

int32_t keyScannerKeys(KeyScanner* scanner, const unsigned char* bytes, size_t count, int32_t* keys, int32_t room) {
    int32_t found = 0;
    auto emit = [&](int32_t key) {
        if (scanner->focused && found < room) keys[found++] = key;
    };
    for (size_t i = 0; i < count; i++) {
        unsigned char byte = bytes[i];
        switch (scanner->state) {
        case SCAN_GROUND:
            if (byte == 0x1B) scanner->state = SCAN_ESCAPE;
            else if (byte >= 0x20 && byte < 0x7F) emit(byte);
            break;
        case SCAN_ESCAPE:
            if (byte == 0x1B) {
                emit(PLATFORM_KEY_ESCAPE);  // an ESC right after an ESC: the first one stood alone
            } else if (byte == '[' || byte == 'O') {
                scanner->state = byte == '[' ? SCAN_CSI : SCAN_SS3;
                scanner->csiLength = 0;
            } else {
                scanner->state = SCAN_GROUND;  // Alt+key
            }
            break;
        case SCAN_CSI:
            if (byte >= 0x20 && byte <= 0x3F) {
                if (scanner->csiLength < 255) scanner->csiLength++;
            } else if (byte >= 0x40 && byte <= 0x7E) {
                if (scanner->csiLength == 0 && byte == 'I') scanner->focused = true;
                if (scanner->csiLength == 0 && byte == 'O') scanner->focused = false;
                if (scanner->csiLength == 0 && byte == 'C') emit(PLATFORM_KEY_RIGHT);
                if (scanner->csiLength == 0 && byte == 'D') emit(PLATFORM_KEY_LEFT);
                scanner->state = SCAN_GROUND;
            } else {
                scanner->state = byte == 0x1B ? SCAN_ESCAPE : SCAN_GROUND;  // a broken sequence
            }
            break;
        default:  // SCAN_SS3: modifier digits, then one final byte
            if (byte == 0x1B) {
                scanner->state = SCAN_ESCAPE;
            } else if (byte >= 0x20 && byte <= 0x3F) {
                if (scanner->csiLength < 255) scanner->csiLength++;
            } else {
                if (scanner->csiLength == 0 && byte == 'C') emit(PLATFORM_KEY_RIGHT);
                if (scanner->csiLength == 0 && byte == 'D') emit(PLATFORM_KEY_LEFT);
                scanner->state = SCAN_GROUND;
            }
            break;
        }
    }
    return found;
}

int32_t keyScannerTimeoutKey(KeyScanner* scanner) {
    if (scanner->state != SCAN_ESCAPE) return 0;
    scanner->state = SCAN_GROUND;
    return scanner->focused ? PLATFORM_KEY_ESCAPE : 0;
}

bool keyScannerWaiting(const KeyScanner* scanner) { return scanner->state == SCAN_ESCAPE; }

int32_t keyScannerTimeout(KeyScanner* scanner) {
    if (scanner->state != SCAN_ESCAPE) return 0;
    scanner->state = SCAN_GROUND;
    return 1;
}

PlatformHandle platformStdOutput() {
    startConsole();
    return &stdOutputRecord;
}

PlatformHandle platformConsoleWindow() {
    startConsole();
    return &consoleWindowToken;
}

void platformSetConsoleTitle(const char* title) {
    startConsole();
    if (!titleAllowed || title == nullptr) return;
    char sequence[512];
    size_t length = 0;
    const char* start = "\x1b]2;";
    while (*start != 0) sequence[length++] = *start++;
    // Control bytes would end the sequence early; they are left out.
    for (const char* c = title; *c != 0 && length + 2 < sizeof sequence; c++)
        if ((unsigned char)*c >= 0x20 && *c != 0x7F) sequence[length++] = *c;
    sequence[length++] = '\x07';
    if (!titlePushed.exchange(true)) writeAll(STDOUT_FILENO, TERM_TITLE_PUSH, sizeof TERM_TITLE_PUSH - 1);
    writeAll(STDOUT_FILENO, sequence, length);
}

void platformWriteConsole(PlatformHandle output, const void* bytes, uint32_t count, uint32_t* written) {
    startConsole();
    uint32_t done = 0;
    if (output == &stdOutputRecord && bytes != nullptr) {
        const unsigned char* source = (const unsigned char*)bytes;
        if (!stdoutTerminal) {
            if (writeAll(stdOutputRecord.fd, (const char*)source, count)) done = count;
        } else {
            ConsoleCharset charset = terminalCharset();
            // The terminal turns a line feed into CR LF itself unless its output processing is off.
            termios mode;
            bool crlf = !(tcgetattr(stdOutputRecord.fd, &mode) == 0 && (mode.c_oflag & OPOST) != 0 &&
                          (mode.c_oflag & ONLCR) != 0);
            char translated[256 * CONSOLE_TRANSLATE_FACTOR];
            for (uint32_t at = 0; at < count; at += 256) {
                uint32_t piece = count - at < 256 ? count - at : 256;
                size_t length = translateForTerminal(source + at, piece, charset, crlf, translated);
                if (!writeAll(stdOutputRecord.fd, translated, length)) break;
                done += piece;
            }
        }
    }
    if (written != nullptr) *written = done;
}

int16_t platformEscapeKeyState() {
    startConsole();
    if (quitSignals.load() > 0) return CONSOLE_KEY_PRESSED;  // a quit signal ends the loop as Escape does
    if (!inputTerminal || inputClosed || !inForeground()) return 0;
    return readTerminalKeys() > 0 ? CONSOLE_KEY_PRESSED : 0;
}

PlatformHandle platformForegroundWindow() {
    startConsole();
    if (quitSignals.load() > 0) return &consoleWindowToken;
    if (inputTerminal && keyScanner.focused && inForeground()) return &consoleWindowToken;
    return &otherWindowToken;
}

int32_t platformReadKey() {
    startConsole();
    if (quitSignals.load() > 0) return PLATFORM_KEY_ESCAPE;  // a quit signal ends the player as Escape does
    if (!inputTerminal || inputClosed || !inForeground()) return PLATFORM_KEY_NONE;
    if (pendingNext >= pendingCount) readPlayerKeys();
    return pendingNext < pendingCount ? pendingKeys[pendingNext++] : PLATFORM_KEY_NONE;
}

void platformWaitForKey(uint32_t milliseconds) {
    startConsole();
    if (quitSignals.load() > 0 || pendingNext < pendingCount) return;
    if (!inputTerminal || inputClosed || !inForeground()) {
        platformSleep(milliseconds);
        return;
    }
    // A quit signal breaks the poll (never restarted after a handler); one that comes just
    // before it is seen at the next wait.
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    poll(&input, 1, linuxScaledMilliseconds(milliseconds));
}

bool platformConsoleInteractive() {
    startConsole();
    return escapesAllowed;
}

bool platformConsoleUtf8() {
    startConsole();
    return stdoutTerminal && terminalCharset() == CHARSET_UTF8;
}

void platformWriteText(const char* text, uint32_t count) {
    startConsole();
    if (text != nullptr) writeAll(STDOUT_FILENO, text, count);
}

void platformRedrawLines(const char* text, uint32_t count, int32_t previousLines) {
    startConsole();
    if (!escapesAllowed || text == nullptr) return;
    // Back to the first old line, then every line cleared before it is written.
    char out[8192];
    size_t length = 0;
    if (previousLines > 0) length = (size_t)std::snprintf(out, sizeof out, "\r\x1b[%dA", (int)previousLines);
    bool lineStart = true;
    for (uint32_t i = 0; i < count && length + 8 < sizeof out; i++) {
        if (lineStart) {
            std::memcpy(out + length, "\x1b[2K", 4);
            length += 4;
        }
        out[length++] = text[i];
        lineStart = text[i] == '\n';
    }
    writeAll(STDOUT_FILENO, out, length);
}

void platformExitProcess(uint32_t code) {
    releaseConsole();
    std::exit((int)code);
}

// Linux makes no difference between text and binary streams.
void platformBinaryStdout() {}
