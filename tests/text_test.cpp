/*
 * Checks the Text writer: decimal and hex numbers, padded fields and columns, and output that is
 * cut to the buffer's room. Each case fills a fresh buffer through made, which also checks that
 * the length field agrees with the terminated string.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/text.h"

namespace {

// Only `room` bytes of the 64-byte buffer are given to the Text. The length check shows that
// length never counts past the terminator.
std::string made(size_t room, void (*fill)(Text*))
{
    char out[64];
    Text t = textOver(out, room);
    fill(&t);
    EXPECT_EQ(t.length, std::string(out).size());
    return out;
}

TEST(Text, NumbersAndFields)
{
    struct Case {
        const char* expected;
        void (*fill)(Text*);
    } cases[] = {
        {"0", [](Text* t) { textDecimal(t, 0); }},
        {"-42", [](Text* t) { textDecimal(t, -42); }},
        {"07", [](Text* t) { textDecimal(t, 7, 2); }},
        {"123", [](Text* t) { textDecimal(t, 123, 2); }},
        {"-9223372036854775808", [](Text* t) { textDecimal(t, INT64_MIN); }},
        {"0A ff 104 FFFFFFFF", [](Text* t) {
             // Hex width is a minimum, not a limit: 0x104 at width 2 prints all three digits, and
             // the last argument picks upper or lower case.
             textHex(t, 10, 2, true);
             textPut(t, " ");
             textHex(t, 255, 1, false);
             textPut(t, " ");
             textHex(t, 0x104, 2, false);
             textPut(t, " ");
             textHex(t, uint32_t(-1), 2, true);
         }},
        {"ab   |abcd|", [](Text* t) {
             textPutField(t, "ab", 5);
             textPut(t, "|");
             textPutField(t, "abcdef", 4, 4);
             textPut(t, "|");
         }},
        {"x  y", [](Text* t) {
             textPut(t, "x");
             // Padding to a column already passed adds nothing; only the pad to 3 puts spaces in.
             textPadTo(t, 3);
             textPadTo(t, 2);
             textPut(t, "y");
         }},
    };
    for (const Case& c : cases)
        EXPECT_EQ(made(64, c.fill), c.expected);
}

TEST(Text, CutToTheRoomAndAlwaysEnded)
{
    // Room 5 holds four characters plus the terminator, so the output is cut to "abcd".
    EXPECT_EQ(made(5, [](Text* t) { textPut(t, "abcdefgh"); }), "abcd");
    EXPECT_EQ(made(4, [](Text* t) { textDecimal(t, 123456); }), "123");
    EXPECT_EQ(made(4, [](Text* t) { textPutField(t, "a", 10); }), "a  ");
    // Room 1 leaves space only for the terminator, so nothing is printed.
    EXPECT_EQ(made(1, [](Text* t) { textHex(t, 0xAB, 2, true); }), "");
    char untouched = 'z';
    // With room 0, nothing is written, not even a terminator, and the length stays 0.
    Text none = textOver(&untouched, 0);
    textPut(&none, "abc");
    EXPECT_EQ(none.length, 0u);
    EXPECT_EQ(untouched, 'z');
}

}  // namespace
