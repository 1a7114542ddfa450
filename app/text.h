#pragma once
#include <cstddef>
#include <cstdint>

// Text appended to a buffer of the caller's, cut where it would not fit and always ended by a 0
// (when there is room at all). The program's own formatting: on Windows the C library's printf
// family would bring in a formatter several times the size of the player's text code.
struct Text {
    char* out;
    size_t room;
    size_t length;
};

// A Text over `out`, emptied.
Text textOver(char* out, size_t room);
void textPut(Text* t, const char* bytes, size_t count);
void textPut(Text* t, const char* text);
// At most `most` bytes of `text`, then spaces up to `width` bytes.
void textPutField(Text* t, const char* text, size_t width, size_t most = SIZE_MAX);
// Spaces until the text is `column` bytes long.
void textPadTo(Text* t, size_t column);
// A signed decimal number, at least `width` digits (zeros in front).
void textDecimal(Text* t, int64_t value, int width = 1);
// A hexadecimal number, at least `width` digits (zeros in front), capital or small letters.
void textHex(Text* t, uint32_t value, int width, bool capitals);
