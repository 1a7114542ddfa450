// Inputs that once crashed, tripped a sanitizer or ran too slowly, kept under tests/regression/ and
// rendered through the playback block path. Every kept file is named in the table below with what it
// must still show, and the fuzz scripts take them as seeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "playback/song_api.h"
#include "quillmere/quillmere.h"
#include "song/song.h"
#include "support/render.h"
#include "support/xm_builder.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t REGRESSION_BLOCKS = 100;   // the length of one fuzz run, a little over two seconds

const fs::path regressionDir = fs::path(QM_SOURCE_DIR) / "tests" / "regression";

std::vector<uint8_t> readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}


struct RenderFacts {
    int32_t blocks = 0;           // blocks rendered with a valid order
    int32_t mostTicksInABlock = 0;
    int32_t samplesPerTick = 0;   // right after the start of the render
    int32_t bpm = 0;
};

RenderFacts renderBlocks(Song* song, int32_t count)
{
    RenderFacts facts;
    if (!renderStart(song))
        return facts;
    const PlayState* state = songSessionState();
    facts.samplesPerTick = state->samplesPerTick;
    facts.bpm = state->bpm;
    std::vector<int16_t> block(size_t(QUILLMERE_BLOCK_FRAMES) * 2);
    for (int32_t i = 0; i < count; i++) {
        int64_t ticksBefore = state->ticks;
        int32_t order = renderNextBlock(block.data());
        int32_t ticksThisBlock = int32_t(state->ticks - ticksBefore);
        if (order < 0 || order > 255)
            break;
        facts.blocks++;
        facts.mostTicksInABlock = std::max(facts.mostTicksInABlock, ticksThisBlock);
    }
    renderStop();
    return facts;
}

struct RegressionCase {
    const char* file;
    bool loads;
    std::function<void(const RenderFacts&)> check;
};

const std::vector<RegressionCase>& regressionCases()
{
    static const std::vector<RegressionCase> cases = {
        // 32 channels and their twins on one-frame loops at the top step, arpeggio on the Amiga scale,
        // and a tempo word of 32767: ticks of 3 frames made each block run about 295 ticks, slower
        // than real time. Tempos above 1000 are now timed as 1000.
        {"tempo-word-32767-amiga-arpeggio.xm", true,
         [](const RenderFacts& facts) {
             EXPECT_EQ(facts.bpm, 32767);
             EXPECT_EQ(facts.samplesPerTick, 110);
             EXPECT_LE(facts.mostTicksInABlock, 9);
             EXPECT_GE(facts.mostTicksInABlock, 8);
         }},
        // Found by comparing the mixing paths in the play fuzzer: the first sets the finetune (E5x)
        // of a sample that is missing, whose stand-in record every song of the process shares; the
        // second plays notes on missing samples too, and sounded different after the first.
        // ASongSoundsTheSameAfterAnother below holds them to it.
        {"missing-sample-finetune-writer.xm", true, nullptr},
        {"missing-sample-finetune-reader.xm", true, nullptr},
    };
    return cases;
}

TEST(Regression, EveryKeptInputIsListedAndEveryListedInputIsKept)
{
    std::set<std::string> kept;
    for (const fs::directory_entry& entry : fs::directory_iterator(regressionDir))
        if (entry.path().extension() == ".xm")
            kept.insert(entry.path().filename().string());
    std::set<std::string> listed;
    for (const RegressionCase& c : regressionCases())
        listed.insert(c.file);
    EXPECT_EQ(kept, listed);
}

TEST(Regression, EveryKeptInputLoadsAndRendersItsBlocks)
{
    for (const RegressionCase& c : regressionCases()) {
        SCOPED_TRACE(c.file);
        std::vector<uint8_t> bytes = readBytes(regressionDir / c.file);
        ASSERT_FALSE(bytes.empty());
        Song* song = loadXmBytes(bytes);
        ASSERT_EQ(song != nullptr, c.loads);
        if (song == nullptr)
            continue;
        RenderFacts facts = renderBlocks(song, REGRESSION_BLOCKS);
        songFree(song);
        EXPECT_EQ(facts.blocks, REGRESSION_BLOCKS);
        if (c.check)
            c.check(facts);
    }
}

// One song, rendered alone and after another, in one process: the same frames.
TEST(Regression, ASongSoundsTheSameAfterAnother)
{
    auto render = [](const char* file) {
        Song* song = loadXmBytes(readBytes(regressionDir / file));
        EXPECT_NE(song, nullptr) << file;
        if (song == nullptr)
            return std::vector<int16_t>{};
        std::vector<int16_t> frames = renderSong(song, REGRESSION_BLOCKS).frames;
        songFree(song);
        return frames;
    };
    const std::vector<int16_t> alone = render("missing-sample-finetune-reader.xm");
    ASSERT_FALSE(alone.empty());
    render("missing-sample-finetune-writer.xm");
    EXPECT_EQ(render("missing-sample-finetune-reader.xm"), alone);
}

}  // namespace
