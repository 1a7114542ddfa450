// The carried song, rendered through the offline render path: its output is pinned by a CRC-32 of
// the first 30 seconds, so that any change of the output is a deliberate one.
//
// When the song or the sound changes on purpose, take the new value from this test's failure
// message, or from: build/xmrender --builtin --raw --seconds 30 -o - | head -c 5292000 | crc32
// (any standard CRC-32, e.g. python3 -c "import sys,zlib;print(hex(zlib.crc32(sys.stdin.buffer.read())))"),
// listen to the render, and only then write it below.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>
#include <memory>

#include "app/memstream.h"
#include "player/channel.h"
#include "player/clock.h"
#include "quillmere/quillmere.h"
#include "song/file.h"
#include "song/loader.h"
#include "song/song.h"

namespace {

constexpr uint32_t GOLDEN_CRC_FIRST_30_SECONDS = 0xFF3AF3D8;
constexpr int32_t GOLDEN_FRAMES = 30 * 44100;

// CRC-32 as in zlib and PNG (reflected polynomial 0xEDB88320), bit by bit: small and plainly right.
uint32_t crc32Update(uint32_t crc, const uint8_t* data, size_t size)
{
    crc = ~crc;
    for (size_t i = 0; i < size; i++) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; bit++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

Song* loadCarriedSong()
{
    setFileCallbacks(memOpen, memClose, memRead, memSeek, memTell);
    imageStream.position = 0;
    return songLoad(nullptr, nullptr);
}

TEST(Crc32, StandardCheckValues)
{
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(crc32Update(0, digits, sizeof digits), 0xCBF43926u);
    EXPECT_EQ(crc32Update(0, digits, 0), 0u);
    // Feeding in pieces gives the same value as feeding at once.
    EXPECT_EQ(crc32Update(crc32Update(0, digits, 4), digits + 4, 5), 0xCBF43926u);
}

TEST(GoldenRender, FirstThirtySecondsOfTheCarriedSong)
{
    Song* song = loadCarriedSong();
    ASSERT_NE(song, nullptr);
    ASSERT_TRUE(renderStart(song));
    const int32_t blockFrames = QUILLMERE_BLOCK_FRAMES;
    std::vector<int16_t> block(static_cast<size_t>(blockFrames) * 2);
    uint32_t crc = 0;
    int32_t framesLeft = GOLDEN_FRAMES;
    int64_t peak = 0;
    double energy = 0;
    while (framesLeft > 0) {
        ASSERT_GE(renderNextBlock(block.data()), 0);
        int32_t frames = framesLeft < blockFrames ? framesLeft : blockFrames;
        std::vector<uint8_t> bytes;
        for (int32_t i = 0; i < frames * 2; i++) {
            int16_t s = block[static_cast<size_t>(i)];
            bytes.push_back(static_cast<uint8_t>(s & 0xFF));
            bytes.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
            int64_t magnitude = s < 0 ? -int64_t{s} : s;
            peak = magnitude > peak ? magnitude : peak;
            energy += double(s) * s;
        }
        crc = crc32Update(crc, bytes.data(), bytes.size());
        framesLeft -= frames;
    }
    renderStop();
    songFree(song);
    // Whatever the exact bits, the opening of the song is music: audible and below full scale.
    EXPECT_GT(energy / (2.0 * GOLDEN_FRAMES), 100.0 * 100.0);
    EXPECT_LT(peak, 32767);
    char actual[16];
    std::snprintf(actual, sizeof actual, "0x%08X", crc);
    EXPECT_EQ(crc, GOLDEN_CRC_FIRST_30_SECONDS) << "CRC-32 of the first 30 s is " << actual;
}

TEST(GoldenRender, CarriedSongRunsThroughEveryOrderAndRestarts)
{
    Song* song = loadCarriedSong();
    ASSERT_NE(song, nullptr);
    ASSERT_EQ(song->songLength, 39);
    const int32_t restart = song->restartPosition;
    auto state = std::make_unique<PlayState>();
    resetSongState(song, behaviourExact(), state.get());
    std::vector<int32_t> orders;
    // Ten minutes of ticks at the fastest tempo: far more than one pass of the song.
    for (int32_t tick = 0; tick < 600 * 110 && (orders.size() < 40); tick++) {
        xmTick(song, state.get());
        if (orders.empty() || orders.back() != state->order)
            orders.push_back(state->order);
    }
    std::vector<int32_t> expected;
    for (int32_t order = 0; order < 39; order++)
        expected.push_back(order);
    expected.push_back(restart);
    EXPECT_EQ(orders, expected);
    songFree(song);
}

}  // namespace
