// Choosing a loader by the file's first bytes, the facts the format table gives a song, and the
// public numbers of the song layer's reasons for a failed load.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "quillmere/quillmere.h"

#include "playback/song_load.h"
#include "song/file.h"
#include "song/formats.h"
#include "song/loader.h"
#include "support/xm_builder.h"

namespace {

// Smallest loadable module: one order pointing at one empty pattern, built into XM bytes.
std::vector<uint8_t> oneModule()
{
    XmModule m;
    m.orders = {0};
    m.patterns.resize(1);
    return buildXm(m);
}

TEST(Formats, TheFirstBytesChooseTheFormat)
{
    struct Case {
        const char* what;
        std::string head;
        const char* format;   // null: no format
    };
    // Matching is exact and case sensitive, and it needs the blank after the colon. Any text after
    // the 17-byte prefix, such as a title, is allowed.
    const Case cases[] = {
        {"XM", "Extended Module: ", "XM"},
        {"XM with a title", "Extended Module: my song", "XM"},
        {"no blank after the colon", "Extended Module:X", nullptr},
        {"lower case", "extended module: ", nullptr},
        {"a zero where the blank is", std::string("Extended Module:\0", 17), nullptr},
        {"nothing", "", nullptr},
    };
    for (const Case& c : cases) {
        // Zero filled to SONG_SIGNATURE_BYTES, so a short or empty head is seen as trailing zeros.
        uint8_t head[SONG_SIGNATURE_BYTES] = {};
        std::memcpy(head, c.head.data(), c.head.size());
        const SongFormat* format = songFormatOf(head);
        if (c.format == nullptr) {
            EXPECT_EQ(format, nullptr) << c.what;
        } else {
            ASSERT_NE(format, nullptr) << c.what;
            EXPECT_STREQ(format->name, c.format) << c.what;
        }
    }
}

TEST(Formats, ALoadedSongCarriesItsFormatsNameAndSet)
{
    const std::vector<uint8_t> bytes = oneModule();
    // Preset to a failure value, so the test proves that a successful load writes SONG_LOAD_OK.
    SongLoadError error = SONG_LOAD_NO_STREAM;
    Song* song = loadSongFromMemory(bytes.data(), bytes.size(), &error);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(error, SONG_LOAD_OK);
    EXPECT_STREQ(song->formatName, "XM");
    // The format name and default behaviour set come from the matched format's table entry.
    EXPECT_EQ(song->defaultBehaviourSet, SONG_BEHAVIOUR_FT2);
    releaseSong(song);
}

TEST(Formats, BytesNoFormatRecognisesAreNotAModuleOnEveryPath)
{
    std::vector<uint8_t> bytes = oneModule();
    // A lower-case first byte breaks the signature. Each of the four entry points below, including
    // the handle-based one and the public API, must then report "not a module".
    bytes[0] = 'e';
    SongLoadError error = SONG_LOAD_OK;
    EXPECT_EQ(loadSongFromMemory(bytes.data(), bytes.size(), &error), nullptr);
    EXPECT_EQ(error, SONG_LOAD_NOT_A_MODULE);

    error = SONG_LOAD_OK;
    FileHandle* handle = fileOpenMemory(bytes.data(), int32_t(bytes.size()));
    ASSERT_NE(handle, nullptr);
    // The handle opened by fileOpenMemory stays owned by the caller, who closes it after the
    // failed load.
    EXPECT_EQ(loadSongFrom(handle, nullptr, &error), nullptr);
    fileClose(handle);
    EXPECT_EQ(error, SONG_LOAD_NOT_A_MODULE);

    error = SONG_LOAD_OK;
    EXPECT_EQ(loadSongFromMemoryInstalled(bytes.data(), bytes.size(), &error), nullptr);
    EXPECT_EQ(error, SONG_LOAD_NOT_A_MODULE);

    int32_t publicError = QUILLMERE_OK;
    EXPECT_EQ(quillmere_module_load(bytes.data(), bytes.size(), &publicError), nullptr);
    EXPECT_EQ(publicError, QUILLMERE_ERROR_NOT_A_MODULE);
}

TEST(Formats, AFileEndingInsideTheSignatureReadTellsWhereItEnded)
{
    const std::vector<uint8_t> whole = oneModule();
    // Each cut ends inside the signature read but past the 17-byte prefix. The song still loads,
    // with truncatedAt set to the cut size.
    for (size_t size : {size_t(17), size_t(40), size_t(SONG_SIGNATURE_BYTES - 1)}) {
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(size));
        // A null error pointer is accepted.
        Song* song = loadSongFromMemory(cut.data(), cut.size(), nullptr);
        ASSERT_NE(song, nullptr) << size;
        EXPECT_EQ(song->truncatedAt, int32_t(size));
        releaseSong(song);
    }
}

TEST(Formats, EveryReasonHasItsPublicNumber)
{
    struct Case {
        SongLoadError reason;
        int32_t number;
    };
    const Case cases[] = {
        {SONG_LOAD_OK, QUILLMERE_OK},
        {SONG_LOAD_NO_STREAM, QUILLMERE_ERROR_NO_STREAM},
        {SONG_LOAD_NOT_A_MODULE, QUILLMERE_ERROR_NOT_A_MODULE},
        {SONG_LOAD_TOO_MANY_CHANNELS, QUILLMERE_ERROR_TOO_MANY_CHANNELS},
        {SONG_LOAD_TOO_MANY_PATTERNS, QUILLMERE_ERROR_TOO_MANY_PATTERNS},
        {SONG_LOAD_TOO_MANY_ROWS, QUILLMERE_ERROR_TOO_MANY_ROWS},
        {SONG_LOAD_TOO_MANY_SAMPLES, QUILLMERE_ERROR_TOO_MANY_SAMPLES},
        {SONG_LOAD_SAMPLE_TOO_LONG, QUILLMERE_ERROR_SAMPLE_TOO_LONG},
        {SONG_LOAD_OUT_OF_MEMORY, QUILLMERE_ERROR_OUT_OF_MEMORY},
        {SONG_LOAD_TOO_LARGE, QUILLMERE_ERROR_TOO_LARGE},
        {SONG_LOAD_ERROR_COUNT, QUILLMERE_ERROR_NOT_A_MODULE},    // no reason: read as not a module
        {SongLoadError(-1), QUILLMERE_ERROR_NOT_A_MODULE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(publicLoadError(c.reason), c.number) << int(c.reason);
}

}  // namespace
