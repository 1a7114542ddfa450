#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/cp437.h"

// The parts of the terminal console that work without a terminal, so that tests can reach them.

// How code page 437 text is shown on a terminal, by the codeset of the user's locale.
enum ConsoleCharset : uint8_t {
    CHARSET_UNCHANGED = 0,  // the terminal speaks code page 437 itself
    CHARSET_UTF8 = 1,       // box-drawing characters as UTF-8
    CHARSET_ASCII = 2,      // anything else: the frame drawn with + - = |
};
ConsoleCharset consoleCharsetFor(const char* codeset);


// Code page 437 text for a terminal. With crlf every line feed becomes CR LF, for a terminal whose
// own output processing does not do that (raw mode), so that each line starts at column 0.
// out holds 4 bytes per input byte.
size_t translateForTerminal(const unsigned char* bytes, size_t count, ConsoleCharset charset, bool crlf,
                            char* out);
constexpr size_t CONSOLE_TRANSLATE_FACTOR = 4;

// Finds lone Escape presses among the bytes a terminal sends. The sequences of other keys
// (ESC [ ... and ESC O ...) and Alt+key (ESC then the key) are not Escape; ESC [ I and ESC [ O
// are the terminal's focus reports. A lone ESC is known only when no byte follows it in time.
enum : uint8_t { SCAN_GROUND = 0, SCAN_ESCAPE = 1, SCAN_CSI = 2, SCAN_SS3 = 3 };
struct KeyScanner {
    uint8_t state;
    uint8_t csiLength;  // parameter and intermediate bytes seen in the current ESC [ sequence
    bool focused;       // as the last focus report said; true until one says otherwise
};
void keyScannerReset(KeyScanner* scanner);
// Returns the Escape presses that these bytes complete.
int32_t keyScannerFeed(KeyScanner* scanner, const unsigned char* bytes, size_t count);
// True while an ESC waits for the byte that tells a lone Escape from a longer sequence.
bool keyScannerWaiting(const KeyScanner* scanner);
// Nothing followed in time: a waiting ESC was the Escape key. Returns the presses (0 or 1).
int32_t keyScannerTimeout(KeyScanner* scanner);

// The module player's keys from the same bytes: lone Escape, Right and Left (ESC [ C, ESC [ D and
// their ESC O forms, without modifiers) and printable ASCII, as platformReadKey gives them. Other
// sequences, Alt+key and control bytes are dropped, and so is every key while the last focus
// report said the terminal is not in front. Writes at most `room` keys; returns how many.
int32_t keyScannerKeys(KeyScanner* scanner, const unsigned char* bytes, size_t count, int32_t* keys, int32_t room);
// Nothing followed in time: a waiting ESC was the Escape key. Returns that key or 0.
int32_t keyScannerTimeoutKey(KeyScanner* scanner);
