// Seeking lands on the exact frame: after a seek to any frame (or to an order and row) a player
// gives the very frames a render from the start gives there. Over modules with loops, breaks,
// jumps, pattern delays, pattern loops and tempo changes; also subsongs and repeats.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "quillmere/quillmere.h"
#include "support/digest_corpus.h"
#include "support/objects.h"
#include "support/xm_builder.h"

namespace {

constexpr int32_t BLOCK = QUILLMERE_BLOCK_FRAMES;

// Up to `frames` frames from where the player stands (fewer at the song's end).
std::vector<int16_t> take(quillmere_player* player, int64_t frames)
{
    std::vector<int16_t> out(size_t(frames) * 2);
    int64_t done = 0;
    while (done < frames) {
        int32_t n = quillmere_player_render(player, out.data() + done * 2, int32_t(std::min<int64_t>(frames - done, 5000)));
        if (n <= 0)
            break;
        done += n;
    }
    out.resize(size_t(done) * 2);
    return out;
}

// The modules: the builder corpus, every tenth seeded random module and the carried song.
std::vector<CorpusItem> seekCorpus()
{
    std::vector<CorpusItem> picked;
    int random = 0;
    for (CorpusItem& item : builtCorpus())
        if (item.name.rfind("random/", 0) != 0 || random++ % 10 == 0)
            picked.push_back(std::move(item));
    return picked;
}

TEST(Seek, AnyFrameGivesTheContinuousRenderFromThere)
{
    std::mt19937 pick(7);
    for (const CorpusItem& item : seekCorpus()) {
        ModulePtr module(quillmere_module_load(item.bytes.data(), item.bytes.size(), nullptr));
        if (!module)
            continue;
        // The first minute (or the whole song when shorter) rendered straight through.
        PlayerPtr straight(quillmere_player_create(module.get()));
        const std::vector<int16_t> whole = take(straight.get(), 60 * 44100);
        const int64_t frames = int64_t(whole.size() / 2);
        ASSERT_GT(frames, 0) << item.name;
        // Every block boundary, going forwards; then random frames and the last one, in any order.
        std::vector<int64_t> targets;
        for (int64_t b = 0; b * BLOCK < frames; b++)
            targets.push_back(b * BLOCK);
        std::vector<int64_t> scattered;
        for (int k = 0; k < 12; k++)
            scattered.push_back(int64_t(pick() % uint64_t(frames)));
        scattered.push_back(frames - 1);
        std::shuffle(scattered.begin(), scattered.end(), pick);
        targets.insert(targets.end(), scattered.begin(), scattered.end());
        PlayerPtr player(quillmere_player_create(module.get()));
        for (int64_t target : targets) {
            ASSERT_TRUE(quillmere_player_seek(player.get(), target)) << item.name << " frame " << target;
            quillmere_status status{};
            ASSERT_TRUE(quillmere_player_get_status(player.get(), &status));
            ASSERT_EQ(status.frame, target);
            const int64_t length = std::min<int64_t>(BLOCK + 301, frames - target);
            const std::vector<int16_t> got = take(player.get(), length);
            ASSERT_EQ(int64_t(got.size() / 2), length) << item.name;
            ASSERT_TRUE(std::equal(got.begin(), got.end(), whole.begin() + target * 2))
                << item.name << " after a seek to frame " << target;
        }
    }
}

// Two orders of 16 rows; order 1 repeats rows 4..7 twice (E6x), has a pattern delay and a tempo
// change; a jump (B00) at its end goes back to the start.
XmModule loopsAndJumps()
{
    XmModule m;
    m.channels = 2;
    m.orders = {0, 1};
    XmInstrument instrument;
    instrument.samples.push_back(sample16(squareWave(4000, 40, 8000), 1, 0, 4000));
    m.instruments.push_back(instrument);
    XmPattern a, b;
    a.rows = b.rows = 16;
    for (int row = 0; row < 16; row += 2) {
        a.at(row, 0, xmCell(uint8_t(49 + row), 1));
        b.at(row, 1, xmCell(uint8_t(37 + row), 1));
    }
    b.at(4, 0, xmCell(0, 0, 0, FX_EXTENDED, 0x60)).at(7, 0, xmCell(0, 0, 0, FX_EXTENDED, 0x62));
    b.at(9, 0, xmCell(0, 0, 0, FX_EXTENDED, 0xE2)).at(10, 0, xmCell(0, 0, 0, FX_SPEED_TEMPO, 150));
    b.at(15, 0, xmCell(0, 0, 0, FX_POSITION_JUMP, 0));
    m.patterns = {a, b};
    return m;
}

TEST(Seek, OrderAndRowLandWhereTheContinuousRenderStartsThatRow)
{
    std::vector<uint8_t> bytes = buildXm(loopsAndJumps());
    ModulePtr module(quillmere_module_load(bytes.data(), bytes.size(), nullptr));
    ASSERT_NE(module, nullptr);
    // Where each row starts in the continuous render, from the player's status block by block is
    // too coarse: walk the rows at speed 6 (882 frames a tick at 125, 735 at 150) by hand instead.
    struct Case {
        int32_t order, row;
        int64_t frame;   // -1: never reached
    };
    const int64_t tick125 = 882, row125 = 6 * tick125;
    const int64_t order1 = 16 * row125;
    const Case cases[] = {
        {0, 0, 0},
        {0, 5, 5 * row125},
        {1, 0, order1},
        {1, 5, order1 + 5 * row125},             // the first time through the loop
        {1, 8, order1 + 16 * row125},            // rows 4..7 three times: 8 + 8 extra rows before
        {1, 10, order1 + 16 * row125 + 2 * row125 + 2 * 6 * tick125},   // row 9 lasts three rows
        {1, 16, -1},
        {2, 0, -1},
    };
    PlayerPtr straight(quillmere_player_create(module.get()));
    const std::vector<int16_t> whole = take(straight.get(), 400 * BLOCK);   // the whole song
    for (const Case& c : cases) {
        PlayerPtr player(quillmere_player_create(module.get()));
        ASSERT_EQ(quillmere_player_seek_order(player.get(), c.order, c.row), c.frame >= 0) << c.order << "/" << c.row;
        if (c.frame < 0)
            continue;
        quillmere_status status{};
        ASSERT_TRUE(quillmere_player_get_status(player.get(), &status));
        EXPECT_EQ(status.frame, c.frame) << c.order << "/" << c.row;
        const std::vector<int16_t> got = take(player.get(), BLOCK);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin() + c.frame * 2)) << c.order << "/" << c.row;
    }
}

