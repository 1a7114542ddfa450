// The module and player objects as a host uses them: renders that start from a fresh state, many
// players at once (one thread or many, sharing a module), requests between blocks, load errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "support/module_image.h"
#include "quillmere/quillmere.h"
#include "support/render.h"
#include "support/objects.h"
#include "support/xm_builder.h"

namespace {

using Frames = std::vector<int16_t>;
// Renders here are counted in whole blocks of the library's own length, so the mute and jump tests
// can name a block as a frame offset of `k * BLOCK`.
constexpr int32_t BLOCK = QUILLMERE_BLOCK_FRAMES;

// Passes the error pointer straight through, so callers that don't need the error code may leave
// it null.
ModulePtr load(const std::vector<uint8_t>& bytes, int32_t* error = nullptr)
{
    return ModulePtr(quillmere_module_load(bytes.data(), bytes.size(), error));
}

// `frames` frames of a player, asked for in pieces of `piece`.
Frames render(quillmere_player* player, int32_t frames, int32_t piece = 1000)
{
    // The output is interleaved stereo, two samples per frame. The loop asks for `min(piece,
    // frames - done)` frames each time, so 2500 frames in pieces of 1000 are asked for as 1000,
    // 1000 and 500, and each call must return exactly that count.
    Frames out(size_t(frames) * 2);
    for (int32_t done = 0; done < frames;) {
        int32_t n = std::min(piece, frames - done);
        EXPECT_EQ(quillmere_player_render(player, out.data() + size_t(done) * 2, n), n);
        done += n;
    }
    return out;
}

// Each call makes a new player and renders from the first frame, so this is the reference that
// other renders are compared with. If creation fails the result is empty, which makes any
// comparison with it fail.
Frames solo(const quillmere_module* module, int32_t frames)
{
    PlayerPtr player(quillmere_player_create(module));
    return player ? render(player.get(), frames) : Frames{};
}

XmInstrument toneInstrument()
{
    // The one instrument holds a single looping 16-bit sample built from a square wave.
    XmInstrument instrument;
    instrument.samples.push_back(sample16(squareWave(2048, 50, 9000), 1, 0, 2048));
    return instrument;
}

// Channel 0 plays at volume 0 and sets the sample's finetune (E5F) on row 4; channel 1 plays the
// same sample audibly on every eighth row, so its pitch changes after the set-finetune.
XmModule finetuneSetter()
{
    XmModule m;
    m.channels = 2;
    // Two orders of the same pattern, so the song plays its 32 rows twice.
    m.orders = {0, 0};
    m.instruments.push_back(toneInstrument());
    XmPattern p;
    p.rows = 32;
    p.at(0, 0, xmCell(49, 1, 0x10)).at(4, 0, xmCell(0, 0, 0, FX_EXTENDED, 0x5F));
    // Channel 1 gets a note on rows 0, 8, 16 and 24, one semitone higher each time. For example,
    // row 16 gives 49 + 16 / 8 = 51.
    for (int row = 0; row < 32; row += 8)
        p.at(row, 1, xmCell(uint8_t(49 + row / 8), 1));
    m.patterns.push_back(p);
    return m;
}

TEST(PlayerObject, RendersStartFromAFreshStateEveryTime)
{
    ModulePtr module = load(buildXm(finetuneSetter()));
    ASSERT_NE(module, nullptr);
    const int32_t frames = 40 * BLOCK;
    // A second fresh player must give the same frames as the first, so the finetune that the first
    // player's row 4 set must not carry over into the shared module.
    Frames first = solo(module.get(), frames);
    EXPECT_EQ(solo(module.get(), frames), first);
    // The 1.0 render of one loaded song, twice.
    Song* song = loadXmBytes(buildXm(finetuneSetter()));
    ASSERT_NE(song, nullptr);
    // Renders the same Song object twice, so the 1.0 path must also reset whatever the first
    // render changed.
    RenderedSong a = renderSong(song, 40);
    RenderedSong b = renderSong(song, 40);
    EXPECT_EQ(a.frames, b.frames);
    songFree(song);
    // The player by the exact set gives the 1.0 render's frames (the 1.0 calls play by that set).
    PlayerPtr exact(quillmere_player_create(module.get()));
    ASSERT_TRUE(quillmere_player_set_compat(exact.get(), QUILLMERE_COMPAT_EXACT));
    // Compares 40 * BLOCK frames with the 40-block 1.0 render. This holds only if the two paths
    // share a block length.
    EXPECT_EQ(render(exact.get(), frames), a.frames);
    // A player sent back to the start plays it again.
    PlayerPtr player(quillmere_player_create(module.get()));
    // The first half is rendered and thrown away; after the restart the full render must match
    // `first` from frame 0.
    render(player.get(), frames / 2);
    ASSERT_TRUE(quillmere_player_restart(player.get()));
    EXPECT_EQ(render(player.get(), frames), first);
}

TEST(PlayerObject, AnyPiecesGiveTheSameFramesAndFloatsRoundToThem)
{
    ModulePtr module(quillmere_module_load(moduleImage, MODULE_IMAGE_SIZE, nullptr));
    ASSERT_NE(module, nullptr);
    // 123 extra frames make the render end inside a block. Pieces of 1 and 7 split every block,
    // and 4096 spans several blocks per call.
    const int32_t frames = 20 * BLOCK + 123;
    Frames whole = solo(module.get(), frames);
    for (int32_t piece : {1, 7, 884, 4096}) {
        PlayerPtr player(quillmere_player_create(module.get()));
        EXPECT_EQ(render(player.get(), frames, piece), whole) << "pieces of " << piece;
    }
    PlayerPtr player(quillmere_player_create(module.get()));
    std::vector<float> floats(size_t(frames) * 2);
    ASSERT_EQ(quillmere_player_render_float(player.get(), floats.data(), frames), frames);
    int differing = 0;
    for (size_t i = 0; i < floats.size(); i++) {
        // Each float is clamped to the int16 range and rounded to nearest, then compared with the
        // 16-bit render. `differing` counts the samples that disagree.
        float rounded = std::nearbyint(std::min(std::max(floats[i], -32768.0f), 32767.0f));
        differing += int16_t(rounded) != whole[i];
    }
    EXPECT_EQ(differing, 0);
}

TEST(PlayerObject, TwoModulesInterleavedInOneThreadGiveTheirSoloRenders)
{
    ModulePtr carried(quillmere_module_load(moduleImage, MODULE_IMAGE_SIZE, nullptr));
    ModulePtr built = load(buildXm(finetuneSetter()));
    ASSERT_TRUE(carried && built);
    const int32_t frames = 30 * BLOCK;
    PlayerPtr a(quillmere_player_create(carried.get())), b(quillmere_player_create(built.get()));
    Frames gotA(size_t(frames) * 2), gotB(size_t(frames) * 2);
    // Piece sizes that cycle through `k % 4`, so the two players split their blocks at different
    // places on every call. The last piece is cut to what is left.
    const int32_t pieces[] = {884, 301, 1500, 17};
    for (int32_t done = 0, k = 0; done < frames; k++) {
        int32_t n = std::min(pieces[k % 4], frames - done);
        ASSERT_EQ(quillmere_player_render(a.get(), gotA.data() + size_t(done) * 2, n), n);
        ASSERT_EQ(quillmere_player_render(b.get(), gotB.data() + size_t(done) * 2, n), n);
        done += n;
    }
    EXPECT_EQ(gotA, solo(carried.get(), frames));
    EXPECT_EQ(gotB, solo(built.get(), frames));
}

TEST(PlayerObject, EightThreadsShareOneModule)
{
    ModulePtr carried(quillmere_module_load(moduleImage, MODULE_IMAGE_SIZE, nullptr));
    ModulePtr built = load(buildXm(finetuneSetter()));
    ASSERT_TRUE(carried && built);
    const int32_t frames = 12 * BLOCK;
    // Computed before the threads start, so the solo renders don't run alongside them.
    const Frames expected[2] = {solo(carried.get(), frames), solo(built.get(), frames)};
    Frames got[8];
    std::vector<std::thread> threads;
    // Even threads play the loaded image and odd threads the built module, four players per
    // module. Piece sizes run from 500 up to 500 + 97 * 7 = 1179.
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&, t] {
            PlayerPtr player(quillmere_player_create(t % 2 ? built.get() : carried.get()));
            // Each thread writes only its own `got[t]`, and the vector is read only after every
            // join. A player that fails to be created leaves the vector empty, so its check fails.
            if (player)
                got[t] = render(player.get(), frames, 500 + 97 * t);
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < 8; t++)
        EXPECT_EQ(got[t], expected[t % 2]) << "thread " << t;
}

