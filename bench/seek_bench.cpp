// What a seek costs: from a fresh player to the last block of a song (the clock, rows and ticks
// run, the voices move in closed form, the landing block is mixed), against rendering to there.
// The carried song, and rafkill's song2 (32 channels) when tools/bench/fetch-modules.sh fetched it.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/module_image.h"
#include "quillmere/quillmere.h"

namespace {

std::vector<uint8_t> moduleBytes(int64_t which)
{
    if (which == 0)
        return std::vector<uint8_t>(moduleImage, moduleImage + MODULE_IMAGE_SIZE);
    std::ifstream in(std::string(QM_BINARY_DIR) + "/real-modules/song2.xm", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void seekToTheEnd(benchmark::State& state)
{
    std::vector<uint8_t> bytes = moduleBytes(state.range(0));
    quillmere_module* module = quillmere_module_load(bytes.data(), bytes.size(), nullptr);
    if (module == nullptr) {
        state.SkipWithError("module not there (run tools/bench/fetch-modules.sh build/real-modules)");
        return;
    }
    quillmere_module_info info{};
    quillmere_module_get_info(module, &info);
    const int64_t last = info.duration_frames - 1;
    for (auto _ : state) {
        quillmere_player* player = quillmere_player_create(module);
        benchmark::DoNotOptimize(quillmere_player_seek(player, last));
        quillmere_player_free(player);
    }
    state.counters["songSeconds"] = double(info.duration_frames) / 44100.0;
    quillmere_module_free(module);
}
BENCHMARK(seekToTheEnd)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
