#pragma once
#include <cstdint>

// The program's own text: the console title and the credits box it writes once at start-up.

#include "quillmere/carried.h"

inline constexpr char CONSOLE_TITLE[] = QUILLMERE_CARRIED_TITLE;

// The credits box: 11 lines of 35 code page 437 characters, each ended by a bare line feed.
constexpr int32_t CREDITS_BOX_LINES = QUILLMERE_CARRIED_CREDITS_LINES;
constexpr int32_t CREDITS_BOX_LINE_WIDTH = QUILLMERE_CARRIED_CREDITS_LINE_WIDTH;
constexpr int32_t CREDITS_BOX_SIZE = CREDITS_BOX_LINES * (CREDITS_BOX_LINE_WIDTH + 1);  // 396
static_assert(CREDITS_BOX_SIZE == QUILLMERE_CARRIED_CREDITS_BYTES);

// One extra byte for the literal's closing NUL, which is never written.
inline constexpr unsigned char CREDITS_BOX[CREDITS_BOX_SIZE + 1] = QUILLMERE_CARRIED_CREDITS;

// A shorter literal would leave zeros at the end without a compile error.
static_assert(CREDITS_BOX[CREDITS_BOX_SIZE - 1] == '\n' && CREDITS_BOX[CREDITS_BOX_SIZE] == 0);