TEST(PlayerObject, MuteActsFromTheNextBlockAndOnItsChannelOnly)
{
    XmModule both = finetuneSetter();
    // Clears the cells of `finetuneSetter`, the set-finetune among them. From here, `both` has
    // notes on both channels every fourth row and `alone` has only channel 1's notes.
    both.patterns[0].placed.clear();
    XmModule alone = both;
    for (int row = 0; row < 32; row += 4) {
        both.patterns[0].at(row, 0, xmCell(uint8_t(37 + row / 4), 1));
        both.patterns[0].at(row, 1, xmCell(uint8_t(61 - row / 4), 1));
        alone.patterns[0].at(row, 1, xmCell(uint8_t(61 - row / 4), 1));
    }
    ModulePtr full = load(buildXm(both)), without = load(buildXm(alone));
    ASSERT_TRUE(full && without);
    const int32_t frames = 40 * BLOCK;
    Frames unmuted = solo(full.get(), frames), reference = solo(without.get(), frames);
    PlayerPtr player(quillmere_player_create(full.get()));
    // 10 * BLOCK - 100 frames ends 100 frames before the end of block 9, counting from 0, so the
    // mute arrives while block 9 is under way.
    Frames got = render(player.get(), 10 * BLOCK - 100);
    // Bit 0 mutes the first channel, the one that `alone` lacks.
    ASSERT_TRUE(quillmere_player_set_muted_channels(player.get(), 1u));
    Frames rest = render(player.get(), frames - (10 * BLOCK - 100));
    got.insert(got.end(), rest.begin(), rest.end());
    quillmere_status status{};
    ASSERT_TRUE(quillmere_player_get_status(player.get(), &status));
    EXPECT_EQ(status.muted, 1u);
    // The block under way when the mute came is as mixed; the next one ramps channel 1 out; from
    // the one after, only channel 2 sounds, as if channel 1 had never played.
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 10 * BLOCK * 2, unmuted.begin()));
    // From block 11 on, the muted render must differ from the unmuted one and equal the render of
    // the module without that channel.
    EXPECT_FALSE(std::equal(got.begin() + 11 * BLOCK * 2, got.end(), unmuted.begin() + 11 * BLOCK * 2));
    EXPECT_TRUE(std::equal(got.begin() + 11 * BLOCK * 2, got.end(), reference.begin() + 11 * BLOCK * 2));
}

