// The carried module, loaded through the memory stream as the program loads it.
#include <gtest/gtest.h>

#include "quillmere/quillmere.h"

#include "app/memstream.h"
#include "support/module_image.h"
#include "song/loader.h"

namespace {

// imageStream is shared between tests, so its position is reset before opening. The buffer has
// room for a NUL after the 17 bytes, which lets STREQ compare it as a string.
TEST(CarriedModule, StreamBeginsWithTheSignature)
{
    imageStream.position = 0;
    ASSERT_NE(memOpen(nullptr), 0);
    char head[18] = {};
    EXPECT_EQ(memRead(head, 17, 1), 17);
    EXPECT_STREQ(head, "Extended Module: ");
    EXPECT_EQ(memTell(1), 17);
}

TEST(CarriedModule, LoadsWithTheSongsFacts)
{
    // The loader reads through the memory-stream callbacks, starting from the image's first byte.
    setFileCallbacks(memOpen, memClose, memRead, memSeek, memTell);
    imageStream.position = 0;
    Song* song = songLoad(nullptr, nullptr);
    ASSERT_NE(song, nullptr);
    // The whole image is read: the last sample's data ends at the last byte.
    EXPECT_EQ(imageStream.position, MODULE_IMAGE_SIZE);
    EXPECT_EQ(song->songLength, 39);
    EXPECT_EQ(song->restartPosition, 0);
    EXPECT_EQ(song->channelCount, 20);
    EXPECT_EQ(song->patternCount, 33);
    EXPECT_EQ(song->instrumentCount, 13);
    EXPECT_TRUE(song->linearPeriods);
    EXPECT_EQ(song->defaultSpeed, 6);
    EXPECT_EQ(song->defaultBpm, 125);
    for (int p = 0; p < song->patternCount; p++) {
        EXPECT_GT(song->patterns[p].rows, 0) << p;
        EXPECT_LE(song->patterns[p].rows, 256) << p;
    }
    for (int i = 0; i < song->instrumentCount; i++) {
        SCOPED_TRACE(i);
        const Instrument& in = song->instruments[i];
        ASSERT_EQ(in.sampleCount, 1);
        const Sample* s = in.samples[0];
        ASSERT_NE(s->data, nullptr);
        EXPECT_EQ(s->bits, 16);
        // Widening to 64 bits keeps loopStart plus loopLength from wrapping before the comparison.
        EXPECT_LE(uint64_t(s->loopStart) + s->loopLength, s->length);
        uint32_t end = s->loopStart + s->loopLength;
        // The frame at the loop's end holds the continuation: a copy of loopStart for a forward
        // loop, or of the previous frame for a ping-pong loop.
        if (s->loopMode == LOOP_FORWARD) {
            EXPECT_EQ(s->data[end], s->data[s->loopStart]);
        } else if (s->loopMode == LOOP_PINGPONG) {
            EXPECT_EQ(s->data[end], s->data[end - 1]);
        } else {
            EXPECT_EQ(s->loopMode, LOOP_OFF);
        }
        // The eight frames after the data are zero, except the continuation frame when a loop
        // exists.
        for (uint32_t k = s->length; k < s->length + 8; k++)
            if (k != end || s->loopMode == LOOP_OFF) {
                EXPECT_EQ(s->data[k], 0) << k;
            }
    }
    EXPECT_TRUE(songFree(song));
}

}  // namespace
