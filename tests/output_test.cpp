// The output driver: geometry, prefill, refills as the device moves, the 32-bit position wrap,
// the play/stop lifecycle against a device whose position the test moves by hand (the 1.0 calls'
// playback and a host's player on the device), clipping and the offline render.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <functional>
#include <thread>
#include <vector>

#include "app/memstream.h"
#include "mixer/voice.h"
#include "playback/clip.h"
#include "playback/output.h"
#include "platform/platform.h"
#include "quillmere/quillmere.h"
#include "song/file.h"
#include "song/song.h"
#include "support/audio_setting.h"
#include "support/objects.h"
#include "support/xm_builder.h"

namespace {

constexpr int32_t BLOCK = 884;
constexpr int32_t BLOCKS = 100;
constexpr int32_t BUFFER = BLOCK * BLOCKS;
constexpr int32_t FRAMES_PER_TICK_125 = 882;
// The device plays blocks of the public length from a buffer of two seconds of them.
static_assert(PLAYER_BLOCK_FRAMES == BLOCK && OUTPUT_BLOCK_COUNT == BLOCKS && OUTPUT_BUFFER_FRAMES == BUFFER);

// ---- A wave device whose position the test sets.

struct TestDevice {
    std::atomic<uint32_t> position{0};
    std::atomic<uint32_t> startBytes{0};  // the position at write
    std::atomic<uint32_t> autoStep{0};    // bytes the position moves at every query
    std::atomic<uint32_t> queries{0};
    std::atomic<int> opens{0};
    std::atomic<int> closes{0};
    std::atomic<int> writes{0};
    std::atomic<bool> failOpen{false};
    // The output thread's waits for the device, when playback waits for it.
    std::atomic<uint32_t> waits{0};
    std::atomic<uint32_t> waitBytes{0};
    std::atomic<uint32_t> waitMs{0};
};
TestDevice device;

int32_t testOpen(void** context, int32_t)
{
    if (device.failOpen.load())
        return 1;
    device.opens++;
    *context = &device;
    return 0;
}
int32_t testPrepare(void*, void*, uint32_t) { return 0; }
int32_t testWrite(void*)
{
    device.position.store(device.startBytes.load());
    device.writes++;
    return 0;
}
uint32_t testPosition(void*)
{
    device.queries.fetch_add(1);
    uint32_t step = device.autoStep.load();
    return step != 0 ? device.position.fetch_add(step) : device.position.load();
}
void testWait(void*, uint32_t bytes, uint32_t milliseconds)
{
    device.waitBytes.store(bytes);
    device.waitMs.store(milliseconds);
    device.waits.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}
void testReset(void*) {}
void testUnprepare(void*) {}
void testClose(void*) { device.closes++; }

const WaveBackend testBackend = {testOpen,  testPrepare,   testWrite, testPosition,
                                 testReset, testUnprepare, testClose, nullptr, nullptr, testWait};

// ---- A song at 125 BPM, speed 1, whose order list runs through all 256 entries: each tick is a
// row of its own order, so the order a block reaches counts its ticks. Its notes change volume
// from order to order, so that blocks differ when the mixer runs.

// Ticks started when the first `blocks` blocks have been filled: one every 882 frames from frame 0.
int ticksAfter(int64_t blocks) { return int((blocks * BLOCK + FRAMES_PER_TICK_125 - 1) / FRAMES_PER_TICK_125); }
// The order reached after those ticks: tick n plays order n - 1.
int orderAfter(int64_t blocks) { return (ticksAfter(blocks) - 1) & 0xFF; }

std::vector<uint8_t> countingSongBytes()
{
    XmModule m;
    m.channels = 1;
    m.speed = 1;
    m.bpm = 125;
    XmInstrument instrument;
    std::vector<int16_t> tone(64);
    for (int i = 0; i < 64; i++)
        tone[size_t(i)] = int16_t((i * 977) % 20000 - 10000);
    instrument.samples.push_back(sample16(tone, 1, 0, 64));
    m.instruments.push_back(instrument);
    for (int k = 0; k < 16; k++) {
        XmPattern p;
        p.rows = 1;
        p.at(0, 0, xmCell(uint8_t(40 + k * 3), 1, uint8_t(0x10 + 4 * k)));
        m.patterns.push_back(p);
    }
    for (int k = 0; k < 256; k++)
        m.orders.push_back(uint8_t((k * 7) % 16));
    return buildXm(m);
}

Song* newCountingSong()
{
    Song* song = loadXmBytes(countingSongBytes());
    setFileCallbacks(memOpen, memClose, memRead, memSeek, memTell);
    return song;
}

// The play state of whatever plays on the device.
const PlayState& deviceState() { return outputPlayer()->state; }

bool waitFor(const std::function<bool()>& done)
{
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

class Output : public ::testing::Test {
protected:
    void SetUp() override
    {
        device.position = 0;
        device.startBytes = 0;
        device.autoStep = 0;
        device.failOpen = false;
        device.opens = 0;
        device.closes = 0;
        device.writes = 0;
        device.waits = 0;
        platformSetWaveBackend(&testBackend);
        song = newCountingSong();
        const std::vector<uint8_t> bytes = countingSongBytes();
        module.reset(quillmere_module_load(bytes.data(), bytes.size(), nullptr));
        ASSERT_NE(module, nullptr);
    }
    void TearDown() override
    {
        songFree(song);
        player.reset();   // off the device first, if it plays there
        module.reset();
        platformSetWaveBackend(nullptr);
    }

    // Moves the device to `frame` (counted from the start of play) and returns once the output
    // thread has finished a whole poll that saw it, its wait for the device included.
    void pollAt(uint64_t frame)
    {
        device.position.store(uint32_t(frame * 4));
        uint32_t seen = device.queries.load();
        uint32_t seenWaits = device.waits.load();
        ASSERT_TRUE(waitFor([&] {
            return device.queries.load() >= seen + 2 && (!waiting || device.waits.load() >= seenWaits + 2);
        })) << "the thread stopped polling";
    }

    // Frugal playback asks the device for the start of the block LISTENER_WAIT_BLOCKS
    // after the one holding `frame`, in the device's own 32-bit byte count, for that many blocks'
    // time at most; quick playback polls and never waits.
    void expectWaitAfter(uint64_t frame)
    {
        if (!waiting) {
            EXPECT_EQ(device.waits.load(), 0u);
            return;
        }
        EXPECT_EQ(device.waitBytes.load(), uint32_t((frame - frame % BLOCK + BLOCK * LISTENER_WAIT_BLOCKS) * 4));
        EXPECT_EQ(device.waitMs.load(), 20u * LISTENER_WAIT_BLOCKS);
    }

    // Starts playback from the song's start: quick, as the 1.0 calls play; frugal, as a host's
    // player by the same set.
    bool playFromStart(bool waits)
    {
        songStop(song);
        device.waits = 0;
        waiting = waits;
        if (!waits)
            return songPlay(song);
        player = exactPlayer(module.get());
        return quillmere_device_play(player.get(), QUILLMERE_DEVICE_FRUGAL);
    }

    Song* song = nullptr;
    ModulePtr module;
    PlayerPtr player;
    bool waiting = false;
};

using OutputLifecycle = Output;

TEST_F(OutputLifecycle, PrefillMixesTheFirstTwoSecondsBeforeTheDeviceStarts)
{
    ASSERT_TRUE(songPlay(song));
    EXPECT_EQ(device.writes.load(), 1);
    EXPECT_EQ(outputMixedBlocks(), BLOCKS);
    EXPECT_EQ(deviceState().ticks, 101);
    EXPECT_EQ(deviceState().tickSamplesLeft, 682);
    EXPECT_EQ(outputFillIndex(), 0);
    EXPECT_EQ(outputAudibleIndex(), 0);
    // Each block records the order reached at its end; here the order is the tick count.
    for (int k = 0; k < BLOCKS; k++)
        EXPECT_EQ(outputTimingOrder(k), orderAfter(k + 1)) << "block " << k;
    EXPECT_EQ(songGetOrder(song), orderAfter(1));
}

// Replays the refill rule on a model of the table, so that every entry can be checked.
struct RefillModel {
    int32_t fill = 0;
    int64_t filled = BLOCKS;  // blocks mixed so far, the prefill included
    int32_t entries[BLOCKS];
    RefillModel()
    {
        for (int k = 0; k < BLOCKS; k++)
            entries[k] = orderAfter(k + 1);
    }
    int64_t notRefilledFrom = -1;   // the first frame of the block playing at the last poll
    int lostLaps = 0;
    void playing(int64_t frame)
    {
        int32_t block = int32_t((frame % BUFFER) / BLOCK);
        // Gone round the whole loop since the last poll: the blocks ahead are refilled at once.
        if (notRefilledFrom >= 0 && frame - notRefilledFrom >= BUFFER) {
            lostLaps++;
            fill = (block + 1) % BLOCKS;
        }
        notRefilledFrom = frame - frame % BLOCK;
        while (fill != block) {
            filled++;
            entries[fill] = orderAfter(filled);
            fill = (fill + 1) % BLOCKS;
        }
    }
};

void expectMatches(const RefillModel& model, Song* song)
{
    EXPECT_EQ(outputFillIndex(), model.fill);
    EXPECT_EQ(outputAudibleIndex(), model.fill);
    EXPECT_EQ(outputMixedBlocks(), model.filled);
    EXPECT_EQ(deviceState().ticks, ticksAfter(model.filled));
    EXPECT_EQ(songGetOrder(song), model.entries[model.fill]);
    for (int k = 0; k < BLOCKS; k++)
        ASSERT_EQ(outputTimingOrder(k), model.entries[k]) << "block " << k;
}

TEST_F(OutputLifecycle, EachPollRefillsTheBlocksTheDeviceHasLeft)
{
    struct Step {
        int64_t frame;
        int32_t fillIndex;
        int64_t blocksMixed;
    };
    const Step steps[] = {
        {500, 0, 100},                    // still in block 0: nothing to do
        {BLOCK, 1, 101},                  // just entered block 1: block 0 refilled
        {2 * BLOCK - 1, 1, 101},          // still in block 1 (fillIndex): nothing
        {5 * BLOCK + 10, 5, 105},         // a stall: blocks 1 to 4 at once
        {BUFFER + 2 * BLOCK, 2, 202},     // next pass: 5..99, then 0 and 1
        {BUFFER + 2 * BLOCK + 883, 2, 202},
        // Held up past the buffer: from block 2 round the loop to block 99, so the device played
        // blocks never refilled. Counted; the 99 blocks ahead of it are refilled at once.
        {2 * BUFFER + 99 * BLOCK, 99, 301},
        {3 * BUFFER, 0, 302},
    };
    for (bool waits : {false, true}) {
        SCOPED_TRACE(waits ? "frugal" : "quick");
        device.position = 0;
        uint32_t lapsBefore = outputLostLaps();
        ASSERT_TRUE(playFromStart(waits));
        RefillModel model;
        for (const Step& step : steps) {
            pollAt(uint64_t(step.frame));
            model.playing(step.frame);
            ASSERT_EQ(model.fill, step.fillIndex);  // the table itself is consistent
            ASSERT_EQ(model.filled, step.blocksMixed);
            SCOPED_TRACE(step.frame);
            expectMatches(model, song);
            EXPECT_EQ(outputLostLaps() - lapsBefore, uint32_t(model.lostLaps));
            expectWaitAfter(uint64_t(step.frame));
        }
        EXPECT_EQ(model.lostLaps, 1);
    }
}

TEST_F(OutputLifecycle, PlaybackRunsOnSeamlesslyWhenTheByteCountWraps)
{
    // The device's 32-bit byte count wraps at 2^30 frames; start a little before that.
    const uint64_t wrapFrame = uint64_t(1) << 30;
    const uint64_t start = wrapFrame - 3 * BLOCK - 100;
    device.startBytes = uint32_t(start * 4);
    for (bool waits : {false, true}) {
        SCOPED_TRACE(waits ? "frugal" : "quick");
        ASSERT_TRUE(playFromStart(waits));
        RefillModel model;
        for (uint64_t frame = start; frame < wrapFrame + 4 * BLOCK; frame += 300) {
            pollAt(frame);
            model.playing(int64_t(frame));
            SCOPED_TRACE(frame);
            expectMatches(model, song);
            expectWaitAfter(frame);   // past the wrap too: the next block's start, wrapped the same way
        }
        // Past the wrap the play block goes on from where it was (block 40 of the pass), not from 0.
        EXPECT_EQ(outputFillIndex(), int32_t(((wrapFrame + 3 * BLOCK) % BUFFER) / BLOCK));
    }
}

TEST_F(OutputLifecycle, PlayStopAndOrderAnswerForNullAndStoppedPlayers)
{
    songStop(song);
    EXPECT_EQ(songGetOrder(song), 0);  // no playback has a timing table
    EXPECT_EQ(songGetOrder(nullptr), 0);
    EXPECT_FALSE(songStop(nullptr));
    EXPECT_TRUE(songStop(song));  // already stopped
    EXPECT_FALSE(songPlay(nullptr));

    ASSERT_TRUE(songPlay(song));
    pollAt(3 * BLOCK);
    EXPECT_EQ(songGetOrder(song), orderAfter(4));
    EXPECT_EQ(songGetOrder(nullptr), 0);
    // A null song neither starts nor stops anything.
    EXPECT_FALSE(songPlay(nullptr));
    EXPECT_FALSE(songStop(nullptr));
    EXPECT_EQ(device.opens.load() - device.closes.load(), 1);
    EXPECT_NE(outputPlayer(), nullptr);
    pollAt(4 * BLOCK);
    EXPECT_EQ(outputFillIndex(), 4);  // the thread still runs

    EXPECT_TRUE(songStop(song));
    EXPECT_EQ(device.opens.load(), device.closes.load());
    EXPECT_EQ(songGetOrder(song), 0);
    EXPECT_EQ(outputPlayer(), nullptr);
    EXPECT_EQ(outputFillIndex(), 0);
    EXPECT_EQ(outputAudibleIndex(), 0);
    EXPECT_EQ(threadEnded.load(), 1);
}

TEST_F(OutputLifecycle, PlayWithoutStreamCallbacksRefusesAndLeavesPlaybackStopped)
{
    ASSERT_TRUE(songPlay(song));
    setFileCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(songPlay(song));
    EXPECT_EQ(device.opens.load(), 1);
    EXPECT_EQ(device.closes.load(), 1);
    EXPECT_EQ(outputPlayer(), nullptr);
    EXPECT_EQ(songGetOrder(song), 0);
}

TEST_F(OutputLifecycle, ADeviceThatDoesNotOpenLeavesNothingPlaying)
{
    device.failOpen = true;
    for (bool host : {false, true}) {
        SCOPED_TRACE(host ? "a host's player" : "the 1.0 calls");
        int64_t mixed = outputMixedBlocks();
        player = exactPlayer(module.get());
        EXPECT_FALSE(host ? quillmere_device_play(player.get(), QUILLMERE_DEVICE_QUICK) : songPlay(song));
        EXPECT_EQ(outputPlayer(), nullptr);
        EXPECT_EQ(songGetOrder(song), 0);
        EXPECT_EQ(outputMixedBlocks(), mixed);  // no prefill without a device
        EXPECT_EQ(outputBlockSamples(0), nullptr);
        EXPECT_EQ(outputTimingOrder(0), -1);
        quillmere_device_status status;
        EXPECT_FALSE(quillmere_device_get_status(&status));
    }
}

TEST_F(OutputLifecycle, RepeatedPlayAndStopWhileTheThreadRefills)
{
    device.autoStep = BLOCK * 4 / 2;  // the device moves half a block per poll
    for (int round = 0; round < 12; round++) {
        ASSERT_TRUE(songPlay(song));
        EXPECT_GE(outputMixedBlocks(), BLOCKS);  // the prefill ran on this thread
        if (round % 3 != 0) {  // every third round stops before the thread has done anything
            ASSERT_TRUE(waitFor([] { return outputMixedBlocks() > BLOCKS; }));
        }
        EXPECT_TRUE(songStop(song));
        EXPECT_EQ(threadEnded.load(), 1);
        EXPECT_EQ(device.opens.load(), device.closes.load());
        EXPECT_EQ(songGetOrder(song), 0);
    }
    // Playing again starts from the beginning: the same prefill as the first time.
    device.autoStep = 0;
    ASSERT_TRUE(songPlay(song));
    EXPECT_EQ(outputMixedBlocks(), BLOCKS);
    EXPECT_EQ(deviceState().ticks, 101);
    EXPECT_EQ(deviceState().tickSamplesLeft, 682);
}

TEST_F(OutputLifecycle, FreeingAPlayingSongStopsPlaybackFirst)
{
    device.autoStep = BLOCK * 4;
    Song* playing = newCountingSong();
    ASSERT_TRUE(songPlay(playing));
    ASSERT_TRUE(waitFor([] { return outputMixedBlocks() > BLOCKS + 10; }));
    EXPECT_TRUE(songFree(playing));
    EXPECT_EQ(threadEnded.load(), 1);
    EXPECT_EQ(device.opens.load(), device.closes.load());
    EXPECT_EQ(outputPlayer(), nullptr);
    int64_t blocks = outputMixedBlocks();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(outputMixedBlocks(), blocks);  // nothing runs the clock any more
}

TEST(ClipToOutput, RoundsHalvesToEvenAndClampsToSixteenBits)
{
    struct Case {
        float in;
        int16_t out;
    };
    const Case cases[] = {
        {0.0f, 0},           {2.5f, 2},            {3.5f, 4},            {-0.5f, 0},
        {-1.5f, -2},         {-2.5f, -2},          {0.49999997f, 0},     {1.0000001f, 1},
        {-3.5f, -4},         {32766.5f, 32766},    {32767.0f, 32767},    {32767.5f, 32767},
        {32768.0f, 32767},   {1e9f, 32767},        {3e38f, 32767},       {-32767.5f, -32768},
        {-32768.0f, -32768}, {-32768.5f, -32768},  {-32769.0f, -32768},  {-1e9f, -32768},
        {-3e38f, -32768},    {-0.0f, 0},           {INFINITY, 32767},    {-INFINITY, -32768},
        {NAN, 0},            {-NAN, 0},            {65535.5f, 32767},
    };
    const int values = int(sizeof cases / sizeof cases[0]);
    // Every case at every place of a run of sixteen values, so that the packed loops (eight and
    // sixteen at a time, the wider with the mixer's AVX2 and AVX-512 paths) and the one-by-one
    // tail meet each.
    const MixPath chosen = mixCurrentPath();
    for (int32_t path = 0; path < MIX_PATH_COUNT; path++) {
        if (!mixSetPath(MixPath(path)))
            continue;
        for (int shift = 0; shift < 16; shift += 2) {
            SCOPED_TRACE(::testing::Message() << mixPathName(MixPath(path)) << " shift " << shift);
            std::vector<float> in(size_t(shift), 1.0f);
            for (const Case& c : cases)
                in.push_back(c.in);
            in.push_back(0.0f);  // clipToOutput works in whole frames
            std::vector<int16_t> out(in.size(), 12345);
            clipToOutput(out.data(), in.data(), int32_t(in.size() / 2));
            for (int i = 0; i < values; i++)
                EXPECT_EQ(out[size_t(shift + i)], cases[i].out) << cases[i].in;
        }
    }
    mixSetPath(chosen);
}

TEST(ClipToOutput, NothingHappensWithoutFramesOrBuffers)
{
    float in[4] = {100.0f, 200.0f, 300.0f, 400.0f};
    int16_t out[4] = {7, 7, 7, 7};
    clipToOutput(out, in, 0);
    clipToOutput(out, in, -3);
    clipToOutput(out, nullptr, 2);
    clipToOutput(nullptr, in, 2);
    for (int16_t v : out)
        EXPECT_EQ(v, 7);
    clipToOutput(out, in, 1);  // one frame is two values
    EXPECT_EQ(out[0], 100);
    EXPECT_EQ(out[1], 200);
    EXPECT_EQ(out[2], 7);
}

TEST_F(Output, RenderGivesTheBlocksTheDevicePlays)
{
    const int extra = 3;
    int16_t unused[BLOCK * 2];
    EXPECT_EQ(renderNextBlock(unused), -1);  // no render yet
    ASSERT_TRUE(renderStart(song));
    std::vector<std::vector<int16_t>> rendered;
    std::vector<int32_t> orders;
    for (int k = 0; k < BLOCKS + extra; k++) {
        std::vector<int16_t> block(BLOCK * 2);
        orders.push_back(renderNextBlock(block.data()));
        rendered.push_back(block);
    }
    renderStop();
    EXPECT_EQ(renderNextBlock(unused), -1);
    for (int k = 0; k < BLOCKS + extra; k++)
        EXPECT_EQ(orders[size_t(k)], orderAfter(k + 1)) << "block " << k;
    int sounding = 0;
    for (const auto& block : rendered)
        sounding += std::any_of(block.begin(), block.end(), [](int16_t v) { return v != 0; });
    EXPECT_GT(sounding, BLOCKS);  // the comparison below is about real sound

    ASSERT_TRUE(songPlay(song));
    for (int k = 0; k < BLOCKS; k++) {
        ASSERT_NE(outputBlockSamples(k), nullptr);
        ASSERT_EQ(std::memcmp(outputBlockSamples(k), rendered[size_t(k)].data(), BLOCK * 4), 0) << "block " << k;
    }
    pollAt(extra * BLOCK);
    for (int k = 0; k < extra; k++) {
        ASSERT_EQ(std::memcmp(outputBlockSamples(k), rendered[size_t(BLOCKS + k)].data(), BLOCK * 4), 0)
            << "refilled block " << k;
        EXPECT_EQ(outputTimingOrder(k), orders[size_t(BLOCKS + k)]);
    }
}

TEST_F(Output, StartingPlaybackEndsARender)
{
    ASSERT_TRUE(renderStart(song));
    int16_t block[BLOCK * 2];
    EXPECT_EQ(renderNextBlock(block), orderAfter(1));
    ASSERT_TRUE(songPlay(song));
    EXPECT_EQ(renderNextBlock(block), -1);  // the thread owns the blocks now
    renderStop();
    EXPECT_NE(outputPlayer(), nullptr);  // and the render's stop leaves playback alone
}

TEST_F(Output, TheWavDeviceRecordsWhatPlaybackMixed)
{
    // Render the reference first: the same song from its first block.
    ASSERT_TRUE(renderStart(song));
    std::vector<int16_t> reference;
    for (int k = 0; k < 2 * BLOCKS; k++) {  // four seconds, more than the recording will hold
        std::vector<int16_t> block(BLOCK * 2);
        renderNextBlock(block.data());
        reference.insert(reference.end(), block.begin(), block.end());
    }
    renderStop();

    std::string path = ::testing::TempDir() + "quillmere_output_test.wav";
    bool played = false;
    {
        AudioSetting setting{"wav:" + path};
        played = songPlay(song);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        songStop(song);
    }
    ASSERT_TRUE(played);

    std::vector<unsigned char> file;
    if (FILE* in = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(in)) != EOF)
            file.push_back(static_cast<unsigned char>(c));
        std::fclose(in);
    }
    std::remove(path.c_str());
    ASSERT_GE(file.size(), 44u);
    uint32_t dataBytes = uint32_t(file[40]) | uint32_t(file[41]) << 8 | uint32_t(file[42]) << 16 | uint32_t(file[43]) << 24;
    ASSERT_EQ(dataBytes, file.size() - 44);
    ASSERT_EQ(dataBytes % 4, 0u);
    // Real time at the default clock speed: about 0.6 s, well under a pass over the buffer.
    size_t frames = dataBytes / 4;
    EXPECT_GT(frames, size_t(44100 * 4 / 10));
    ASSERT_LT(frames, reference.size() / 2);
    EXPECT_TRUE(std::any_of(reference.begin(), reference.begin() + ptrdiff_t(frames * 2), [](int16_t v) { return v != 0; }));
    for (size_t i = 0; i < frames * 2; i++) {
        int16_t sample = int16_t(file[44 + 2 * i] | file[45 + 2 * i] << 8);
        ASSERT_EQ(sample, reference[i]) << "frame " << i / 2;
    }
}