TEST(Seek, PastTheEndStandsAtTheEndAndRepeatsPlayOn)
{
    // Without the tempo change every pass is as long as the first.
    XmModule alike = loopsAndJumps();
    alike.patterns[1].at(10, 0, xmCell(0, 0, 0, FX_SPEED_TEMPO, 125));
    std::vector<uint8_t> bytes = buildXm(alike);
    ModulePtr module(quillmere_module_load(bytes.data(), bytes.size(), nullptr));
    ASSERT_NE(module, nullptr);
    quillmere_module_info info{};
    ASSERT_TRUE(quillmere_module_get_info(module.get(), &info));
    PlayerPtr player(quillmere_player_create(module.get()));
    // One pass: the render stops exactly at the duration.
    EXPECT_EQ(int64_t(take(player.get(), info.duration_frames + 5000).size() / 2), info.duration_frames);
    quillmere_status status{};
    ASSERT_TRUE(quillmere_player_get_status(player.get(), &status));
    EXPECT_TRUE(status.ended);
    EXPECT_EQ(status.end_frame, info.duration_frames);
    EXPECT_FALSE(quillmere_player_seek(player.get(), info.duration_frames + 10));
    int16_t frame[2];
    EXPECT_EQ(quillmere_player_render(player.get(), frame, 1), 0);
    // Two more passes: three times the duration (the jump goes back to the very start).
    ASSERT_TRUE(quillmere_player_set_repeat(player.get(), 2));
    ASSERT_TRUE(quillmere_player_restart(player.get()));
    EXPECT_EQ(int64_t(take(player.get(), 4 * info.duration_frames).size() / 2), 3 * info.duration_frames);
    // For ever: a seek far beyond one pass lands, and gives what the straight render gives there.
    ASSERT_TRUE(quillmere_player_set_repeat(player.get(), -1));
    ASSERT_TRUE(quillmere_player_restart(player.get()));
    std::vector<int16_t> whole = take(player.get(), 3 * info.duration_frames);
    ASSERT_TRUE(quillmere_player_seek(player.get(), 2 * info.duration_frames + 1234));
    std::vector<int16_t> got = take(player.get(), 1000);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin() + (2 * info.duration_frames + 1234) * 2));
}

