/*
 * Appends bytes and numbers to a caller's buffer through a Text, which tracks the length and room.
 * Every write is cut at room - 1 bytes and followed by a 0, and numbers are built digit by digit.
 */
#include "app/text.h"

#include <cstring>

Text textOver(char* out, size_t room)
{
    if (room > 0)
        out[0] = 0;
    return Text{out, room, 0};
}

void textPut(Text* t, const char* bytes, size_t count)
{
    if (t->room == 0)
        return;
    // One byte stays for the terminator; once the buffer is full, count becomes 0 and only the 0
    // is rewritten.
    size_t left = t->room - 1 - t->length;
    if (count > left)
        count = left;
    std::memcpy(t->out + t->length, bytes, count);
    t->length += count;
    t->out[t->length] = 0;
}

void textPut(Text* t, const char* text) { textPut(t, text, std::strlen(text)); }

void textPadTo(Text* t, size_t column)
{
    while (t->length < column && t->length + 1 < t->room)
        textPut(t, " ", 1);
}

void textPutField(Text* t, const char* text, size_t width, size_t most)
{
    size_t count = 0;
    while (count < most && text[count] != 0)
        count++;
    // Padding counts from where the field began, so a shorter text fills exactly width bytes.
    size_t start = t->length;
    textPut(t, text, count);
    textPadTo(t, start + width);
}

namespace {

// Digits of `value` in `base`, at least `width` of them, after an optional minus sign.
void putDigits(Text* t, bool negative, uint64_t value, unsigned base, int width, const char* digits)
{
    char buffer[24];
    int n = 0;
    // The do-while gives a single "0" for zero; digits come out lowest first and are written back
    // in reverse.
    do {
        buffer[n++] = digits[value % base];
        value /= base;
    } while (value != 0);
    while (n < width && n < int(sizeof buffer))
        buffer[n++] = '0';
    if (negative)
        textPut(t, "-", 1);
    while (n > 0)
        textPut(t, &buffer[--n], 1);
}

}  // namespace

void textDecimal(Text* t, int64_t value, int width)
{
    bool negative = value < 0;
    // Negating as unsigned gives the magnitude even for the most negative int64_t.
    uint64_t magnitude = negative ? 0 - uint64_t(value) : uint64_t(value);
    putDigits(t, negative, magnitude, 10, width, "0123456789");
}

void textHex(Text* t, uint32_t value, int width, bool capitals)
{
    putDigits(t, false, value, 16, width, capitals ? "0123456789ABCDEF" : "0123456789abcdef");
}
