// The module player's text and command line: times, the header and status within 80 columns,
// meters by charset, the facts read from an XM file's bytes, and the options.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "quillmere/quillmere.h"

#include "app/player_options.h"
#include "app/player_view.h"
#include "support/xm_info.h"
#include "support/xm_builder.h"

namespace {

// Splits text into lines without their feeds. Every line, the last one included, must end in a
// line feed; otherwise the test fails and the unterminated tail is dropped.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        EXPECT_NE(end, std::string::npos) << "every line ends with a line feed";
        if (end == std::string::npos)
            break;
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// Formats a frame count at 44100 frames a second into a 32-byte buffer.
std::string timeText(int64_t frames)
{
    char out[32];
    formatTime(frames, 44100, out, sizeof out);
    return out;
}

// Renders the header at 44100 Hz and checks that the returned length equals the text's own length.
// A length that reaches the buffer's last usable byte counts as cut, so a header that fills the
// buffer fails instead of passing truncated.
std::string header(const ViewModule& facts, bool utf8)
{
    // Static, so each call overwrites it; the std::string returned is a copy, and earlier results
    // are not disturbed.
    static char out[VIEW_HEADER_BYTES];
    size_t length = viewHeader(facts, 44100, utf8, out, sizeof out);
    EXPECT_EQ(length, std::strlen(out));
    EXPECT_LT(length, sizeof out - 1) << "the header was cut";
    return out;
}

// Renders the status line and the meters at 44100 Hz; unlike header, this helper does not check
// for a cut text.
std::string status(const ViewStatus& s, bool utf8)
{
    char out[VIEW_STATUS_BYTES];
    viewStatus(s, 44100, utf8, out, sizeof out);
    return out;
}

// Runs a name through printableName into a buffer of the view's name size.
std::string printable(const char* name)
{
    char out[VIEW_NAME_BYTES];
    printableName(name, out, sizeof out);
    return out;
}

// The header's facts as the XM facts of a loaded song give them.
ViewModule factsOf(const XmInfo& info, const char* fileName, int64_t frames, bool bounded)
{
    // One static record is reset on each call and returned by value, so every caller gets its own
    // copy and nothing from an earlier song lingers in it.
    static ViewModule facts;
    facts = ViewModule{};
    std::snprintf(facts.facts.format, sizeof facts.facts.format, "XM");
    std::snprintf(facts.facts.title, sizeof facts.facts.title, "%s", info.moduleName);
    std::snprintf(facts.facts.tracker, sizeof facts.facts.tracker, "%s", info.trackerName);
    facts.facts.version = info.version;
    facts.facts.orders = info.songLength;
    facts.facts.restart = info.restartPosition;
    facts.facts.channels = info.channels;
    facts.facts.patterns = info.patterns;
    facts.facts.instruments = info.instruments;
    // Bit 0 of the XM flags selects linear periods.
    facts.facts.linear = (info.flags & 1) != 0;
    facts.facts.speed = info.speed;
    facts.facts.tempo = info.bpm;
    facts.facts.named_instruments = info.namedInstruments;
    // Copies no more names than the view can hold, even when the XM facts count more.
    for (int32_t i = 0; i < info.namedInstruments && i < VIEW_MAX_INSTRUMENTS; i++)
        std::snprintf(facts.instrumentNames[i], sizeof facts.instrumentNames[i], "%s", info.instrumentNames[i]);
    std::snprintf(facts.fileName, sizeof facts.fileName, "%s", fileName);
    facts.durationFrames = frames;
    facts.durationBounded = bounded;
    return facts;
}

// Columns on the screen: UTF-8 continuation bytes take none.
size_t columns(const std::string& line)
{
    // Counts each byte that is not of the form 10xxxxxx, so a multibyte character adds 1, just as
    // an ASCII byte does.
    size_t n = 0;
    for (unsigned char c : line)
        n += (c & 0xC0) != 0x80;
    return n;
}

// Times are cut, not rounded, to tenths. For example, 4409 frames is 0.09998 s and shows 0:00.0,
// while 4410 frames shows 0:00.1. Hours appear only from 3600 s on, and a negative count shows as
// zero.
TEST(PlayerView, TimesCutToTenths)
{
    struct Case {
        int64_t frames;
        const char* text;
    } cases[] = {
        {0, "0:00.0"},          {4409, "0:00.0"},       {4410, "0:00.1"},      {44100 * 59 + 44099, "0:59.9"},
        {44100 * 60, "1:00.0"}, {44100 * 3599, "59:59.0"}, {44100 * 3600, "1:00:00.0"}, {-5, "0:00.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(timeText(c.frames), c.text) << c.frames;
}

// Every XM fact at its longest: a full 20-character title and tracker name, 256 orders and
// patterns, 32 channels, and 128 instruments, all of them named.
XmInfo fullInfo()
{
    XmInfo info{};
    std::strcpy(info.moduleName, "A module name of 20c");
    std::strcpy(info.trackerName, "FastTracker v2.00   ");
    info.version = 0x0104;
    info.songLength = 256;
    info.restartPosition = 255;
    info.channels = 32;
    info.patterns = 256;
    info.instruments = 128;
    info.speed = 31;
    info.bpm = 255;
    info.namedInstruments = 128;
    for (int i = 0; i < 128; i++)
        std::snprintf(info.instrumentNames[i], sizeof info.instrumentNames[i], "instrument name %03d..", i);
    return info;
}

TEST(PlayerView, HeaderFitsEightyColumnsAndTwentyFourRowsWithEverythingAtItsLongest)
{
    for (bool utf8 : {true, false}) {
        // A 203-character file name, much wider than any line, must still be cut to fit.
        std::string name = std::string(200, 'f') + ".xm";
        // Five hours with durationBounded set; the text expected below ends the duration with a
        // trailing +.
        std::string text = header(factsOf(fullInfo(), name.c_str(), int64_t(44100) * 3600 * 5, true), utf8);
        std::vector<std::string> lines = linesOf(text);
        for (const std::string& line : lines)
            EXPECT_LE(columns(line), 79u) << line;
        // With the status and two meter lines below it, the screen holds it all.
        EXPECT_LE(lines.size() + 3, 24u);
        // Of the 128 named instruments, 35 are listed (128 − 93) and the rest are summed up in
        // this one phrase.
        EXPECT_NE(text.find("... and 93 more"), std::string::npos);
        EXPECT_NE(text.find("Duration 5:00:00.0+"), std::string::npos);
        // This three-byte sequence appears exactly when utf8 is set, so the ASCII header holds
        // none of it.
        EXPECT_EQ(utf8, text.find("\xE2\x94\x80") != std::string::npos);
    }
}

TEST(PlayerView, InstrumentNamesRunDownTheColumnsAndStopAtTheLastOneNamed)
{
    XmInfo info{};
    info.namedInstruments = 6;
    // Slots 3 and 5 are empty and slot 6 holds only spaces. The blank in the middle still takes
    // its number, while the two trailing blanks are dropped, which leaves four numbered slots.
    const char* names[6] = {"kick", "snare", "", "hat", "", "  "};
    for (int i = 0; i < 6; i++)
        std::strcpy(info.instrumentNames[i], names[i]);
    std::string text = header(factsOf(info, "x.xm", 0, false), false);
    // Four names (the blank ones at the end left out) in two rows: 01 and 03 on the first.
    EXPECT_NE(text.find("01 kick                   03\n"), std::string::npos) << text;
    // Both columns are 26 wide: "02 snare" is padded by 18 spaces, just as "01 kick" is by 19. A
    // blank name leaves its number with nothing after it.
    EXPECT_NE(text.find("02 snare                  04 hat\n"), std::string::npos) << text;
    // Neither 05 nor 06 appears, since 04 is the last name kept.
    EXPECT_EQ(text.find("05"), std::string::npos);
}

TEST(PlayerView, StatusLineAndMetersByCharset)
{
    ViewStatus s{};
    s.file = 2;
    s.files = 3;
    // Order, song length, pattern, row and row count show as hex: 0x1F shows as 1F.
    s.order = 0x1F;
    s.songLength = 0x40;
    s.pattern = 0x2A;
    s.row = 0x3F;
    s.rows = 0x40;
    s.speed = 6;
    s.tempo = 125;
    s.elapsedFrames = 44100 * 61;
    s.durationFrames = 44100 * 3600 * 2;
    s.paused = true;
    s.looping = true;
    // Seventeen channels: sixteen meters fill the second line and the seventeenth goes on a third
    // line.
    s.channels = 17;
    s.levels[0] = 255;
    s.levels[1] = 1;
    s.levels[16] = 128;
    // Bit 2 mutes the third channel, which the ASCII meter draws as --.
    s.muted = 1u << 2;
    for (bool utf8 : {true, false}) {
        std::vector<std::string> lines = linesOf(status(s, utf8));
        ASSERT_EQ(lines.size(), 3u);   // status, channels 1-16, channel 17
        // 61 s shows as 1:01.0 and two hours as 2:00:00.0; PAUSED and LOOP follow the times when
        // they are set.
        EXPECT_EQ(lines[0], "2/3  Ord 1F/40  Pat 2A  Row 3F/40  Spd 6  BPM 125  1:01.0/2:00:00.0 PAUSED LOOP");
        for (const std::string& line : lines)
            EXPECT_LE(columns(line), 79u);
        // Each meter takes four columns: a space and three cells.
        EXPECT_EQ(columns(lines[1]), 16u * 4);
        if (utf8) {
            // Each full cell is a three-byte character, so the first ten bytes hold the space and
            // three full cells.
            EXPECT_EQ(lines[1].substr(0, 10), " \xE2\x96\x88\xE2\x96\x88\xE2\x96\x88");   // full
            EXPECT_EQ(lines[2], " \xE2\x96\x88\xE2\x96\x88\xE2\x96\x8E");   // 128: 18 of 24 eighths
        } else {
            EXPECT_EQ(lines[1].substr(0, 12), " ### .   -- ");   // full, the least sound, muted
            // Level 128 in ASCII: two full cells and a dot for the part-filled one.
            EXPECT_EQ(lines[2], " ##.");
        }
    }
}

TEST(PlayerView, KeysFitTheScreen)
{
    // Every line of the key help must fit within 79 columns.
    for (const std::string& line : linesOf(viewKeys()))
        EXPECT_LE(columns(line), 79u) << line;
}

TEST(PlayerView, NamesKeepOnlyPrintableAscii)
{
    // Every byte below a space or above 0x7E becomes its own ?, so the four such bytes here give
    // four marks.
    EXPECT_EQ(printable("a\tb\x7F\xC3\xA9z"), "a?b???z");
    EXPECT_EQ(printable(""), "");
    char small[4];
    // A 4-byte buffer keeps three characters and the terminator; the return value is the length
    // kept, 3, not the source's 6.
    EXPECT_EQ(printableName("abcdef", small, sizeof small), 3u);
    EXPECT_STREQ(small, "abc");
}

TEST(XmInfo, ReadsTheNamesTheLoaderKeptAndOnlyThoseATruncatedFileHolds)
{
    // Three orders over two patterns and three instruments; only the second instrument carries
    // samples, two of them.
    XmModule m;
    m.name = "the module";
    m.channels = 5;
    m.speed = 3;
    m.bpm = 140;
    m.restart = 1;
    m.orders = {0, 1, 0};
    XmPattern busy;
    busy.at(3, 2, xmCell(49, 1, 0x40, FX_SPEED_TEMPO, 5));
    m.patterns = {busy, XmPattern{}};
    for (const char* name : {"first", "second has samples", "third"}) {
        XmInstrument instrument;
        instrument.name = name;
        if (std::strcmp(name, "second has samples") == 0) {
            XmSample sample;
            sample.frames = squareWave(300, 10, 1000);
            instrument.samples = {sample, sample};
        }
        m.instruments.push_back(instrument);
    }
    std::vector<uint8_t> bytes = buildXm(m);
    XmInfo info;
    Song* song = loadXmBytes(bytes);
    ASSERT_TRUE(xmReadInfo(song, &info));
    songFree(song);
    EXPECT_STREQ(info.moduleName, "the module");
    // The tracker name is the one that buildXm writes.
    EXPECT_STREQ(info.trackerName, "xm builder");
    EXPECT_EQ(info.channels, 5);
    EXPECT_EQ(info.songLength, 3);
    EXPECT_EQ(info.restartPosition, 1);
    EXPECT_EQ(info.speed, 3);
    EXPECT_EQ(info.bpm, 140);
    ASSERT_EQ(info.namedInstruments, 3);
    EXPECT_STREQ(info.instrumentNames[1], "second has samples");
    EXPECT_STREQ(info.instrumentNames[2], "third");

    // Cut inside the third instrument's header: the first two names stay.
    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 20);
    song = loadXmBytes(cut);
    ASSERT_TRUE(xmReadInfo(song, &info));
    EXPECT_EQ(info.namedInstruments, 2);
    songFree(song);
    // A null song gives false.
    EXPECT_FALSE(xmReadInfo(nullptr, &info));
}

// The header made from the public module is the one the 1.0 song's XM facts give, names, counts,
// duration and set alike; a module cut inside its third instrument keeps the two names it holds.
TEST(PlayerView, TheHeaderFromThePublicModuleIsTheOneTheXmFactsGive)
{
    XmModule m;
    m.name = "public facts";
    m.channels = 3;
    m.speed = 4;
    m.bpm = 150;
    // Two orders, both on the single 8-row pattern.
    m.orders = {0, 0};
    m.patterns.resize(1);
    m.patterns[0].rows = 8;
    // Blank names sit in slots 2 and 4, so the header lists kick and bass line under their own
    // numbers, 01 and 03.
    for (const char* name : {"kick", "", "bass line", ""}) {
        XmInstrument instrument;
        instrument.name = name;
        m.instruments.push_back(instrument);
    }
    std::vector<uint8_t> bytes = buildXm(m);
    // Each pass loads both the whole file and a copy that is 20 bytes short.
    for (std::vector<uint8_t> file : {bytes, std::vector<uint8_t>(bytes.begin(), bytes.end() - 20)}) {
        // The view and the scan are both taken with the same compat set.
        for (int32_t set : {QUILLMERE_COMPAT_EXACT, QUILLMERE_COMPAT_FT2}) {
            quillmere_module* module = quillmere_module_load(file.data(), file.size(), nullptr);
            ASSERT_NE(module, nullptr);
            static ViewModule view;
            // The control byte in the file name is shown as ?, so the facts built by hand use
            // dir/?song.xm.
            ASSERT_TRUE(viewModuleOf(module, set, "dir/\x01song.xm", &view));
            quillmere_module_scan scan;
            ASSERT_TRUE(quillmere_module_get_scan(module, set, &scan));
            quillmere_module_free(module);

            XmInfo info;
            Song* song = loadXmBytes(file);
            ASSERT_TRUE(xmReadInfo(song, &info));
            songFree(song);
            ViewModule facts = factsOf(info, "dir/?song.xm", scan.duration_frames, scan.duration_bounded);
            // Subsongs and the FT2 flag come from the scan and from the set, not from the XM
            // facts.
            facts.subsongs = scan.subsongs;
            facts.ft2 = set == QUILLMERE_COMPAT_FT2;

            static char fromModule[VIEW_HEADER_BYTES];
            // The header drawn from the public module must match, byte for byte, the one built
            // from the XM facts.
            viewHeader(view, 44100, true, fromModule, sizeof fromModule);
            std::string expected = header(facts, true);
            EXPECT_EQ(fromModule, expected);
            EXPECT_NE(expected.find("public facts"), std::string::npos);
            EXPECT_NE(expected.find("03 bass line"), std::string::npos) << expected;
        }
    }
}

TEST(PlayerOptions, Table)
{
    // After --, every argument is a file even if it looks like an option, and a lone - is a file.
    // An unknown option, or --loop with no file, sets the error text, while files named beside it
    // are still collected.
    struct Case {
        std::vector<const char*> args;
        bool help, version, loop;
        std::vector<std::string> files;
        bool error;
    } cases[] = {
        {{"a.xm"}, false, false, false, {"a.xm"}, false},
        {{"--loop", "a.xm", "b.xm"}, false, false, true, {"a.xm", "b.xm"}, false},
        {{"--help"}, true, false, false, {}, false},
        {{"-h", "a.xm"}, true, false, false, {"a.xm"}, false},
        {{"--version"}, false, true, false, {}, false},
        {{"--", "--loop", "-"}, false, false, false, {"--loop", "-"}, false},
        {{"-"}, false, false, false, {"-"}, false},
        {{"--loop"}, false, false, true, {}, true},            // no file
        {{"--lop", "a.xm"}, false, false, false, {"a.xm"}, true},
        {{"-x"}, false, false, false, {}, true},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"quillmere"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // One slot per argument, so any argument could land as a file name.
        std::vector<const char*> files(argv.size());
        PlayerOptions options{};
        options.file = files.data();
        parsePlayerOptions(int(argv.size()), argv.data(), &options);
        // Failures are labelled with the case's first argument.
        std::string what = c.args.empty() ? "" : c.args[0];
        EXPECT_EQ(options.help, c.help) << what;
        EXPECT_EQ(options.version, c.version) << what;
        EXPECT_EQ(options.loop, c.loop) << what;
        EXPECT_EQ(std::vector<std::string>(files.begin(), files.begin() + options.files), c.files) << what;
        // Any non-empty error text counts as an error.
        EXPECT_EQ(options.error[0] != 0, c.error) << what;
    }
}

}  // namespace

namespace {

TEST(PlayerOptions, StartSecondsBecomeFrames)
{
    struct Case {
        const char* value;
        int64_t frames;   // -1: refused
    };
    // Seconds become frames at 44100 a second, rounded to the nearest frame. For example, 1.5
    // gives 66150, 0.00001 gives 0.441 and so 0, 0.00002 gives 0.882 and so 1, and 90.25 gives
    // 3980025. A negative value, an exponent, two points, empty text and ten fraction digits are
    // all refused.
    const Case cases[] = {{"0", 0},        {"2", 88200},      {"1.5", 66150},   {"0.00001", 0},
                          {"0.00002", 1},  {"90.25", 3980025}, {"x", -1},        {"-1", -1},
                          {"1.2.3", -1},   {"1e3", -1},        {"", -1},         {"0.1234567891", -1}};
    for (const Case& c : cases) {
        // A file follows the value, so any error comes from the value alone.
        const char* argv[] = {"quillmere", "--start", c.value, "a.xm"};
        const char* files[4];
        PlayerOptions options{};
        options.file = files;
        parsePlayerOptions(4, argv, &options);
        if (c.frames < 0) {
            EXPECT_NE(options.error[0], 0) << c.value;
        } else {
            EXPECT_EQ(options.error[0], 0) << c.value << ": " << options.error;
            EXPECT_EQ(options.startFrame, c.frames) << c.value;
        }
    }
}

}  // namespace
