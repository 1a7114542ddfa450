// The stream-callback table, the file layer over it, and the memory streams: the program's over
// the carried image and the library's own.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "quillmere/quillmere.h"

#include "app/memstream.h"
#include "support/module_image.h"
#include "song/file.h"
#include "song/memory_stream.h"

namespace {

// Fake callbacks that record what the file layer hands them.
struct FakeStream {
    // Nonzero, so the open succeeds, and distinctive, so the tests can check that this value (not
    // the FileHandle pointer) becomes the handle's userHandle and is what every later callback
    // receives. FailedOpenAndNullHandles sets it to 0 to make the open fail.
    intptr_t openResult = 77;
    int opens = 0, closes = 0;
    const void* openName = nullptr;
    intptr_t lastHandle = 0;
    void* readBuffer = nullptr;
    // seekMode starts at -1 rather than 0 because 0 is a real seek mode; a -1 left after a test
    // shows that fakeSeek was never called.
    int32_t readCount = 0, seekOffset = 0, seekMode = -1;
};
// The callbacks are plain function pointers with no context argument, so they record into this one
// global, which SetUp resets before each test.
FakeStream fake;

intptr_t fakeOpen(const void* name)
{
    fake.opens++;
    fake.openName = name;
    return fake.openResult;
}
void fakeClose(intptr_t h)
{
    fake.closes++;
    fake.lastHandle = h;
}
int32_t fakeRead(void* buffer, int32_t count, intptr_t h)
{
    fake.readBuffer = buffer;
    fake.readCount = count;
    fake.lastHandle = h;
    // Returns one less than asked, so the tests can tell that fileRead passes back the callback's
    // result and not the requested count: asking 8 gives 7.
    return count - 1;
}
int32_t fakeSeek(intptr_t h, int32_t offset, int32_t mode)
{
    fake.lastHandle = h;
    fake.seekOffset = offset;
    fake.seekMode = mode;
    // A fixed, recognisable result so the tests can see fileSeek return the callback's value
    // unchanged; fakeTell's 555 serves the same purpose.
    return 1234;
}
int32_t fakeTell(intptr_t h)
{
    fake.lastHandle = h;
    return 555;
}

class FileLayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake = FakeStream{};
        setFileCallbacks(fakeOpen, fakeClose, fakeRead, fakeSeek, fakeTell);
    }
    // Clears the table after each test, so no other test calls these fakes through a table left
    // installed.
    void TearDown() override { setFileCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr); }
};

TEST_F(FileLayer, PartialSetClearsTheWholeTable)
{
    ASSERT_TRUE(fileCallbacksInstalled());
    // Each pass reinstalls the full set and then leaves slot `missing` null. The test expects one
    // null pointer to clear all five slots, and fileOpen to then return null without calling open,
    // which is why fake.opens must still be 0 at the end.
    for (int missing = 0; missing < 5; missing++) {
        setFileCallbacks(fakeOpen, fakeClose, fakeRead, fakeSeek, fakeTell);
        setFileCallbacks(missing == 0 ? nullptr : fakeOpen, missing == 1 ? nullptr : fakeClose,
                         missing == 2 ? nullptr : fakeRead, missing == 3 ? nullptr : fakeSeek,
                         missing == 4 ? nullptr : fakeTell);
        SCOPED_TRACE(missing);
        EXPECT_FALSE(fileCallbacksInstalled());
        EXPECT_EQ(fileCallbacks.openFn, nullptr);
        EXPECT_EQ(fileCallbacks.closeFn, nullptr);
        EXPECT_EQ(fileCallbacks.readFn, nullptr);
        EXPECT_EQ(fileCallbacks.seekFn, nullptr);
        EXPECT_EQ(fileCallbacks.tellFn, nullptr);
        EXPECT_EQ(fileOpen(nullptr), nullptr);
    }
    EXPECT_EQ(fake.opens, 0);
}

