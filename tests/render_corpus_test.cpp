// Three small modules written to the build folder, so that the Windows build can render them too and
// tools/ci/windows.sh can compare its output with ours byte for byte. Between them they reach the
// floating-point paths that could differ between systems: both period scales, every vibrato and tremolo
// waveform, instrument vibrato, envelopes, fadeout, ping-pong loops, ramps and clipping.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "song/song.h"
#include "support/corpus_modules.h"
#include "support/xm_builder.h"

namespace {

struct CorpusEntry {
    const char* file;
    XmModule (*make)();
    int channels;
    int instruments;
    bool linear;
};

const CorpusEntry CORPUS[] = {
    {"linear.xm", linearPitchModule, 4, 2, true},
    {"amiga.xm", amigaEnvelopeModule, 3, 2, false},
    {"loud.xm", loudMixModule, 8, 2, true},
};

}  // namespace

TEST(RenderCorpus, ModulesAreWrittenAndLoadAsBuilt)
{
    const std::filesystem::path dir = std::filesystem::path(QM_BINARY_DIR) / "render-corpus";
    std::filesystem::create_directories(dir);
    for (const CorpusEntry& entry : CORPUS) {
        SCOPED_TRACE(entry.file);
        const std::vector<uint8_t> bytes = buildXm(entry.make());
        const std::filesystem::path path = dir / entry.file;
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            ASSERT_TRUE(out.good());
        }
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(back, bytes);

        Song* song = loadXmBytes(bytes);
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(song->channelCount, entry.channels);
        EXPECT_EQ(song->instrumentCount, entry.instruments);
        EXPECT_EQ((song->flags & SONG_FLAG_LINEAR) != 0, entry.linear);
        for (int i = 0; i < song->instrumentCount; i++) {
            ASSERT_GE(song->instruments[i].sampleCount, 1);
            EXPECT_GT(song->instruments[i].samples[0]->length, 0u);
        }
        songFree(song);
    }
}
