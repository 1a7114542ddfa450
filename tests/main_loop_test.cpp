/*
 * Tests the main loop's per-pass decision and its driver against scripted probes instead of a real
 * keyboard, window and player. Each fake probe reads the global FakeWorld at index `pass` and
 * appends one letter to `log`, and only the sleep probe advances `pass`, so every pass sees
 * exactly one key state and one order. The tests compare both the end reason returned and the
 * exact sequence of probe calls. Because `world` is shared, script() must run before each call
 * under test to reset the pass, the log and the recorded sleeps.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_loop.h"

namespace {

// A scripted world: one key state and one order per pass, and a log of every question asked.
struct FakeWorld {
    // Key state for each pass; passes beyond the vector's end read as 0, meaning no key.
    std::vector<int16_t> keys;
    // Order reported for each pass; passes beyond the end read as order 0.
    std::vector<int32_t> orders;
    // Returned by every foreground query; compared by the code under test against the console
    // handle it is given.
    PlatformHandle foreground;
    // Advanced only by fakeSleep, so a pass is everything asked between two sleeps.
    size_t pass;
    // One letter per probe call: K for key, F for foreground window, O for order, S for sleep.
    std::string log;
    // Every sleep duration in milliseconds, in call order.
    std::vector<uint32_t> sleeps;
};
FakeWorld world;
// Only the addresses of these two ints are used, as two distinct window handles.
int consoleToken;
int otherToken;

int16_t fakeKey() {
    world.log += "K";
    return world.pass < world.keys.size() ? world.keys[world.pass] : 0;
}
PlatformHandle fakeForeground() {
    world.log += "F";
    return world.foreground;
}
int32_t fakeOrder(Song*) {
    world.log += "O";
    int32_t order = world.pass < world.orders.size() ? world.orders[world.pass] : 0;
    return order;
}
void fakeSleep(uint32_t ms) {
    world.log += "S";
    world.sleeps.push_back(ms);
    // The only place a pass ends, so a run with no sleep sees one key state and one order
    // throughout.
    world.pass++;
}

// The initialiser is positional, so the order must follow the fields of LoopProbes.
const LoopProbes PROBES = {fakeKey, fakeForeground, fakeOrder, fakeSleep};

void script(std::vector<int16_t> keys, std::vector<int32_t> orders, PlatformHandle foreground) {
    // Replaces the whole world, which also clears the log and the sleeps left by an earlier case.
    world = FakeWorld{std::move(keys), std::move(orders), foreground, 0, "", {}};
}

}  // namespace

TEST(MainLoopPass, DecidesFromKeyWindowAndOrder) {
    struct Case {
        int16_t key;
        bool ours;
        int32_t order;
        int32_t end;
        const char* asked;
    } cases[] = {
        {0, true, 0, END_NONE, "KO"},                  // nothing: the window is not asked
        {0x0001, true, 5, END_ESCAPE, "KFO"},          // pressed since the last query, now up
        {(int16_t)0x8000, true, 5, END_ESCAPE, "KFO"}, // down now
        {(int16_t)0x8001, true, 5, END_ESCAPE, "KFO"},
        {0x0100, true, 5, END_ESCAPE, "KFO"},          // any other non-zero value counts too
        {0x0001, false, 5, END_NONE, "KFO"},           // another window is in front
        {0x0001, true, 38, END_ORDER, "KFO"},          // the order wins in the same pass
        {0x0001, false, 38, END_ORDER, "KFO"},
        {0, true, 38, END_ORDER, "KO"},
        {0, true, 37, END_NONE, "KO"},
        {0, true, 39, END_NONE, "KO"},                 // only order 38 ends
    };
    // Each case scripts a single pass; the log shows whether the foreground window was asked at
    // all.
    for (const Case& c : cases) {
        script({c.key}, {c.order}, c.ours ? (PlatformHandle)&consoleToken : (PlatformHandle)&otherToken);
        EXPECT_EQ(mainLoopPass(PROBES, nullptr, &consoleToken), c.end) << "key " << c.key << " order " << c.order;
        EXPECT_EQ(world.log, c.asked) << "key " << c.key << " order " << c.order;
    }
}

// A null console handle must not equal a real foreground handle, so a pressed key still gives
// END_NONE.
TEST(MainLoopPass, NullWindowsDoNotMatchAnOtherWindow) {
    script({1}, {0}, &otherToken);
    EXPECT_EQ(mainLoopPass(PROBES, nullptr, nullptr), END_NONE);
}

TEST(RunMainLoop, EscapeEndsAfterThatPassSleeps) {
    script({0, 0, 1}, {0, 3, 3}, &consoleToken);
    EXPECT_EQ(runMainLoop(PROBES, nullptr, &consoleToken), END_ESCAPE);
    // Passes 0 and 1 have no key, so each logs KOS; pass 2 has key 1 with the console in front,
    // logs KFOS, and the loop ends after that pass's 10 ms sleep.
    EXPECT_EQ(world.log, "KOSKOSKFOS");
    EXPECT_EQ(world.sleeps, (std::vector<uint32_t>{10, 10, 10}));
}

TEST(RunMainLoop, LastOrderHeardWaitsTenSecondsWithoutWatchingEscape) {
    script({0, 1, 0}, {37, 37, 38}, &otherToken);
    EXPECT_EQ(runMainLoop(PROBES, nullptr, &consoleToken), END_ORDER);
    // In pass 1 the key is down but another window is in front, so F is asked without ending; pass
    // 2 reaches order 38 and ends, followed by one extra sleep of 10000 ms.
    EXPECT_EQ(world.log, "KOSKFOSKOSS");
    EXPECT_EQ(world.sleeps, (std::vector<uint32_t>{10, 10, 10, 10000}));
}

TEST(RunMainLoop, OrderAndEscapeTogetherStillWait) {
    script({1}, {38}, &consoleToken);
    EXPECT_EQ(runMainLoop(PROBES, nullptr, &consoleToken), END_ORDER);
    // Key and order 38 arrive in the same pass: the order wins, so the 10000 ms wait follows the
    // pass's 10 ms sleep.
    EXPECT_EQ(world.sleeps, (std::vector<uint32_t>{10, 10000}));
}
