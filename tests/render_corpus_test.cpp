// The builder modules that the Windows stage renders: each loads as it was built.
#include <gtest/gtest.h>

#include "quillmere/quillmere.h"

#include "song/song.h"
#include "support/corpus.h"

namespace {

// Channel count, instrument count and whether periods are linear, as each corpus module is built.
struct Facts {
    int channels;
    int instruments;
    bool linear;
};

TEST(RenderCorpus, ModulesLoadAsBuilt)
{
    // Listed in corpus order; a module added to the corpus needs a row here, or the size check
    // fails.
    const Facts expected[] = {{4, 2, true}, {3, 2, false}, {8, 2, true}};
    std::vector<NamedModule> corpus = renderCorpus();
    ASSERT_EQ(corpus.size(), std::size(expected));
    for (size_t k = 0; k < corpus.size(); k++) {
        SCOPED_TRACE(corpus[k].file);
        Song* song = loadXmBytes(buildXm(corpus[k].module));
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(song->channelCount, expected[k].channels);
        EXPECT_EQ(song->instrumentCount, expected[k].instruments);
        EXPECT_EQ(song->linearPeriods, expected[k].linear);
        for (int i = 0; i < song->instrumentCount; i++) {
            // Every instrument has at least one sample, and its first sample has frames.
            ASSERT_GE(song->instruments[i].sampleCount, 1);
            EXPECT_GT(song->instruments[i].samples[0]->length, 0u);
        }
        songFree(song);
    }
}

}  // namespace
