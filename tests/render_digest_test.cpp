// The digest corpus rendered again on every mixing path the processor has, against the digests
// recorded before any speed work (tests/render_digests.txt): any changed output bit fails. Real-world
// modules come from tools/bench/fetch-modules.sh (into build/real-modules, or QUILLMERE_REAL_MODULES);
// when they were not fetched, only they are skipped, and the test says so.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "mixer/voice.h"
#include "player/behaviour.h"
#include "support/digest_corpus.h"

namespace {

std::string realModulesDir()
{
    const char* dir = std::getenv("QUILLMERE_REAL_MODULES");
    return dir != nullptr ? dir : std::string(QM_BINARY_DIR) + "/real-modules";
}

// Each behaviour set on each mixing path.
class RenderDigests : public ::testing::TestWithParam<std::tuple<MixPath, int32_t>> {};

TEST_P(RenderDigests, EveryCorpusModuleRendersToItsRecordedDigest)
{
    const MixPath path = std::get<0>(GetParam());
    const int32_t compat = std::get<1>(GetParam());
    if (!mixPathAvailable(path))
        GTEST_SKIP() << "this processor has no " << mixPathName(path) << " path";
    std::vector<Digest> recorded;
    ASSERT_TRUE(readDigests(std::string(QM_SOURCE_DIR) + "/" + digestFileOf(compat), recorded));
    std::vector<CorpusItem> items = builtCorpus();
    const size_t builtCount = items.size();
    for (CorpusItem& item : realCorpus(realModulesDir()))
        items.push_back(item);
    std::map<std::string, const CorpusItem*> byName;
    for (const CorpusItem& item : items)
        byName[item.name] = &item;

    const MixPath chosen = mixCurrentPath();
    ASSERT_TRUE(mixSetPath(path));
    size_t checked = 0, recordedBuilt = 0;
    std::vector<std::string> skipped;
    for (const Digest& want : recorded) {
        const bool real = want.name.rfind("real/", 0) == 0;
        recordedBuilt += real ? 0 : 1;
        auto found = byName.find(want.name);
        if (found == byName.end()) {
            if (real)
                skipped.push_back(want.name);
            else
                ADD_FAILURE() << want.name << " is recorded but no longer in the corpus";
            continue;
        }
        CorpusItem item = *found->second;
        item.blocks = want.blocks;
        Digest got;
        ASSERT_TRUE(renderDigest(item, compat, got)) << want.name << " does not load";
        EXPECT_EQ(formatDigest(got), formatDigest(want));
        checked++;
    }
    mixSetPath(chosen);
    // Every built module has its line: a module added to the corpus must be recorded.
    EXPECT_EQ(recordedBuilt, builtCount);
    EXPECT_GE(checked, builtCount);
    if (!skipped.empty())
        std::printf("[  NOTE    ] %zu real-world modules not fetched, skipped (run tools/bench/fetch-modules.sh): %s ...\n",
                    skipped.size(), skipped.front().c_str());
}

INSTANTIATE_TEST_SUITE_P(EveryMixingPath, RenderDigests,
                         ::testing::Combine(::testing::Values(MIX_PATH_SCALAR, MIX_PATH_SSE2, MIX_PATH_AVX2, MIX_PATH_AVX512, MIX_PATH_SIMD128),
                                            ::testing::Values(int32_t{BEHAVIOUR_EXACT}, int32_t{BEHAVIOUR_FT2})),
                         [](const ::testing::TestParamInfo<std::tuple<MixPath, int32_t>>& info) {
                             return std::string(mixPathName(std::get<0>(info.param))) +
                                    (std::get<1>(info.param) == BEHAVIOUR_FT2 ? "_ft2" : "_exact");
                         });

// Seeking over the whole corpus, by both behaviour sets: two players on two threads, each rendering
// half of every module from a seek to its first block, give the recorded digests.
TEST(RenderDigests, InPiecesOnTwoThreadsEachStartedByASeek)
{
    std::vector<CorpusItem> items = builtCorpus();
    for (CorpusItem& item : realCorpus(realModulesDir()))
        items.push_back(item);
    std::map<std::string, const CorpusItem*> byName;
    for (const CorpusItem& item : items)
        byName[item.name] = &item;
    for (int32_t compat : {BEHAVIOUR_EXACT, BEHAVIOUR_FT2}) {
        std::vector<Digest> recorded;
        ASSERT_TRUE(readDigests(std::string(QM_SOURCE_DIR) + "/" + digestFileOf(compat), recorded));
        size_t checked = 0;
        for (const Digest& want : recorded) {
            auto found = byName.find(want.name);
            if (found == byName.end())
                continue;
            CorpusItem item = *found->second;
            item.blocks = want.blocks;
            Digest got;
            ASSERT_TRUE(renderDigestInPieces(item, compat, 2, got)) << want.name << " does not load";
            EXPECT_EQ(formatDigest(got), formatDigest(want)) << "set " << compat;
            checked++;
        }
        EXPECT_GE(checked, builtCorpus().size());
    }
}

// The setting holds what was chosen, and refuses a path the processor lacks without changing anything.
TEST(MixPathSetting, ChoosesEveryAvailablePathAndRefusesOthers)
{
    const MixPath chosen = mixCurrentPath();
    EXPECT_TRUE(mixPathAvailable(MIX_PATH_SCALAR));
    for (int32_t path = 0; path < MIX_PATH_COUNT; path++) {
        const MixPath before = mixCurrentPath();
        const bool available = mixPathAvailable(MixPath(path));
        EXPECT_EQ(mixSetPath(MixPath(path)), available);
        EXPECT_EQ(mixCurrentPath(), available ? MixPath(path) : before);
    }
    EXPECT_FALSE(mixSetPath(MIX_PATH_COUNT));
    mixSetPath(chosen);
}

}  // namespace