TEST(Seek, AMaskSetJustBeforeASeekBackHoldsFromTheStart)
{
    // Asked for while the player is well into the song, not yet taken up by a block when the seek
    // back (a restart inside) comes: the frames are still those of the mask from the start.
    std::vector<uint8_t> bytes = buildXm(loopsAndJumps());
    ModulePtr module(quillmere_module_load(bytes.data(), bytes.size(), nullptr));
    ASSERT_NE(module, nullptr);
    PlayerPtr reference(quillmere_player_create(module.get())), player(quillmere_player_create(module.get()));
    ASSERT_TRUE(quillmere_player_set_muted_channels(reference.get(), 2u));
    std::vector<int16_t> whole = take(reference.get(), 40000);
    take(player.get(), 30000);
    ASSERT_TRUE(quillmere_player_set_muted_channels(player.get(), 2u));
    ASSERT_TRUE(quillmere_player_seek(player.get(), 5000));
    std::vector<int16_t> got = take(player.get(), 20000);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin() + 5000 * 2));
    quillmere_status status{};
    ASSERT_TRUE(quillmere_player_get_status(player.get(), &status));
    EXPECT_EQ(status.muted, 2u);
}

// Orders 0-1 play and jump back to 0; orders 2-3 (3 jumps back to 2) form a
// second song; order 4 a third, looping on itself. `third` false: order 4 is left out.
XmModule subsongs(bool third)
{
    XmModule m = loopsAndJumps();
    m.patterns[1].placed.clear();
    m.patterns[1].at(0, 1, xmCell(40, 1)).at(15, 0, xmCell(0, 0, 0, FX_POSITION_JUMP, 0));
    XmPattern second, jumper, fifth;
    second.rows = jumper.rows = fifth.rows = 8;
    second.at(0, 0, xmCell(60, 1));
    jumper.at(7, 0, xmCell(0, 0, 0, FX_POSITION_JUMP, 2));
    fifth.at(0, 0, xmCell(30, 1)).at(7, 0, xmCell(0, 0, 0, FX_POSITION_JUMP, 4));
    m.patterns.push_back(second);
    m.patterns.push_back(jumper);
    m.patterns.push_back(fifth);
    m.orders = {0, 1, 2, 3};
    if (third)
        m.orders.push_back(4);
    return m;
}

TEST(Subsongs, EachUnreachedOrderStartsOneAndPlaysAsTheScanWalksIt)
{
    struct Case {
        bool third;
        std::vector<int32_t> firstOrders;
        std::vector<int32_t> orderCounts;
    };
    const Case cases[] = {{false, {0, 2}, {2, 2}}, {true, {0, 2, 4}, {2, 2, 1}}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = buildXm(subsongs(c.third));
        ModulePtr module(quillmere_module_load(bytes.data(), bytes.size(), nullptr));
        ASSERT_NE(module, nullptr);
        ASSERT_EQ(quillmere_module_subsong_count(module.get()), int32_t(c.firstOrders.size()));
        for (int32_t k = 0; k < int32_t(c.firstOrders.size()); k++) {
            quillmere_subsong sub{};
            ASSERT_TRUE(quillmere_module_get_subsong(module.get(), k, &sub));
            EXPECT_EQ(sub.first_order, c.firstOrders[size_t(k)]);
            EXPECT_EQ(sub.orders, c.orderCounts[size_t(k)]);
            EXPECT_FALSE(sub.duration_bounded);
            // Selected, it starts at its first order and ends after its duration.
            PlayerPtr player(quillmere_player_create(module.get()));
            ASSERT_TRUE(quillmere_player_select_subsong(player.get(), k));
            std::vector<int16_t> frames = take(player.get(), BLOCK);
            quillmere_status status{};
            ASSERT_TRUE(quillmere_player_get_status(player.get(), &status));
            EXPECT_EQ(status.order, c.firstOrders[size_t(k)]);
            EXPECT_EQ(status.subsong, k);
            EXPECT_EQ(int64_t(take(player.get(), sub.duration_frames).size() / 2) + BLOCK, sub.duration_frames);
        }
        quillmere_subsong none{};
        EXPECT_FALSE(quillmere_module_get_subsong(module.get(), int32_t(c.firstOrders.size()), &none));
    }
}

}  // namespace
