// The public C interface as an embedding host uses it: loading from memory, and the pull call,
// which must give the very frames of block rendering whatever counts the host asks for.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/module_image.h"
#include "quillmere/quillmere.h"
#include "support/render.h"
#include "support/xm_builder.h"

namespace {

// The block renderer's interleaved output is the reference that every pulled render must equal
// sample for sample.
std::vector<int16_t> renderBlocks(Song* song, int blocks) { return renderSong(song, blocks).frames; }

// Starts a render and pulls `frames` frames in request sizes cycled from `counts`, checking that
// each call reports exactly what was asked. `counts` must hold at least one non-zero value, or
// `done` never grows and the loop does not end.
std::vector<int16_t> renderPulled(Song* song, size_t frames, std::vector<int32_t> counts)
{
    std::vector<int16_t> out(frames * QUILLMERE_CHANNELS);
    EXPECT_TRUE(renderStart(song));
    size_t done = 0;
    for (size_t k = 0; done < frames; k++) {
        int32_t n = counts[k % counts.size()];
        // The last request is trimmed to what remains: with 10 frames left and a count of 4096, n
        // becomes 10.
        if (size_t(n) > frames - done)
            n = int32_t(frames - done);
        // The output offset is in samples, so the frame count is multiplied by the channel count.
        EXPECT_EQ(renderFrames(out.data() + done * QUILLMERE_CHANNELS, n), n);
        done += size_t(n);
    }
    renderStop();
    return out;
}

TEST(Library, PullCallGivesTheBlockFramesBackToBackForAnyCounts)
{
    Song* song = songLoadMemory(moduleImage, MODULE_IMAGE_SIZE);
    ASSERT_NE(song, nullptr);
    const int blocks = 60;
    std::vector<int16_t> expected = renderBlocks(song, blocks);
    const size_t frames = size_t(blocks) * QUILLMERE_BLOCK_FRAMES;
    // Request sizes range from single frames and a zero request up to sizes far above one block,
    // so pulls start and stop at many offsets inside rendered blocks.
    const std::vector<std::vector<int32_t>> patterns = {
        {256}, {1024}, {4096}, {1000}, {884}, {1}, {0, 883, 885, 7}, {10000}};
    for (const auto& counts : patterns) {
        // Every pattern restarts the render, so each pass must reproduce the song from its very
        // start.
        std::vector<int16_t> pulled = renderPulled(song, frames, counts);
        EXPECT_TRUE(pulled == expected) << "first count " << counts[0];
    }
    songFree(song);
}

TEST(Library, PullCallRefusesWithoutARenderAndForNegativeCounts)
{
    int16_t frame[2] = {123, 456};
    // Stopping when nothing renders is allowed; afterwards a pull must refuse with -1.
    renderStop();
    EXPECT_EQ(renderFrames(frame, 1), -1);
    Song* song = songLoadMemory(moduleImage, MODULE_IMAGE_SIZE);
    ASSERT_TRUE(renderStart(song));
    EXPECT_EQ(renderFrames(frame, -1), -1);
    EXPECT_EQ(renderFrames(frame, 0), 0);
    // Neither the refused pull nor the zero-frame pull may write into the buffer.
    EXPECT_EQ(frame[0], 123);
    songFree(song);  // a rendering song is stopped first
    // Freeing the rendering song stops the render, so a later pull refuses.
    EXPECT_EQ(renderFrames(frame, 1), -1);
}

TEST(Library, FreeingAnotherSongLeavesTheRenderRunning)
{
    Song* song = songLoadMemory(moduleImage, MODULE_IMAGE_SIZE);
    Song* other = songLoadMemory(moduleImage, MODULE_IMAGE_SIZE);
    ASSERT_NE(song, nullptr);
    ASSERT_NE(other, nullptr);
    std::vector<int16_t> expected = renderBlocks(song, 2);
    std::vector<int16_t> pulled(expected.size());
    ASSERT_TRUE(renderStart(song));
    // The second pull below writes at an offset of one block of interleaved samples, that is
    // QUILLMERE_BLOCK_FRAMES times two channels.
    ASSERT_EQ(renderFrames(pulled.data(), QUILLMERE_BLOCK_FRAMES), QUILLMERE_BLOCK_FRAMES);
    // Freeing a song that is not the one rendering must return true and leave the running render
    // untouched.
    EXPECT_TRUE(songFree(other));
    EXPECT_EQ(renderFrames(pulled.data() + QUILLMERE_BLOCK_FRAMES * 2, QUILLMERE_BLOCK_FRAMES), QUILLMERE_BLOCK_FRAMES);
    EXPECT_TRUE(pulled == expected);
    songFree(song);
}

TEST(Library, LoadFromMemoryDoesNotKeepTheCallersBuffer)
{
    std::vector<uint8_t> bytes(moduleImage, moduleImage + MODULE_IMAGE_SIZE);
    Song* song = songLoadMemory(bytes.data(), bytes.size());
    ASSERT_NE(song, nullptr);
    std::vector<int16_t> before = renderBlocks(song, 5);
    // Overwriting and then releasing the caller's bytes must not change the render, so the song
    // keeps no pointer into the buffer.
    std::memset(bytes.data(), 0xAA, bytes.size());
    bytes.clear();
    bytes.shrink_to_fit();
    EXPECT_TRUE(renderBlocks(song, 5) == before);
    // The memory set stays installed but empty: a later load through it fails cleanly.
    EXPECT_EQ(songLoad(nullptr, nullptr), nullptr);
    songFree(song);
}

TEST(Library, LoadFromMemoryRejectsWhatIsNotAModule)
{
    const uint8_t junk[] = {'E', 'x', 't', 'e', 'n', 'd', 'e', 'd'};
    EXPECT_EQ(songLoadMemory(nullptr, 10), nullptr);
    EXPECT_EQ(songLoadMemory(junk, sizeof junk), nullptr);
    // A 16-byte prefix of a valid image, with a zero-length and a null image alongside, must all
    // be refused.
    EXPECT_EQ(songLoadMemory(moduleImage, 16), nullptr);   // the signature cut short
    EXPECT_EQ(songLoadMemory(moduleImage, 0), nullptr);
}

TEST(Library, VersionMatchesTheHeader)
{
    EXPECT_STREQ(quillmereVersion(), QUILLMERE_VERSION_STRING);
    EXPECT_STREQ(QUILLMERE_VERSION_STRING, "1.1.0");
}

}  // namespace
