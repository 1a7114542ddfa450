// Whole-render throughput of the carried module: seconds of sound made per second of work
// (the counter "xRealTime"), through the same block filler that playback uses; and the conversion
// of a block's mix to 16-bit values on each mixing path (it follows the mixer's choice).
#include <benchmark/benchmark.h>

#include <vector>

#include "app/memstream.h"
#include "mixer/voice.h"
#include "playback/clip.h"
#include "quillmere/quillmere.h"
#include "song/file.h"
#include "song/loader.h"
#include "song/song.h"

static void renderCarriedModule(benchmark::State& state)
{
    setFileCallbacks(memOpen, memClose, memRead, memSeek, memTell);
    imageStream.position = 0;  // opening the stream keeps the position, so start it here
    Song* song = songLoad(nullptr, nullptr);
    if (song == nullptr) {
        state.SkipWithError("the carried module does not load");
        return;
    }
    const int64_t blocks = state.range(0);
    std::vector<int16_t> block;
    for (auto _ : state) {
        renderStart(song);
        block.resize(size_t(QUILLMERE_BLOCK_FRAMES) * 2);
        for (int64_t k = 0; k < blocks; k++)
            renderNextBlock(block.data());
        benchmark::DoNotOptimize(block.data());
        renderStop();
    }
    double soundSeconds = double(blocks) * double(block.size() / 2) / double(mixRate);
    state.counters["xRealTime"] =
        benchmark::Counter(soundSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
    songFree(song);
}
// 3,000 blocks: a minute of sound from the start of the song.
BENCHMARK(renderCarriedModule)->Arg(3000)->Unit(benchmark::kMillisecond);

static void clipBlock(benchmark::State& state)
{
    const MixPath chosen = mixCurrentPath();
    if (!mixSetPath(MixPath(state.range(0)))) {
        state.SkipWithError("the processor lacks this mixing path");
        return;
    }
    const int32_t frames = 884;
    std::vector<float> mix(size_t(frames) * 2);
    for (size_t i = 0; i < mix.size(); i++) mix[i] = float(int32_t(i * 2654435761u) >> 15) * 0.75f;
    std::vector<int16_t> out(mix.size());
    for (auto _ : state) {
        clipToOutput(out.data(), mix.data(), frames);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * frames * 2);
    mixSetPath(chosen);
}
BENCHMARK(clipBlock)->ArgName("path")->DenseRange(MIX_PATH_SCALAR, MIX_PATH_AVX512);
