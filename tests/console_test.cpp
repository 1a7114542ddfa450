/*
 * Tests the Linux console layer. cp437ToUtf8 and translateForTerminal turn code page 437 bytes
 * into UTF-8, plain ASCII or unchanged bytes, optionally putting a CR before each LF.
 * consoleCharsetFor picks one of those modes from a codeset name. KeyScanner follows escape
 * sequences across reads, counts lone Escape presses, tracks focus reports and decodes the
 * player's keys. Each scanner is reset before use, and a lone Escape is reported only by the
 * timeout call made after input stops.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/credits.h"
#include "platform/linux/console.h"
#include "platform/platform.h"

namespace {

std::string utf8Of(unsigned char byte) {
    // cp437ToUtf8 writes the encoding into out and returns its byte length, which sizes the
    // string.
    char out[4];
    return std::string(out, cp437ToUtf8(byte, out));
}

std::string forTerminal(const std::string& bytes, ConsoleCharset charset, bool crlf = true) {
    // The buffer is sized for the worst-case growth per input byte, then trimmed to the length
    // translateForTerminal returns.
    std::string out(bytes.size() * CONSOLE_TRANSLATE_FACTOR, '\0');
    out.resize(translateForTerminal((const unsigned char*)bytes.data(), bytes.size(), charset, crlf, out.data()));
    return out;
}

std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; i++) out += piece;
    return out;
}

}  // namespace

TEST(Cp437, FrameCharactersBecomeBoxDrawing) {
    struct Case {
        unsigned char byte;
        const char* utf8;
    } cases[] = {
        {0xC9, "╔"}, {0xCD, "═"}, {0xBB, "╗"}, {0xBA, "║"}, {0xC4, "─"},
        {0xCC, "╠"}, {0xB9, "╣"}, {0xC8, "╚"}, {0xBC, "╝"},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8Of(c.byte), c.utf8) << std::hex << (int)c.byte;
}

TEST(Cp437, OtherCornersOfTheTable) {
    struct Case {
        unsigned char byte;
        const char* utf8;
    } cases[] = {
        {0x80, "Ç"}, {0x9E, "₧"}, {0x9F, "ƒ"}, {0xB0, "░"}, {0xDB, "█"},
        {0xE1, "ß"}, {0xE6, "µ"}, {0xF9, "∙"}, {0xFE, "■"}, {0xFF, "\xC2\xA0"},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8Of(c.byte), c.utf8) << std::hex << (int)c.byte;
    // Every byte below 0x80 maps to itself.
    for (int byte = 0; byte < 0x80; byte++) EXPECT_EQ(utf8Of((unsigned char)byte), std::string(1, (char)byte));
}

TEST(ConsoleCharset, ChosenByCodesetName) {
    struct Case {
        const char* codeset;
        ConsoleCharset charset;
    } cases[] = {
        {"UTF-8", CHARSET_UTF8},        {"utf8", CHARSET_UTF8},          {"Utf_8", CHARSET_UTF8},
        {"IBM437", CHARSET_UNCHANGED},  {"CP437", CHARSET_UNCHANGED},    {"ANSI_X3.4-1968", CHARSET_ASCII},
        {"ISO-8859-1", CHARSET_ASCII},  {"", CHARSET_ASCII},             {nullptr, CHARSET_ASCII},
        {"UTF-8-AND-A-VERY-LONG-TAIL", CHARSET_ASCII},
    };
    // UTF-8 is recognised regardless of case and with or without a hyphen or underscore, but only
    // as the whole name. A longer name, an empty name or null falls back to ASCII.
    for (const Case& c : cases) EXPECT_EQ(consoleCharsetFor(c.codeset), c.charset) << (c.codeset ? c.codeset : "null");
}

TEST(TerminalText, CreditsBoxInUtf8StartsEveryLineAtColumnZero) {
    std::string box((const char*)CREDITS_BOX, CREDITS_BOX_SIZE);
    std::string shown = forTerminal(box, CHARSET_UTF8);
    // Each box character is 3 UTF-8 bytes, so a border line is 3 + 33 × 3 + 3 + CR LF 2 = 107
    // bytes.
    EXPECT_EQ(shown.substr(0, 3 + 33 * 3 + 3 + 2), "╔" + repeat("═", 33) + "╗\r\n");
    EXPECT_NE(shown.find("║ Music : Moravel                 ║\r\n"), std::string::npos);
    EXPECT_NE(shown.find("╠" + repeat("═", 33) + "╣\r\n"), std::string::npos);
    EXPECT_NE(shown.find("║" + repeat("─", 33) + "║\r\n"), std::string::npos);
    EXPECT_EQ(shown.substr(shown.size() - (3 + 33 * 3 + 3 + 2)), "╚" + repeat("═", 33) + "╝\r\n");
    // Counts every LF and those not preceded by a CR. All 11 lines of the box must end in CR LF.
    size_t lineFeeds = 0, bareLineFeeds = 0;
    for (size_t i = 0; i < shown.size(); i++) {
        if (shown[i] != '\n') continue;
        lineFeeds++;
        if (i == 0 || shown[i - 1] != '\r') bareLineFeeds++;
    }
    EXPECT_EQ(lineFeeds, 11u);
    EXPECT_EQ(bareLineFeeds, 0u);
}

TEST(TerminalText, UnchangedAndAsciiCharsets) {
    std::string sample = "\xC9\xCD\xBB\n\xBA x\xC4\xB3\xDA\xE1\xBA\n";
    EXPECT_EQ(forTerminal(sample, CHARSET_UNCHANGED), "\xC9\xCD\xBB\r\n\xBA x\xC4\xB3\xDA\xE1\xBA\r\n");
    // ASCII mode maps double and single frame pieces to +, = , | and -, and any other high byte,
    // such as 0xE1, to ?.
    EXPECT_EQ(forTerminal(sample, CHARSET_ASCII), "+=+\r\n| x-|+?|\r\n");
    EXPECT_EQ(forTerminal(sample, CHARSET_UTF8, false), "╔═╗\n║ x─│┌ß║\n");  // the terminal adds the CRs
}

namespace {

// The Escape presses counted and the focus state left after a scan.
struct ScanResult {
    int32_t presses;
    bool focused;
};

// Feeds the pieces one after another as if they arrived close together, then lets the wait run out.
ScanResult scan(std::initializer_list<const char*> pieces) {
    KeyScanner scanner;
    keyScannerReset(&scanner);
    int32_t presses = 0;
    for (const char* piece : pieces)
        presses += keyScannerFeed(&scanner, (const unsigned char*)piece, std::string(piece).size());
    // The final timeout is what reports an Escape still pending at the end of the pieces.
    presses += keyScannerTimeout(&scanner);
    return {presses, scanner.focused};
}

}  // namespace

TEST(KeyScanner, OnlyALoneEscapeCounts) {
    struct Case {
        const char* name;
        std::initializer_list<const char*> pieces;
        int32_t presses;
    } cases[] = {
        {"lone escape", {"\x1b"}, 1},
        {"after other keys", {"ab\x1b"}, 1},
        {"two escapes", {"\x1b\x1b"}, 2},
        {"arrow", {"\x1b[A"}, 0},
        {"arrow in application mode", {"\x1bOA"}, 0},
        {"F1", {"\x1bOP"}, 0},
        {"F5", {"\x1b[15~"}, 0},
        {"ctrl+left", {"\x1b[1;5D"}, 0},
        {"linux console F1", {"\x1b[[A"}, 0},
        {"alt+x", {"\x1bx"}, 0},
        {"sequence split over two reads", {"\x1b", "[A"}, 0},
        {"arrow then escape", {"\x1b[B", "\x1b"}, 1},
        {"escape cuts a broken sequence", {"\x1b[12", "\x1b"}, 1},
        {"plain text", {"q\r\n"}, 0},
    };
    // Only an Escape not followed by sequence bytes counts. A sequence split across reads is still
    // recognised, and an Escape that interrupts an unfinished sequence counts.
    for (const Case& c : cases) EXPECT_EQ(scan(c.pieces).presses, c.presses) << c.name;
}

TEST(KeyScanner, WaitsOnlyAfterAnUnfinishedEscape) {
    KeyScanner scanner;
    keyScannerReset(&scanner);
    EXPECT_FALSE(keyScannerWaiting(&scanner));
    EXPECT_EQ(keyScannerFeed(&scanner, (const unsigned char*)"\x1b", 1), 0);
    EXPECT_TRUE(keyScannerWaiting(&scanner));
    EXPECT_EQ(keyScannerFeed(&scanner, (const unsigned char*)"[", 1), 0);
    // Once [ arrives the bytes form a sequence, so there is nothing left to wait for.
    EXPECT_FALSE(keyScannerWaiting(&scanner));
    EXPECT_EQ(keyScannerTimeout(&scanner), 0);  // a sequence in progress is not an Escape
    EXPECT_EQ(keyScannerFeed(&scanner, (const unsigned char*)"C", 1), 0);
    EXPECT_EQ(keyScannerTimeout(&scanner), 0);
}

TEST(KeyScanner, FollowsFocusReports) {
    EXPECT_TRUE(scan({}).focused);
    EXPECT_FALSE(scan({"\x1b[O"}).focused);
    EXPECT_TRUE(scan({"\x1b[O", "\x1b[I"}).focused);
    EXPECT_TRUE(scan({"\x1b[1O"}).focused);  // with a parameter it is some other key
    ScanResult escapeAway = scan({"\x1b[O\x1b"});
    EXPECT_FALSE(escapeAway.focused);
    EXPECT_EQ(escapeAway.presses, 1);  // the key is still seen; the caller decides by the focus
}

// The module player's keys from what a terminal sends.
TEST(PlayerKeys, DecodedFromTerminalBytes) {
    struct Case {
        const char* bytes;
        std::vector<int32_t> keys;
    } cases[] = {
        {"q", {'q'}},
        {" 1!?", {' ', '1', '!', '?'}},
        {"\x1b[C\x1b[D", {PLATFORM_KEY_RIGHT, PLATFORM_KEY_LEFT}},
        {"\x1bOC\x1bOD", {PLATFORM_KEY_RIGHT, PLATFORM_KEY_LEFT}},
        {"\x1b[1;5C\x1bO5D", {}},                          // with modifiers: other keys
        {"\x1b[A\x1b[B\x1bOP\x1b[15~\x1b[3~", {}},          // up, down, F1, F5, Delete
        {"\x1bx\x1b" "b", {}},                             // Alt+x, Alt+b
        {"\x1b\x1b[C", {PLATFORM_KEY_ESCAPE, PLATFORM_KEY_RIGHT}},
        {"\t\r\x7f\x01", {}},                              // control bytes
        {"\x1b[Oq\x1b[C\x1b[Ip", {'p'}},                   // keys while out of focus are dropped
    };
    for (const Case& c : cases) {
        KeyScanner scanner;
        keyScannerReset(&scanner);
        int32_t keys[16];
        std::string bytes = c.bytes;
        // found counts decoded keys plus one for an Escape released by the timeout. The min()
        // keeps the comparison inside the 16-entry array.
        int32_t found = keyScannerKeys(&scanner, (const unsigned char*)bytes.data(), bytes.size(), keys, 16);
        found += keyScannerTimeoutKey(&scanner) != 0 ? 1 : 0;
        EXPECT_EQ(std::vector<int32_t>(keys, keys + std::min(found, 16)), c.keys) << bytes;
    }
}

TEST(PlayerKeys, ALoneEscapeIsKnownOnlyWhenNothingFollowsAndSequencesMaySplit) {
    KeyScanner scanner;
    keyScannerReset(&scanner);
    int32_t keys[4];
    EXPECT_EQ(keyScannerKeys(&scanner, (const unsigned char*)"\x1b", 1, keys, 4), 0);
    EXPECT_TRUE(keyScannerWaiting(&scanner));
    EXPECT_EQ(keyScannerKeys(&scanner, (const unsigned char*)"[", 1, keys, 4), 0);
    // The sequence split over three calls yields the right arrow only once C arrives.
    ASSERT_EQ(keyScannerKeys(&scanner, (const unsigned char*)"C", 1, keys, 4), 1);
    EXPECT_EQ(keys[0], PLATFORM_KEY_RIGHT);
    // After a completed sequence nothing is pending, so the timeout gives no key.
    EXPECT_EQ(keyScannerTimeoutKey(&scanner), 0);
    keyScannerKeys(&scanner, (const unsigned char*)"\x1b", 1, keys, 4);
    // A trailing lone Escape becomes a key only when the timeout is called.
    EXPECT_EQ(keyScannerTimeoutKey(&scanner), PLATFORM_KEY_ESCAPE);
    // No more keys than room for them.
    EXPECT_EQ(keyScannerKeys(&scanner, (const unsigned char*)"abcdef", 6, keys, 4), 4);
}