TEST(PlayerObject, JumpGoesToTheOrderAtTheNextBlockWithItsTempo)
{
    XmModule m = finetuneSetter();
    // Order 1 plays the new 16-row pattern, whose row 0 sets speed 3.
    m.orders = {0, 1};
    XmPattern fast;
    fast.rows = 16;
    fast.at(0, 1, xmCell(60, 1, 0, FX_SPEED_TEMPO, 3));
    m.patterns.push_back(fast);
    ModulePtr module = load(buildXm(m));
    ASSERT_NE(module, nullptr);
    PlayerPtr player(quillmere_player_create(module.get()));
    render(player.get(), 5 * BLOCK);
    ASSERT_TRUE(quillmere_player_jump_to_order(player.get(), 1));
    // The song has only orders 0 and 1, so order 2 is refused.
    EXPECT_FALSE(quillmere_player_jump_to_order(player.get(), 2));
    render(player.get(), 2 * BLOCK);
    quillmere_status status{};
    ASSERT_TRUE(quillmere_player_get_status(player.get(), &status));
    EXPECT_EQ(status.order, 1);
    EXPECT_EQ(status.speed, 3);
    // The frame count goes on through the jump: 5 + 2 blocks rendered, and the jump did not reset
    // it.
    EXPECT_EQ(status.frame, 7 * BLOCK);
}