TEST_F(FileLayer, PassesArgumentsThroughInTheirOrder)
{
    int name = 0;
    FileHandle* handle = fileOpen(&name);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(fake.openName, &name);
    // The handle wraps whatever open returned; 77 here.
    EXPECT_EQ(handle->userHandle, 77);

    char buffer[8];
    EXPECT_EQ(fileRead(buffer, 8, handle), 7);
    EXPECT_EQ(fake.readBuffer, buffer);
    EXPECT_EQ(fake.readCount, 8);
    EXPECT_EQ(fileSeek(handle, -60, 2), 1234);
    EXPECT_EQ(fake.seekOffset, -60);
    EXPECT_EQ(fake.seekMode, 2);
    EXPECT_EQ(fileTell(handle), 555);
    EXPECT_EQ(fake.lastHandle, 77);

    // Reset so the check after fileClose proves that close itself passed userHandle 77.
    fake.lastHandle = 0;
    fileClose(handle);
    EXPECT_EQ(fake.closes, 1);
    EXPECT_EQ(fake.lastHandle, 77);
}

TEST_F(FileLayer, FailedOpenAndNullHandles)
{
    // An open callback that returns 0 counts as failure: fileOpen returns null, yet the callback
    // was still called once.
    fake.openResult = 0;
    EXPECT_EQ(fileOpen(nullptr), nullptr);
    EXPECT_EQ(fake.opens, 1);

    char buffer[4] = {1, 2, 3, 4};
    // A null handle makes read, seek and tell return 0 and close do nothing, without reaching any
    // callback. The untouched readCount, seekMode, closes and buffer[0] show this.
    EXPECT_EQ(fileRead(buffer, 4, nullptr), 0);
    EXPECT_EQ(fileSeek(nullptr, 10, 0), 0);
    EXPECT_EQ(fileTell(nullptr), 0);
    fileClose(nullptr);
    EXPECT_EQ(fake.closes, 0);
    EXPECT_EQ(fake.readCount, 0);
    EXPECT_EQ(fake.seekMode, -1);
    EXPECT_EQ(buffer[0], 1);
}

TEST_F(FileLayer, HandleOutlivingItsCallbacksCallsNothing)
{
    FileHandle* handle = fileOpen(nullptr);
    ASSERT_NE(handle, nullptr);
    // Clearing the table after a successful open leaves the handle in place, but calls through it
    // then return 0 and fileClose does not reach fakeClose.
    setFileCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
    char buffer[4];
    EXPECT_EQ(fileRead(buffer, 4, handle), 0);
    EXPECT_EQ(fileSeek(handle, 1, 0), 0);
    EXPECT_EQ(fileTell(handle), 0);
    fileClose(handle);
    EXPECT_EQ(fake.closes, 0);
}

// The two streams over bytes in memory, with one set of reading rules: the program's over the
// carried image (app/memstream) and the library's own (song/memory_stream, behind songLoadMemory).
MemoryStream libraryStream;

// Puts both memory streams behind the same shape so that one test body runs against each. point
// sets base, size and position directly, bypassing any open call.
struct ReaderUnderTest {
    const char* name;
    void (*point)(const unsigned char* base, int32_t size, int32_t position);
    int32_t (*read)(void* buffer, int32_t count);
    void (*seek)(int32_t offset, int32_t mode);
    int32_t (*position)();
};
// The image stream is a single global reached through handle 1; the library stream is passed by
// pointer and its position is read straight from the struct.
const ReaderUnderTest readers[] = {
    {"the image stream",
     [](const unsigned char* base, int32_t size, int32_t position) { imageStream = ImageStream{size, position, base}; },
     [](void* buffer, int32_t count) { return memRead(buffer, count, 1); },
     [](int32_t offset, int32_t mode) { memSeek(1, offset, mode); }, [] { return memTell(1); }},
    {"the library's memory stream",
     [](const unsigned char* base, int32_t size, int32_t position) { libraryStream = MemoryStream{size, position, base}; },
     [](void* buffer, int32_t count) { return memoryStreamRead(&libraryStream, buffer, count); },
     [](int32_t offset, int32_t mode) { memoryStreamSeek(&libraryStream, offset, mode); },
     [] { return libraryStream.position; }},
};

class MemoryStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // imageStream is shared global state, so it is saved here and restored in TearDown.
        saved = imageStream;
        imageStream = ImageStream{};
        // The value i*7+3 gives each of the 100 bytes a different value (7 and 256 share no
        // factor), so a copy taken from the wrong offset shows up in memcmp.
        for (size_t i = 0; i < bytes.size(); i++)
            bytes[i] = uint8_t(i * 7 + 3);
    }
    void TearDown() override { imageStream = saved; }
    ImageStream saved{};
    std::vector<uint8_t> bytes = std::vector<uint8_t>(100);
};

