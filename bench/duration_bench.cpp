// The duration scan of the carried module (about five minutes of music): the time one scan takes
// and the minutes of song scanned per second of work (the counter "songMinutesPerSecond").
#include <benchmark/benchmark.h>

#include "app/memstream.h"
#include "mixer/voice.h"
#include "player/duration.h"
#include "quillmere/quillmere.h"
#include "song/file.h"
#include "song/loader.h"
#include "song/song.h"

static void scanCarriedModule(benchmark::State& state)
{
    setFileCallbacks(memOpen, memClose, memRead, memSeek, memTell);
    imageStream.position = 0;
    Song* song = songLoad(nullptr, nullptr);
    if (song == nullptr) {
        state.SkipWithError("the carried module does not load");
        return;
    }
    static SongDuration duration;
    for (auto _ : state) {
        songScanDuration(song, &duration);
        benchmark::DoNotOptimize(duration.frames);
    }
    double minutes = double(duration.frames) / double(mixRate) / 60.0;
    state.counters["songMinutesPerSecond"] =
        benchmark::Counter(minutes * double(state.iterations()), benchmark::Counter::kIsRate);
    songFree(song);
}
BENCHMARK(scanCarriedModule)->Unit(benchmark::kMillisecond);
