// Hostile control from the caller's thread while the output thread plays on the null device:
// plays, stops, jumps to any order, pauses, mutes, status and order queries, renders that take
// the engine over, frees and reloads, in a random order with random pauses between them; through
// the 1.0 calls, and through the device calls on a host's player (seeks, subsongs, renders of the
// player handed back, the player freed while it plays). Run under ThreadSanitizer by tools/ci/tsan.sh; here it
// checks the promised answers and that nothing hangs. QUILLMERE_TIME_SCALE speeds the clock up.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/module_image.h"
#include "quillmere/quillmere.h"
#include "platform/platform.h"
#include "support/audio_setting.h"
#include "support/objects.h"

namespace {

class ControlStress : public ::testing::Test {
protected:
    AudioSetting audio{"null"};
};

TEST_F(ControlStress, RandomControlWhileTheOutputThreadPlays)
{
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        Song* song = songLoadMemory(moduleImage, MODULE_IMAGE_SIZE);
        ASSERT_NE(song, nullptr);
        std::vector<int16_t> frames(size_t(4096) * QUILLMERE_CHANNELS);
        bool idle = true;      // nothing plays or renders: the order is 0
        bool onDevice = false; // playing on the device: the player's requests are taken
        int plays = 0;
        for (int step = 0; step < 150; step++) {
            switch (random() % 12) {
            case 0:
            case 1:
                ASSERT_TRUE(songPlay(song));
                idle = false;
                onDevice = true;
                plays++;
                break;
            case 2:
                EXPECT_TRUE(songStop(song));
                idle = true;
                onDevice = false;
                break;
            case 3: {  // a render takes the engine over from playback
                ASSERT_TRUE(renderStart(song));
                idle = false;
                onDevice = false;
                int32_t count = int32_t(random() % 4096);
                EXPECT_EQ(renderFrames(frames.data(), count), count);
                if (random() % 2) {
                    renderStop();
                    idle = true;
                }
                break;
            }
            case 4:  // free the playing song, load it again
                EXPECT_TRUE(songFree(song));
                idle = true;
                onDevice = false;
                song = songLoadMemory(moduleImage, MODULE_IMAGE_SIZE);
                ASSERT_NE(song, nullptr);
                break;
            case 5: {  // a second song loaded and freed beside the one playing
                Song* other = songLoadMemory(moduleImage, MODULE_IMAGE_SIZE);
                ASSERT_NE(other, nullptr);
                EXPECT_TRUE(songFree(other));
                break;
            }
            case 6:  // any order, also out of range
                if (!onDevice)
                    EXPECT_FALSE(songJumpToOrder(song, int32_t(random() % 300) - 20));
                else
                    songJumpToOrder(song, int32_t(random() % 300) - 20);
                break;
            case 7:
                EXPECT_EQ(songSetPaused(song, random() % 2 == 0), onDevice);
                break;
            case 8:
                EXPECT_EQ(songSetMutedChannels(song, uint32_t(random())), onDevice);
                break;
            case 9: {
                SongStatus status{};
                bool answered = songGetStatus(song, &status);   // a render has a status too
                if (idle) {
                    EXPECT_FALSE(answered);
                }
                if (onDevice) {
                    EXPECT_TRUE(answered);
                    EXPECT_GE(status.order, 0);
                    EXPECT_GE(status.heardFrames, 0);
                }
                break;
            }
            default:
                for (int k = 0; k < 20; k++) {
                    int32_t order = songGetOrder(song);
                    EXPECT_GE(order, 0);
                    EXPECT_LE(order, 255);
                    if (idle) {
                        EXPECT_EQ(order, 0);
                    }
                }
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        }
        EXPECT_GT(plays, 10);
        EXPECT_TRUE(songFree(song));
    }
}

TEST_F(ControlStress, RandomDeviceControlOfAHostsPlayer)
{
    ModulePtr module(quillmere_module_load(moduleImage, MODULE_IMAGE_SIZE, nullptr));
    ASSERT_NE(module, nullptr);
    quillmere_module_info info{};
    ASSERT_TRUE(quillmere_module_get_info(module.get(), &info));
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        PlayerPtr player(quillmere_player_create(module.get()));
        ASSERT_NE(player, nullptr);
        const int32_t subsongs = quillmere_player_subsong_count(player.get());
        ASSERT_GE(subsongs, 1);
        std::vector<int16_t> frames(size_t(4096) * QUILLMERE_CHANNELS);
        bool playing = false;
        int plays = 0;
        for (int step = 0; step < 150; step++) {
            switch (random() % 11) {
            case 0:
            case 1:
                ASSERT_TRUE(quillmere_device_play(player.get(), random() % 2 ? QUILLMERE_DEVICE_QUICK : QUILLMERE_DEVICE_FRUGAL));
                playing = true;
                plays++;
                break;
            case 2:
                quillmere_device_stop();
                playing = false;
                break;
            case 3: {  // the player, handed back, renders on this thread
                if (playing)
                    break;
                int32_t count = int32_t(random() % 4096);
                EXPECT_GE(quillmere_player_render(player.get(), frames.data(), count), 0);
                break;
            }
            case 4:
                EXPECT_EQ(quillmere_device_seek(int64_t(random() % (44100 * 400))), playing);
                break;
            case 5:
                EXPECT_EQ(quillmere_device_select_subsong(int32_t(random() % uint32_t(subsongs))), playing);
                break;
            case 6:
                EXPECT_EQ(quillmere_device_set_muted_channels(uint32_t(random())), playing);
                break;
            case 7: {  // any order, also out of range
                const int32_t order = int32_t(random() % 300) - 20;
                EXPECT_EQ(quillmere_device_jump_to_order(order), playing && order >= 0 && order < info.orders);
                break;
            }
            case 8:
                EXPECT_EQ(quillmere_device_set_paused(random() % 2 == 0), playing);
                break;
            case 9: {
                quillmere_device_status status{};
                EXPECT_EQ(quillmere_device_get_status(&status), playing);
                if (playing) {
                    EXPECT_GE(status.heard.frame, 0);
                    EXPECT_GE(status.heard.order, 0);
                    EXPECT_GE(status.heard_frames, 0);
                }
                break;
            }
            default:  // freed while it may play: taken off the device first
                player.reset(quillmere_player_create(module.get()));
                ASSERT_NE(player, nullptr);
                playing = false;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        }
        EXPECT_GT(plays, 10);
        quillmere_device_stop();
    }
}

}  // namespace