// ---- The ALSA device for real. Runs only where tools/ci/audio_alsa.sh has set up a sound
// server and asks for it with QUILLMERE_AUDIO_CHECK=alsa; elsewhere there is no device to test.

struct PositionLog {
    static constexpr int CAPACITY = 4096;
    std::atomic<int> count{0};
    int64_t timeNs[CAPACITY];
    uint32_t bytes[CAPACITY];
};
PositionLog positionLog;
const WaveBackend* realDevice = nullptr;

int32_t loggedOpen(void** context, int32_t rate) { return realDevice->open(context, rate); }
int32_t loggedPrepare(void* context, void* buffer, uint32_t bytes) { return realDevice->prepare(context, buffer, bytes); }
int32_t loggedWrite(void* context) { return realDevice->write(context); }
uint32_t loggedPosition(void* context)
{
    uint32_t bytes = realDevice->position(context);
    int n = positionLog.count.load(std::memory_order_relaxed);
    if (n < PositionLog::CAPACITY) {
        positionLog.timeNs[n] = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count();
        positionLog.bytes[n] = bytes;
        positionLog.count.store(n + 1, std::memory_order_release);
    }
    return bytes;
}
void loggedReset(void* context) { realDevice->reset(context); }
void loggedUnprepare(void* context) { realDevice->unprepare(context); }
void loggedClose(void* context) { realDevice->close(context); }
void loggedWait(void* context, uint32_t bytes, uint32_t milliseconds) { realDevice->wait(context, bytes, milliseconds); }
const WaveBackend loggedBackend = {loggedOpen,  loggedPrepare,   loggedWrite, loggedPosition,
                                   loggedReset, loggedUnprepare, loggedClose, nullptr, nullptr, loggedWait};

