/*
 * Builds the expected credits box from text and framing bytes and checks the app's CREDITS_BOX
 * against it byte for byte. It then checks the box's shape: eleven 35-byte lines, each ended by a
 * bare line feed, labels whose colons share one column, and addresses that fit. A last test checks
 * CONSOLE_TITLE against the quoted title followed by the author and hint.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/credits.h"

namespace {

// INNER is the width between the two edge bytes, so every line is 1 + 33 + 1 = 35 bytes, or 36
// with its line feed.
const int INNER = 33;

std::string frameLine(unsigned char left, unsigned char fill, unsigned char right) {
    return std::string(1, (char)left) + std::string(INNER, (char)fill) + std::string(1, (char)right);
}

// Pads text on the right to INNER bytes; a text longer than 33 would make INNER - text.size() wrap
// around as a size_t, so every text passed here must fit.
std::string textLine(const std::string& text) {
    return "\xBA" + text + std::string(INNER - text.size(), ' ') + "\xBA";
}

// The odd blank goes on the right: "\"QUILLMERE\"" is 11 bytes, leaving 22 blanks split 11 and 11,
// while a 12-byte text would leave 21, split 10 left and 11 right.
std::string centred(const std::string& text) {
    size_t blanks = INNER - text.size();
    return std::string(blanks / 2, ' ') + text + std::string(blanks - blanks / 2, ' ');
}

const char* const WEB_PROJECT = "quillmere.example.org";
const char* const WEB_COMPOSER = "moravel.example.net";

std::vector<std::string> expectedLines() {
    return {
        frameLine(0xC9, 0xCD, 0xBB),
        textLine(centred("\"QUILLMERE\"")),
        frameLine(0xBA, 0xC4, 0xBA),
        textLine(" Music : Moravel"),
        textLine(" Code  : Kestrin/Vantrel"),
        frameLine(0xCC, 0xCD, 0xB9),
        textLine(std::string(" Visit : ") + WEB_PROJECT),
        textLine(std::string("       : ") + WEB_COMPOSER),
        frameLine(0xBA, 0xC4, 0xBA),
        textLine("  Greetings to all our Friends!  "),
        frameLine(0xC8, 0xCD, 0xBC),
    };
}

std::string actualBox() { return std::string((const char*)CREDITS_BOX, CREDITS_BOX_SIZE); }

}  // namespace

TEST(CreditsBox, MatchesTheLineTableByteForByte) {
    std::string expected;
    for (const std::string& line : expectedLines()) {
        ASSERT_EQ(line.size(), 35u);
        expected += line + "\n";
    }
    // Eleven lines of 36 bytes give 396.
    ASSERT_EQ(expected.size(), 396u);
    ASSERT_EQ(CREDITS_BOX_SIZE, 396);
    std::string actual = actualBox();
    for (size_t i = 0; i < expected.size(); i++)
        ASSERT_EQ((unsigned char)actual[i], (unsigned char)expected[i]) << "byte " << i << ", line " << i / 36 + 1;
}

TEST(CreditsBox, ElevenLinesOfThirtyFiveWithBareLineFeeds) {
    std::string box = actualBox();
    EXPECT_EQ(box.find('\r'), std::string::npos);
    for (int line = 0; line < 11; line++) {
        EXPECT_EQ(box[line * 36 + 35], '\n') << "line " << line + 1;
        EXPECT_EQ(box.substr(line * 36, 35).find('\n'), std::string::npos) << "line " << line + 1;
    }
}

TEST(CreditsBox, LabelsLineUpAndAddressesFit) {
    std::string box = actualBox();
    for (int line : {4, 5, 7, 8}) {
        // (line - 1) * 36 + 1 skips the earlier lines and the left edge byte, so inner[7] is the
        // colon after " Music " or " Visit ".
        std::string inner = box.substr((line - 1) * 36 + 1, INNER);
        EXPECT_EQ(inner[0], ' ') << "line " << line;
        EXPECT_EQ(inner[7], ':') << "line " << line;  // eighth inner column
    }
    for (const char* address : {WEB_PROJECT, WEB_COMPOSER}) {
        std::string text = address;
        // 24 is what is left of INNER's 33 after the 9-byte " Visit : " label.
        EXPECT_LE(text.size(), 24u) << text;
        EXPECT_EQ(text.find(' '), std::string::npos) << text;
    }
}

TEST(ConsoleTitle, IsQuotedPieceTitleThenAuthorAndHint) {
    std::string expected = std::string(1, '\x22') + " " + "Quillmere" + " " + std::string(1, '\x22') +
                           " by Moravel [press ESC to exit]";
    EXPECT_EQ(std::string(CONSOLE_TITLE), expected);
    // sizeof counts the terminating null, so the array must hold exactly the title and nothing
    // past it.
    EXPECT_EQ(sizeof CONSOLE_TITLE, expected.size() + 1);
}