TEST(ModuleObject, LoadErrorsSayWhy)
{
    std::vector<uint8_t> good = buildXm(finetuneSetter());
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t error;
    };
    std::vector<uint8_t> notXm(good);
    // Overwrites the first byte of the XM signature.
    notXm[0] = 'X';
    std::vector<uint8_t> channels(good);
    // Offsets 68 and 70 of the XM header hold the channel count and the pattern count as
    // little-endian 16-bit values.
    putLe16(channels, 68, 33);
    std::vector<uint8_t> patterns(good);
    putLe16(patterns, 70, 257);
    const Case cases[] = {{"not an XM", notXm, QUILLMERE_ERROR_NOT_XM},
                          {"33 channels", channels, QUILLMERE_ERROR_TOO_MANY_CHANNELS},
                          {"257 patterns", patterns, QUILLMERE_ERROR_TOO_MANY_PATTERNS},
                          {"empty", {}, QUILLMERE_ERROR_NOT_XM}};
    for (const Case& c : cases) {
        int32_t error = -1;
        // Gives the loader a real pointer with a size of zero, so the empty case is told apart
        // from the null-data case below.
        static const uint8_t none = 0;   // a real address for no bytes at all
        const uint8_t* data = c.bytes.empty() ? &none : c.bytes.data();
        EXPECT_EQ(quillmere_module_load(data, c.bytes.size(), &error), nullptr) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        // Each error code must have a text of its own.
        EXPECT_STRNE(quillmere_error_text(error), "unknown error");
    }
    int32_t error = -1;
    // Null data with a nonzero size is reported as no stream, not as "not an XM".
    EXPECT_EQ(quillmere_module_load(nullptr, 10, &error), nullptr);
    EXPECT_EQ(error, QUILLMERE_ERROR_NO_STREAM);
}

TEST(ModuleObject, FactsNamesAndWhereAFileEnded)
{
    XmModule m = finetuneSetter();
    m.name = "Facts";
    m.instruments[0].name = "message line";
    m.instruments[0].samples[0].name = "square";
    std::vector<uint8_t> bytes = buildXm(m);
    ModulePtr module = load(bytes);
    ASSERT_NE(module, nullptr);
    quillmere_module_info info{};
    ASSERT_TRUE(quillmere_module_get_info(module.get(), &info));
    EXPECT_STREQ(info.title, "Facts");
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.orders, 2);
    EXPECT_EQ(info.instruments, 1);
    EXPECT_EQ(info.samples, 1);
    EXPECT_TRUE(info.linear);
    // Two orders of 32 rows, 6 ticks a row and 882 frames a tick: 2 * 32 * 6 * 882 = 338688
    // frames.
    EXPECT_EQ(info.duration_frames, 2 * 32 * 6 * 882);
    EXPECT_EQ(info.truncated_at, -1);
    // The second argument picks the instrument and the third picks its sample, where -1 means the
    // instrument's own name. Indices out of range give null.
    EXPECT_STREQ(quillmere_module_name(module.get(), 0, -1), "message line");
    EXPECT_STREQ(quillmere_module_name(module.get(), 0, 0), "square");
    EXPECT_EQ(quillmere_module_name(module.get(), 1, -1), nullptr);
    EXPECT_EQ(quillmere_module_name(module.get(), 0, 1), nullptr);

    // Cut in the middle of the sample data: it loads, and says where the bytes ran out.
    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 100);
    ModulePtr shorter = load(cut);
    ASSERT_NE(shorter, nullptr);
    ASSERT_TRUE(quillmere_module_get_info(shorter.get(), &info));
    // Cutting 100 bytes lands inside the sample data. The module still loads and reports the cut
    // length as the place where the bytes ran out.
    EXPECT_EQ(info.truncated_at, int64_t(cut.size()));
}