// Both ways of playing: the program's (polls every 5 ms, short device latency) and a listener's
// (sleeps until the device has played a few blocks, long device latency, the ALSA thread napping).
TEST(AlsaDevice, PlaysAtRealSpeedAndTheRefillsKeepUp)
{
    const char* check = std::getenv("QUILLMERE_AUDIO_CHECK");
    if (check == nullptr || std::string(check) != "alsa")
        GTEST_SKIP() << "needs a sound server; run tools/ci/audio_alsa.sh";
    setenv("QUILLMERE_AUDIO", "alsa", 1);
    realDevice = platformDefaultWaveBackend();
    platformSetWaveBackend(&loggedBackend);
    setFileCallbacks(memOpen, memClose, memRead, memSeek, memTell);
    for (bool listener : {false, true}) {
        SCOPED_TRACE(listener ? "listener" : "program");
        positionLog.count.store(0);
        const std::vector<uint8_t> bytes = countingSongBytes();
        ModulePtr module(quillmere_module_load(bytes.data(), bytes.size(), nullptr));
        PlayerPtr player = exactPlayer(module.get());
        ASSERT_TRUE(quillmere_device_play(player.get(), listener ? QUILLMERE_DEVICE_FRUGAL : QUILLMERE_DEVICE_QUICK))
            << "the default ALSA device did not open";
        std::this_thread::sleep_for(std::chrono::milliseconds(5000));
        quillmere_device_stop();
        const int64_t mixed = outputMixedBlocks();

        int n = positionLog.count.load(std::memory_order_acquire);
        // The program polls every 5 ms; a listener's thread wakes every LISTENER_WAIT_BLOCKS blocks.
        const int polls = listener ? 40 : 200;
        ASSERT_GT(n, polls) << "the output thread hardly polled";
        // The last three seconds, once the server has settled; a least-squares line through every
        // poll, since the delay a sound server reports jitters by a period or so.
        int first = n - 1;
        while (first > 0 && positionLog.timeNs[n - 1] - positionLog.timeNs[first - 1] < 3000000000)
            first--;
        ASSERT_LT(first, n - polls / 2);
        double sumT = 0, sumP = 0, sumTT = 0, sumTP = 0;
        const int count = n - first;
        for (int i = first; i < n; i++) {
            double t = double(positionLog.timeNs[i] - positionLog.timeNs[first]) * 1e-9;
            double p = double(positionLog.bytes[i] - positionLog.bytes[first]) / 4.0;
            sumT += t;
            sumP += p;
            sumTT += t * t;
            sumTP += t * p;
        }
        double rate = (count * sumTP - sumT * sumP) / (count * sumTT - sumT * sumT);
        EXPECT_NEAR(rate, 44100.0, 44100.0 * 0.03) << "frames per second";
        // Refills keep up: the position never moved more than a few blocks between two polls, so
        // the thread always refilled a block long before the device came round to it again.
        uint32_t largestStep = 0;
        for (int i = 1; i < n; i++)
            largestStep = std::max(largestStep, positionLog.bytes[i] - positionLog.bytes[i - 1]);
        EXPECT_LT(largestStep / 4, uint32_t(10 * BLOCK)) << "a poll came too late";
        // And every block the device left was mixed anew: the prefill plus one per block passed.
        EXPECT_EQ(mixed, BLOCKS + positionLog.bytes[n - 1] / 4 / BLOCK);
    }
    platformSetWaveBackend(nullptr);
}

}  // namespace
