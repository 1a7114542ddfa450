// What hosts show of a module through the public header: the stated facts, each set's scan and
// the frames where orders start, cells in the library's words with their tracker text, the text
// helpers and the carried song.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "quillmere/carried.h"
#include "quillmere/quillmere.h"
#include "support/module_image.h"
#include "support/objects.h"
#include "support/xm_builder.h"

namespace {

// Wraps the loaded module in a ModulePtr. The error out-pointer is null, so a failed load gives a
// null pointer, which each test checks before use.
ModulePtr load(const std::vector<uint8_t>& bytes)
{
    return ModulePtr(quillmere_module_load(bytes.data(), bytes.size(), nullptr));
}

// Loads the song the library carries. quillmere_carried_song fills in its byte count, and that
// count is passed straight to the loader.
ModulePtr carried()
{
    size_t size = 0;
    const void* song = quillmere_carried_song(&size);
    return ModulePtr(quillmere_module_load(song, size, nullptr));
}

// Every fact is checked against what the built XM states. The version 0x0104 and linear false come
// from the builder's header, with flags 0.
TEST(ModuleView, FactsAreTheHeadersAsTheFileStatesThem)
{
    XmModule m;
    m.name = "facts";
    m.channels = 6;
    m.flags = 0;
    m.speed = 5;
    m.bpm = 140;
    m.restart = 1;
    m.orders = {0, 1, 0};
    m.patterns.resize(2);
    m.instruments.resize(3);
    m.instruments[0].name = "first";
    m.instruments[2].name = "third";
    ModulePtr module = load(buildXm(m));
    ASSERT_NE(module, nullptr);
    quillmere_module_facts facts;
    ASSERT_TRUE(quillmere_module_get_facts(module.get(), &facts));
    EXPECT_STREQ(facts.format, "XM");
    EXPECT_EQ(facts.compat, QUILLMERE_COMPAT_FT2);
    EXPECT_STREQ(facts.title, "facts");
    EXPECT_EQ(facts.version, 0x0104);
    EXPECT_EQ(facts.channels, 6);
    EXPECT_EQ(facts.orders, 3);
    EXPECT_EQ(facts.restart, 1);
    EXPECT_EQ(facts.patterns, 2);
    EXPECT_EQ(facts.instruments, 3);
    EXPECT_EQ(facts.speed, 5);
    EXPECT_EQ(facts.tempo, 140);
    EXPECT_FALSE(facts.linear);
    EXPECT_EQ(facts.named_instruments, 3);
    // The expected "third" is the name given to instruments[2] above.
    EXPECT_STREQ(quillmere_module_name(module.get(), 2, -1), "third");
    // A null module and a null facts pointer are each refused with false.
    EXPECT_FALSE(quillmere_module_get_facts(nullptr, &facts));
    EXPECT_FALSE(quillmere_module_get_facts(module.get(), nullptr));
}

// Each set's scan is the one its players play by: the duration a player of that set reports, and
// each order's start where a player of that set seeks to it.
TEST(ModuleView, EachSetsScanIsWhatItsPlayersPlay)
{
    ModulePtr module = carried();
    ASSERT_NE(module, nullptr);
    quillmere_module_info info;
    ASSERT_TRUE(quillmere_module_get_info(module.get(), &info));
    // Each compat set is checked separately. A fresh player is switched to the same set, so its
    // status must agree with that set's scan.
    for (int32_t set : {QUILLMERE_COMPAT_EXACT, QUILLMERE_COMPAT_FT2}) {
        SCOPED_TRACE(set);
        quillmere_module_scan scan;
        ASSERT_TRUE(quillmere_module_get_scan(module.get(), set, &scan));
        PlayerPtr player(quillmere_player_create(module.get()));
        ASSERT_TRUE(quillmere_player_set_compat(player.get(), set));
        quillmere_status status;
        ASSERT_TRUE(quillmere_player_get_status(player.get(), &status));
        EXPECT_EQ(scan.duration_frames, status.duration_frames);
        EXPECT_GT(scan.rows, 0);
        ASSERT_GE(scan.subsongs, 1);
        quillmere_subsong first;
        // Subsong 0 must start at order 0 and last as long as the whole scan.
        ASSERT_TRUE(quillmere_module_get_subsong_by(module.get(), set, 0, &first));
        EXPECT_EQ(first.first_order, 0);
        EXPECT_EQ(first.duration_frames, scan.duration_frames);
        // An index equal to the subsong count is one past the end, so it is refused.
        EXPECT_FALSE(quillmere_module_get_subsong_by(module.get(), set, scan.subsongs, &first));

        EXPECT_EQ(quillmere_module_order_frame(module.get(), set, 0), 0);
        int64_t before = 0;
        // Order starts must rise strictly. Because before starts at 0, order 1 must begin after
        // frame 0. Seeking the player to each order must land on exactly the frame the scan gives.
        for (int32_t order = 1; order < info.orders; order++) {
            int64_t frame = quillmere_module_order_frame(module.get(), set, order);
            ASSERT_GT(frame, before) << "order " << order;
            ASSERT_TRUE(quillmere_player_seek_order(player.get(), order, 0));
            ASSERT_TRUE(quillmere_player_get_status(player.get(), &status));
            EXPECT_EQ(status.frame, frame) << "order " << order;
            before = frame;
        }
        // One past the last order has no frame and gives -1.
        EXPECT_EQ(quillmere_module_order_frame(module.get(), set, info.orders), -1);
    }
    // The FT2 set's list is the one the 1.0-style subsong calls give.
    quillmere_subsong a, b;
    // The subsong call that takes no set must agree with the FT2 set's list.
    ASSERT_TRUE(quillmere_module_get_subsong(module.get(), 0, &a));
    ASSERT_TRUE(quillmere_module_get_subsong_by(module.get(), QUILLMERE_COMPAT_FT2, 0, &b));
    EXPECT_EQ(a.duration_frames, b.duration_frames);
    quillmere_module_scan scan;
    // A set value of 2 is refused by both the scan and the order-frame calls.
    EXPECT_FALSE(quillmere_module_get_scan(module.get(), 2, &scan));
    EXPECT_EQ(quillmere_module_order_frame(module.get(), 2, 0), -1);
    EXPECT_EQ(quillmere_module_order_frame(nullptr, QUILLMERE_COMPAT_FT2, 0), -1);
}

// The jump on row 3 of pattern 0 goes straight to order 2. Order 1 is never played, so it has no
// frame (-1), while order 2 starts after pattern 0's four rows.
TEST(ModuleView, AnOrderNeverReachedHasNoFrame)
{
    XmModule m;
    m.orders = {0, 1, 2};
    m.patterns.resize(3);
    m.patterns[0].rows = 4;
    m.patterns[0].at(3, 0, xmCell(0, 0, 0, FX_POSITION_JUMP, 2));   // order 1 is skipped
    m.patterns[1].rows = 4;
    m.patterns[2].rows = 4;
    ModulePtr module = load(buildXm(m));
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(quillmere_module_order_frame(module.get(), QUILLMERE_COMPAT_FT2, 1), -1);
    EXPECT_GT(quillmere_module_order_frame(module.get(), QUILLMERE_COMPAT_FT2, 2), 0);
    // order_pattern maps an order to its pattern. Order 3 is past the three entries, so it gives
    // -1.
    EXPECT_EQ(quillmere_module_order_pattern(module.get(), 2), 2);
    EXPECT_EQ(quillmere_module_order_pattern(module.get(), 3), -1);
}

// A file's cell: what the library says it does, and how XM's tracker writes it.
TEST(ModuleView, CellsInTheLibrarysWordsAndAsTheTrackerWritesThem)
{
    // Each case pairs a raw XM cell with the library's reading and the tracker text. For example,
    // volume byte 0x50 is set-volume 0x50-0x10 = 64, shown as "40". 0x10 is set-volume 0. 0x55
    // lies past the set range and reads as none. 0xC8 becomes panning 0x80. Break 0x64 is read as
    // decimal digits, 64, which is past row 63, so it reads D00.
    struct Case {
        XmCell file;
        quillmere_cell expected;
        const char* text;
    } cases[] = {
        {xmCell(0), {0, 0, QUILLMERE_VOLUME_NONE, 0, QUILLMERE_EFFECT_NONE, 0}, "... .. .. ..."},
        {xmCell(49, 1, 0x50, FX_VIBRATO, 0xF3), {49, 1, QUILLMERE_VOLUME_SET, 64, QUILLMERE_EFFECT_VIBRATO, 0xF3},
         "C-4 01 40 4F3"},
        {xmCell(XM_NOTE_KEY_OFF), {QUILLMERE_NOTE_KEY_OFF, 0, 0, 0, 0, 0}, "=== .. .. ..."},
        {xmCell(96, 0x80, 0x10, FX_ARPEGGIO, 0x37), {96, 0x80, QUILLMERE_VOLUME_SET, 0, QUILLMERE_EFFECT_ARPEGGIO, 0x37},
         "B-7 80 00 037"},
        {xmCell(98), {98, 0, 0, 0, 0, 0}, "??? .. .. ..."},
        {xmCell(13, 0, 0x6A), {13, 0, QUILLMERE_VOLUME_SLIDE_DOWN, 0xA, 0, 0}, "C-1 .. -A ..."},
        {xmCell(0, 0, 0xC8), {0, 0, QUILLMERE_VOLUME_SET_PANNING, 0x80, 0, 0}, "... .. P8 ..."},
        {xmCell(0, 0, 0xF3), {0, 0, QUILLMERE_VOLUME_TONE_PORTAMENTO, 0x30, 0, 0}, "... .. M3 ..."},
        {xmCell(0, 0, 0x55), {0, 0, QUILLMERE_VOLUME_NONE, 0, 0, 0}, "... .. .. ..."},
        {xmCell(0, 0, 0, FX_EXTENDED, 0xD2), {0, 0, 0, 0, QUILLMERE_EFFECT_NOTE_DELAY, 2}, "... .. .. ED2"},
        {xmCell(0, 0, 0, FX_EXTENDED, 0x6F), {0, 0, 0, 0, QUILLMERE_EFFECT_PATTERN_LOOP, 0xF}, "... .. .. E6F"},
        {xmCell(0, 0, 0, FX_SPEED_TEMPO, 0x1F), {0, 0, 0, 0, QUILLMERE_EFFECT_SET_SPEED, 0x1F}, "... .. .. F1F"},
        {xmCell(0, 0, 0, FX_SPEED_TEMPO, 0x20), {0, 0, 0, 0, QUILLMERE_EFFECT_SET_TEMPO, 0x20}, "... .. .. F20"},
        {xmCell(0, 0, 0, FX_MULTI_RETRIG, 0x81), {0, 0, 0, 0, QUILLMERE_EFFECT_MULTI_RETRIGGER, 0x81}, "... .. .. R81"},
        {xmCell(0, 0, 0, FX_EXTRA_FINE_PORTA, 0x25), {0, 0, 0, 0, QUILLMERE_EFFECT_EXTRA_FINE_PORTAMENTO_DOWN, 5},
         "... .. .. X25"},
        {xmCell(0, 0, 0, FX_EXTRA_FINE_PORTA, 0x35), {0, 0, 0, 0, QUILLMERE_EFFECT_NONE, 0}, "... .. .. ..."},
        // Spellings that do the same come back as one: E8x as 8xx, a break past row 63 as D00.
        {xmCell(0, 0, 0, FX_EXTENDED, 0x8C), {0, 0, 0, 0, QUILLMERE_EFFECT_SET_PANNING, 0xC0}, "... .. .. 8C0"},
        {xmCell(0, 0, 0, FX_PATTERN_BREAK, 0x64), {0, 0, 0, 0, QUILLMERE_EFFECT_PATTERN_BREAK, 0}, "... .. .. D00"},
        {xmCell(0, 0, 0, FX_PATTERN_BREAK, 0x32), {0, 0, 0, 0, QUILLMERE_EFFECT_PATTERN_BREAK, 32}, "... .. .. D32"},
        {xmCell(0, 0, 0, FX_KEY_OFF, 0), {0, 0, 0, 0, QUILLMERE_EFFECT_KEY_OFF, 0}, "... .. .. K00"},
        {xmCell(0, 0, 0, 40, 0x12), {0, 0, 0, 0, QUILLMERE_EFFECT_NONE, 0}, "... .. .. ..."},
    };
    // One row per case, so the pattern's row count equals the number of cases.
    const int32_t count = int32_t(sizeof cases / sizeof cases[0]);
    XmModule m;
    // Cases go into channel 1 and channel 0 stays empty. Cells come back row by row with channels
    // inside, so row k's case is at index k*2+1.
    m.channels = 2;
    m.orders = {0};
    m.patterns.resize(1);
    m.patterns[0].rows = count;
    for (int32_t k = 0; k < count; k++)
        m.patterns[0].at(k, 1, cases[k].file);
    ModulePtr module = load(buildXm(m));
    ASSERT_NE(module, nullptr);
    ASSERT_EQ(quillmere_module_pattern_rows(module.get(), 0), count);
    // A null buffer asks only for the count, rows times channels.
    ASSERT_EQ(quillmere_module_get_pattern(module.get(), 0, nullptr, 0), count * 2);
    std::vector<quillmere_cell> cells(size_t(count) * 2);
    ASSERT_EQ(quillmere_module_get_pattern(module.get(), 0, cells.data(), int32_t(cells.size())), count * 2);
    for (int32_t k = 0; k < count; k++) {
        const quillmere_cell& got = cells[size_t(k) * 2 + 1];
        const quillmere_cell& want = cases[k].expected;
        SCOPED_TRACE(cases[k].text);
        EXPECT_EQ(got.note, want.note);
        EXPECT_EQ(got.instrument, want.instrument);
        EXPECT_EQ(got.volume_command, want.volume_command);
        EXPECT_EQ(got.volume_value, want.volume_value);
        EXPECT_EQ(got.effect, want.effect);
        EXPECT_EQ(got.effect_value, want.effect_value);
        char text[QUILLMERE_CELL_TEXT_BYTES];
        // The return is the length of the text written, without its terminator.
        EXPECT_EQ(quillmere_cell_text(module.get(), &got, text, sizeof text), std::strlen(cases[k].text));
        EXPECT_STREQ(text, cases[k].text);
    }
    // A short room cuts the text; the room given is never overrun; no pattern, no cells.
    char small[5] = "zzzz";
    // cells[3] is row 1, channel 1, the C-4 case. A room of 4 holds three characters plus the
    // terminator, so "C-4" is all that comes back.
    EXPECT_EQ(quillmere_cell_text(module.get(), &cells[3], small, 4), 3u);
    EXPECT_STREQ(small, "C-4");
    quillmere_cell untouched{7, 7, 7, 7, 7, 7};
    // With zero room nothing is written, yet the full cell count is still returned.
    EXPECT_EQ(quillmere_module_get_pattern(module.get(), 0, &untouched, 0), count * 2);
    EXPECT_EQ(untouched.note, 7);
    // Only pattern 0 exists, so pattern 1 gives -1. A negative index has 0 rows.
    EXPECT_EQ(quillmere_module_get_pattern(module.get(), 1, cells.data(), 10), -1);
    EXPECT_EQ(quillmere_module_pattern_rows(module.get(), -1), 0);
}

TEST(ModuleView, TextForViews)
{
    // in is read for at most count bytes. room is the output size, terminator included, and utf8
    // is the expected result. The bytes are read as code page 437, so 0xC9 becomes "╔" and 0x80
    // becomes "Ç".
    struct Case {
        const char* in;
        size_t count, room;
        const char* utf8;
    } cases[] = {
        {"Plain", 64, 64, "Plain"},
        {"\xC9\xCD\xBB\n\x80", 64, 64, "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\n\xC3\x87"},   // box corners, a line feed, Ç
        {"ab\0cd", 64, 64, "ab"},             // the first 0 byte ends it
        {"abcdef", 3, 64, "abc"},             // so does the count
        {"a\xCD", 64, 4, "a"},                // a character never goes out in part
        {"", 64, 64, ""},
    };
    // For "a\xCD" with room 4, "═" takes three UTF-8 bytes. Writing it after "a" would need 5
    // bytes with the terminator, so it is dropped whole.
    for (const Case& c : cases) {
        char out[64];
        EXPECT_EQ(quillmere_text_utf8(c.in, c.count, out, c.room), std::strlen(c.utf8)) << c.in;
        EXPECT_STREQ(out, c.utf8) << c.in;
    }
    char out[8];
    // Tab, 0x7F and the lone 0xC3 each become '?'. The six characters fit in eight bytes.
    EXPECT_EQ(quillmere_text_printable("a\tb\x7F\xC3z", out, sizeof out), 6u);
    EXPECT_STREQ(out, "a?b??z");
    // 44100*3600+4410 frames is one hour and a tenth of a second at 44100 frames a second. A room
    // of 8 leaves seven characters, and the return counts those seven.
    EXPECT_EQ(quillmere_time_text(int64_t(44100) * 3600 + 4410, out, sizeof out), 7u);   // cut to the room
    EXPECT_STREQ(out, "1:00:00");
    char time[32];
    // 61 s plus 4409 frames is just under 0.1 s, so the tenths digit truncates to 0.
    quillmere_time_text(44100 * 61 + 4409, time, sizeof time);
    EXPECT_STREQ(time, "1:01.0");
}

// The carried song is a full XM image, so it starts with the 17-byte "Extended Module: "
// signature.
TEST(CarriedSong, TheLibraryCarriesItAndItsCredits)
{
    size_t size = 0;
    const char* song = static_cast<const char*>(quillmere_carried_song(&size));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(size, size_t(MODULE_IMAGE_SIZE));
    EXPECT_EQ(std::string(song, 17), "Extended Module: ");
    // A null size pointer still returns the same song pointer.
    EXPECT_EQ(quillmere_carried_song(nullptr), song);
    ModulePtr module = carried();
    ASSERT_NE(module, nullptr);
    quillmere_module_info info;
    ASSERT_TRUE(quillmere_module_get_info(module.get(), &info));
    // QUILLMERE_CARRIED_END_ORDER is the index of the last order.
    EXPECT_EQ(info.orders - 1, QUILLMERE_CARRIED_END_ORDER);   // the program ends at the last order
    // The credits are a string literal. Its length less the terminator must match the stated byte
    // count.
    EXPECT_EQ(sizeof QUILLMERE_CARRIED_CREDITS - 1, size_t(QUILLMERE_CARRIED_CREDITS_BYTES));
}

TEST(LoadError, NotAModuleKeepsItsNumberAndOldName)
{
    // The error starts as QUILLMERE_OK, so the check below shows that the load itself wrote the
    // code.
    int32_t error = QUILLMERE_OK;
    const char text[] = "RIFF, not a module";
    EXPECT_EQ(quillmere_module_load(text, sizeof text, &error), nullptr);
    EXPECT_EQ(error, QUILLMERE_ERROR_NOT_A_MODULE);
    // The number 2 is pinned, and the older name QUILLMERE_ERROR_NOT_XM must stay equal to it.
    EXPECT_EQ(QUILLMERE_ERROR_NOT_A_MODULE, 2);
    EXPECT_EQ(QUILLMERE_ERROR_NOT_XM, QUILLMERE_ERROR_NOT_A_MODULE);
    EXPECT_STREQ(quillmere_error_text(error), "not a module this library reads");
}

}  // namespace