// The host's stream: bytes in a vector, read a few at a time.
struct VectorStream {
    // The stream's user context: the bytes and the current read position.
    const std::vector<uint8_t>* bytes;
    int32_t at;
};
int32_t vsRead(void* user, void* buffer, int32_t count)
{
    auto* s = static_cast<VectorStream*>(user);
    // Reads at most what is left. The `max` keeps the count at 0 once the position is at or past
    // the end, so a read there copies nothing and returns 0.
    int32_t n = std::min<int32_t>(count, int32_t(s->bytes->size()) - s->at);
    n = std::max(n, 0);
    std::memcpy(buffer, s->bytes->data() + s->at, size_t(n));
    s->at += n;
    return n;
}
int32_t vsSeek(void* user, int32_t offset, int32_t whence)
{
    auto* s = static_cast<VectorStream*>(user);
    // A `whence` of 0 counts from the start and 1 from the current position; any other value
    // counts from the end. The result is clamped to [0, size] and returned as the new position.
    int64_t base = whence == 0 ? 0 : whence == 1 ? s->at : int64_t(s->bytes->size());
    s->at = int32_t(std::clamp<int64_t>(base + offset, 0, int64_t(s->bytes->size())));
    return s->at;
}
int32_t vsTell(void* user) { return static_cast<VectorStream*>(user)->at; }

TEST(ModuleObject, AStreamLoadsTheSameModuleAsMemory)
{
    std::vector<uint8_t> bytes(moduleImage, moduleImage + MODULE_IMAGE_SIZE);
    // The position starts at 0. The second load below reuses `vs` wherever the first load left it.
    VectorStream vs{&bytes, 0};
    const quillmere_stream stream{vsRead, vsSeek, vsTell};
    int32_t error = -1;
    ModulePtr streamed(quillmere_module_load_stream(&stream, &vs, &error));
    ASSERT_NE(streamed, nullptr);
    EXPECT_EQ(error, QUILLMERE_OK);
    ModulePtr memory = load(bytes);
    EXPECT_EQ(solo(streamed.get(), 10 * BLOCK), solo(memory.get(), 10 * BLOCK));
    // A stream without a seek callback is refused with the same no-stream error as null data.
    const quillmere_stream partial{vsRead, nullptr, vsTell};
    EXPECT_EQ(quillmere_module_load_stream(&partial, &vs, &error), nullptr);
    EXPECT_EQ(error, QUILLMERE_ERROR_NO_STREAM);
}

TEST(PlayerObject, NullArgumentsAreRefused)
{
    EXPECT_EQ(quillmere_player_create(nullptr), nullptr);
    int16_t frame[2];
    EXPECT_EQ(quillmere_player_render(nullptr, frame, 1), -1);
    ModulePtr module(quillmere_module_load(moduleImage, MODULE_IMAGE_SIZE, nullptr));
    PlayerPtr player(quillmere_player_create(module.get()));
    EXPECT_EQ(quillmere_player_render(player.get(), nullptr, 1), -1);
    EXPECT_EQ(quillmere_player_render(player.get(), frame, -1), -1);
    // A zero count with a null buffer is not an error: it returns 0 frames rather than -1.
    EXPECT_EQ(quillmere_player_render(player.get(), nullptr, 0), 0);
    EXPECT_FALSE(quillmere_player_get_status(player.get(), nullptr));
    EXPECT_FALSE(quillmere_module_get_info(nullptr, nullptr));
    // Freeing null players and modules must do nothing; the test only checks that these calls
    // return.
    quillmere_player_free(nullptr);
    quillmere_module_free(nullptr);
}

}  // namespace