TEST_F(MemoryStreamTest, OpenSetsImageAndKeepsPosition)
{
    imageStream.position = 123;
    // memOpen ignores its name and returns nonzero on success. It points the stream at moduleImage
    // but leaves the position alone: 123 survives the first open, 40 survives a reopen, and
    // memClose keeps it too.
    EXPECT_NE(memOpen(nullptr), 0);
    // 97400 is the same size the seek cases below expect for moduleImage.
    EXPECT_EQ(imageStream.size, 97400);
    EXPECT_EQ(imageStream.base, moduleImage);
    EXPECT_EQ(imageStream.position, 123);
    memSeek(1, 40, 0);
    EXPECT_NE(memOpen("ignored"), 0);
    EXPECT_EQ(imageStream.position, 40);
    memClose(1);
    EXPECT_EQ(memTell(1), 40);
}

TEST_F(MemoryStreamTest, ReadCopiesFromPositionAndStopsAtEnd)
{
    for (const ReaderUnderTest& r : readers) {
        SCOPED_TRACE(r.name);
        r.point(bytes.data(), int32_t(bytes.size()), 30);
        uint8_t out[20];
        // Filling with 0xEE shows that nothing past the returned count is written: reading 5 from
        // position 30 copies bytes 30 to 34 and moves to 35.
        std::memset(out, 0xEE, sizeof out);
        EXPECT_EQ(r.read(out, 5), 5);
        EXPECT_EQ(std::memcmp(out, bytes.data() + 30, 5), 0);
        EXPECT_EQ(out[5], 0xEE);
        EXPECT_EQ(r.position(), 35);

        r.point(bytes.data(), int32_t(bytes.size()), 90);  // ten bytes before the end
        std::memset(out, 0xEE, sizeof out);
        // A read is cut at the end: from 90, asking 20 returns the 10 left and stops at 100.
        EXPECT_EQ(r.read(out, 20), 10);
        EXPECT_EQ(std::memcmp(out, bytes.data() + 90, 10), 0);
        EXPECT_EQ(out[10], 0xEE);  // beyond the returned bytes the buffer is left alone
        EXPECT_EQ(r.position(), 100);

        std::memset(out, 0xEE, sizeof out);
        EXPECT_EQ(r.read(out, 20), 0);
        EXPECT_EQ(out[0], 0xEE);
        EXPECT_EQ(r.position(), 100);

        r.point(bytes.data(), int32_t(bytes.size()), 90);
        EXPECT_EQ(r.read(out, 10), 10);  // exactly to the end
        EXPECT_EQ(r.read(out, -5), 0);   // a negative count reads nothing
        EXPECT_EQ(r.position(), 100);
    }
}

TEST_F(MemoryStreamTest, SeekModesAndClamps)
{
    struct Case {
        int32_t from, offset, mode, expected;
    };
    // Each case gives from, offset, mode, expected. Mode 0 is absolute, 1 is relative (50+23=73),
    // and 2 is from the end (97400-60=97340). Results clamp to [0, 97400]. Modes 3 and 7 leave the
    // position unchanged. The int32 extremes must clamp without overflow: 97400 plus 2147483647
    // ends at 97400.
    const Case cases[] = {
        {50, 0, 2, 97400},       {50, -60, 2, 97340},  {50, 97401, 0, 97400}, {50, 200000, 0, 97400},
        {50, 23, 1, 73},         {97390, 23, 1, 97400}, {50, 7, 0, 7},        {50, 9, 3, 50},
        {50, -1, 7, 50},         {10, -1000, 1, 0},     {50, -5, 0, 0},       {50, -97401, 2, 0},
        {97400, 2147483647, 1, 97400}, {50, -2147483647 - 1, 1, 0},
    };
    for (const ReaderUnderTest& r : readers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << r.name << ": " << c.from << " " << c.offset << " " << c.mode);
            // Every case starts over moduleImage with MODULE_IMAGE_SIZE, so 97400 in the table is
            // that size.
            r.point(moduleImage, MODULE_IMAGE_SIZE, c.from);
            r.seek(c.offset, c.mode);
            EXPECT_EQ(r.position(), c.expected);
        }
    }
}

}  // namespace
