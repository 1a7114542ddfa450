// mixVoices throughput in voice-frames per second: 32 voices over blocks of 884 frames, on each
// mixing path the processor has (the second argument: 0 scalar, 1 SSE2, 2 AVX2, 3 AVX-512), and
// with every voice silent (both gains 0), which the mixer skips. Two kinds ramp on every frame:
// one with a ramp longer than the run (steps too fine for the closed form), one with the player's
// 128-frame ramps, the volumes moving every 128 frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "mixer/voice.h"
#include "song/song.h"

namespace {

// The voices these mix, and the ramp they mix with.
Voice voiceTable[VOICE_MIX_COUNT];
MixRamp ramp{128, 1.0f / 128.0f};

constexpr int BENCH_VOICES = 32;
constexpr int BENCH_BLOCK = 884;
constexpr uint32_t BENCH_LENGTH = 200000;

enum BenchKind { BENCH_PLAIN, BENCH_RAMP, BENCH_FORWARD, BENCH_PINGPONG, BENCH_SILENT, BENCH_RAMP128 };
constexpr int BENCH_RAMP128_SLICE = 128;

struct BenchSample {
    std::vector<int16_t> frames;
    Sample sample{};
};

void makeBenchSample(BenchSample& s, uint8_t loopMode, uint32_t loopStart, uint32_t loopLength)
{
    s.frames.assign(BENCH_LENGTH + 8, 0);
    for (uint32_t i = 0; i < BENCH_LENGTH; i++) s.frames[i] = int16_t((i * 2654435761u) >> 16);
    s.sample.data = s.frames.data();
    s.sample.length = BENCH_LENGTH;
    s.sample.loopMode = loopMode;
    s.sample.loopStart = loopStart;
    s.sample.loopLength = loopLength;
    s.frames[loopStart + loopLength] = loopMode == LOOP_PINGPONG ? s.frames[loopStart + loopLength - 1] : s.frames[loopStart];
}

void startVoices(Sample* sample)
{
    resetVoices(voiceTable, VOICE_MIX_COUNT);
    for (int k = 0; k < BENCH_VOICES; k++) {
        Voice& v = voiceTable[k];
        v.sample = sample;
        v.position = 17 * k;
        v.positionFrac = 0x9E3779B9u * uint32_t(k);
        v.stepWhole = k % 3 == 0 ? 1 : 0;
        v.stepFrac = 0x2545F491u + 0x01000193u * uint32_t(k);
        v.direction = DIR_FORWARD;
        v.leftVolume = 40 + 3 * k;
        v.rightVolume = 200 - 3 * k;
        v.rampLeft = v.leftVolume * 256;
        v.rampRight = v.rightVolume * 256;
    }
}

void BM_mixVoices(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const MixPath chosen = mixCurrentPath();
    if (!mixSetPath(MixPath(state.range(1)))) {
        state.SkipWithError("the processor lacks this mixing path");
        return;
    }
    static BenchSample plain, forward, pingpong;
    makeBenchSample(plain, LOOP_OFF, 0, BENCH_LENGTH);
    makeBenchSample(forward, LOOP_FORWARD, 1000, 733);
    makeBenchSample(pingpong, LOOP_PINGPONG, 0, 977);
    Sample* sample = kind == BENCH_FORWARD ? &forward.sample : kind == BENCH_PINGPONG ? &pingpong.sample : &plain.sample;

    // Ramping voices ramp on every frame: a ramp longer than the run, with targets that move each block.
    ramp.length = kind == BENCH_RAMP ? 1 << 30 : 128;
    ramp.inverse = 1.0f / float(ramp.length);
    startVoices(sample);
    if (kind == BENCH_SILENT)
        for (int k = 0; k < BENCH_VOICES; k++) {
            Voice& v = voiceTable[k];
            v.leftVolume = v.rightVolume = v.rampLeft = v.rampRight = 0;
        }
    std::vector<float> out(BENCH_BLOCK * 2 + 4);
    int64_t blocks = 0;
    for (auto _ : state) {
        for (float& f : out) f = 0.0f;
        if (kind == BENCH_RAMP) {
            for (int k = 0; k < BENCH_VOICES; k++) voiceTable[k].leftVolume ^= (blocks & 1) ? 0 : 1;
        }
        if (kind == BENCH_PLAIN || kind == BENCH_RAMP || kind == BENCH_SILENT || kind == BENCH_RAMP128) {
            // Keep the voices inside the long sample without a loop.
            for (int k = 0; k < BENCH_VOICES; k++)
                if (voiceTable[k].sample == nullptr || voiceTable[k].position > int32_t(BENCH_LENGTH) - 4000) {
                    voiceTable[k].sample = sample;
                    voiceTable[k].position = 17 * k;
                }
        }
        if (kind == BENCH_RAMP128) {
            for (int at = 0; at < BENCH_BLOCK; at += BENCH_RAMP128_SLICE) {
                for (int k = 0; k < BENCH_VOICES; k++) voiceTable[k].rightVolume ^= 8;
                mixVoices(voiceTable, VOICE_MIX_COUNT, ramp, out.data() + 2 * at, std::min(BENCH_RAMP128_SLICE, BENCH_BLOCK - at));
            }
        } else {
            mixVoices(voiceTable, VOICE_MIX_COUNT, ramp, out.data(), BENCH_BLOCK);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        ++blocks;
    }
    state.SetItemsProcessed(blocks * BENCH_VOICES * BENCH_BLOCK);
    state.counters["voice_frames_per_s"] =
        benchmark::Counter(double(blocks) * BENCH_VOICES * BENCH_BLOCK, benchmark::Counter::kIsRate);
    mixSetPath(chosen);
}

}  // namespace

BENCHMARK(BM_mixVoices)
    ->ArgNames({"kind", "path"})
    ->ArgsProduct({{BENCH_PLAIN, BENCH_RAMP, BENCH_FORWARD, BENCH_PINGPONG, BENCH_SILENT, BENCH_RAMP128},
                   {MIX_PATH_SCALAR, MIX_PATH_SSE2, MIX_PATH_AVX2, MIX_PATH_AVX512}});
