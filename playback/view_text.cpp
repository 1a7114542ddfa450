// Text for views: a module's names as UTF-8 or as plain ASCII, and a time as players show it.
#include "quillmere/quillmere.h"

#include "platform/cp437.h"

namespace {

// Appends `count` bytes when all of them fit before the last byte of the room.
bool put(char* out, size_t room, size_t* length, const char* bytes, size_t count)
{
    if (*length + count + 1 > room)
        return false;
    for (size_t i = 0; i < count; i++)
        out[(*length)++] = bytes[i];
    out[*length] = 0;
    return true;
}

// `value` in decimal, at least `width` digits.
void putNumber(char* out, size_t room, size_t* length, int64_t value, int width)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0 && n < int(sizeof digits));
    while (n < width)
        digits[n++] = '0';
    while (n > 0 && put(out, room, length, &digits[--n], 1)) {
    }
}

}  // namespace

size_t quillmere_text_utf8(const char* text, size_t count, char* out, size_t room)
{
    if (out == nullptr || room == 0)
        return 0;
    out[0] = 0;
    size_t length = 0;
    for (size_t i = 0; text != nullptr && i < count && text[i] != 0; i++) {
        char bytes[4];
        if (!put(out, room, &length, bytes, cp437ToUtf8(static_cast<unsigned char>(text[i]), bytes)))
            break;   // a character never goes out in part
    }
    return length;
}

size_t quillmere_text_printable(const char* name, char* out, size_t room)
{
    if (out == nullptr || room == 0)
        return 0;
    size_t length = 0;
    for (const char* c = name; c != nullptr && *c != 0 && length + 1 < room; c++)
        out[length++] = (unsigned char)*c >= 0x20 && (unsigned char)*c < 0x7F ? *c : '?';
    out[length] = 0;
    return length;
}

size_t quillmere_time_text(int64_t frames, char* out, size_t room)
{
    if (out == nullptr || room == 0)
        return 0;
    out[0] = 0;
    size_t length = 0;
    const int64_t tenths = (frames < 0 ? 0 : frames) * 10 / QUILLMERE_MIX_RATE;
    const int64_t seconds = tenths / 10;
    if (seconds >= 3600) {
        putNumber(out, room, &length, seconds / 3600, 1);
        put(out, room, &length, ":", 1);
        putNumber(out, room, &length, seconds / 60 % 60, 2);
    } else {
        putNumber(out, room, &length, seconds / 60, 1);
    }
    put(out, room, &length, ":", 1);
    putNumber(out, room, &length, seconds % 60, 2);
    put(out, room, &length, ".", 1);
    putNumber(out, room, &length, tenths % 10, 1);
    return length;
}
