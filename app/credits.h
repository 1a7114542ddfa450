#pragma once
#include <cstdint>

// The program's own text: the console title and the credits box it writes once at start-up.

inline constexpr char CONSOLE_TITLE[] = "\" Quillmere \" by Moravel [press ESC to exit]";

// The credits box: 11 lines of 35 code page 437 characters, each ended by a bare line feed.
constexpr int32_t CREDITS_BOX_LINES = 11;
constexpr int32_t CREDITS_BOX_LINE_WIDTH = 35;
constexpr int32_t CREDITS_BOX_SIZE = CREDITS_BOX_LINES * (CREDITS_BOX_LINE_WIDTH + 1);  // 396

// One extra byte for the literal's closing NUL, which is never written.
inline constexpr unsigned char CREDITS_BOX[CREDITS_BOX_SIZE + 1] =
    "\xC9" "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD" "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
           "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD" "\xBB" "\n"
    "\xBA" "           \"QUILLMERE\"           " "\xBA" "\n"
    "\xBA" "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4" "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
           "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4" "\xBA" "\n"
    "\xBA" " Music : Moravel                 " "\xBA" "\n"
    "\xBA" " Code  : Kestrin/Vantrel         " "\xBA" "\n"
    "\xCC" "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD" "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
           "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD" "\xB9" "\n"
    "\xBA" " Visit : quillmere.example.org   " "\xBA" "\n"
    "\xBA" "       : moravel.example.net     " "\xBA" "\n"
    "\xBA" "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4" "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
           "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4" "\xBA" "\n"
    "\xBA" "  Greetings to all our Friends!  " "\xBA" "\n"
    "\xC8" "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD" "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
           "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD" "\xBC" "\n";

// A shorter literal would leave zeros at the end without a compile error.
static_assert(CREDITS_BOX[CREDITS_BOX_SIZE - 1] == '\n' && CREDITS_BOX[CREDITS_BOX_SIZE] == 0);
