#pragma once
#include <cstdint>

#include "song/song.h"

// Frames per second of everything the mixer makes; the clock and pitch follow it.
constexpr int32_t MIX_RATE = 44100;
extern const int32_t mixRate;   // MIX_RATE, kept as data: the geometry is computed from it at run time

constexpr int VOICE_MIX_COUNT = 64;   // a play state's voices: the pool its channels draw on

enum : int32_t { DIR_FORWARD = 1, DIR_BACKWARD = 2 };

// One playing instance of a sample. Position and step are 32.32 fixed point.
struct Voice {
    int32_t index;
    int32_t actualVolume;
    int32_t actualPan;
    uint32_t startOffset;
    const Sample* sample;    // null: idle
    int32_t leftVolume;
    int32_t rightVolume;
    int32_t position;
    uint32_t positionFrac;
    uint32_t stepFrac;
    int32_t stepWhole;
    int32_t direction;
    int32_t rampTargetLeft;
    int32_t rampTargetRight;
    int32_t rampLeft;
    int32_t rampRight;
    float rampStepLeft;
    float rampStepRight;
    int32_t rampFramesLeft;
};

// The length of a volume ramp in frames, and its inverse as the mixer uses it.
struct MixRamp {
    int32_t length;        // 0 or below: volumes change at once
    float inverse;
};
// The ramp playback uses: 128 frames at 44,100 frames a second.
MixRamp mixRampFor(int32_t rate);

// Puts `count` voices at rest, each numbered by its place.
void resetVoices(Voice* voices, int32_t count);
// Adds `count` voices into `frames` stereo frames of `out`, advancing each.
void mixVoices(Voice* voices, int32_t count, const MixRamp& ramp, float* out, int32_t frames);
// Advances the voices by `frames` frames exactly as mixVoices would leave them (positions, loop
// turns, ramps, voices that end), without computing a sample: positions move in closed form.
void skipVoices(Voice* voices, int32_t count, const MixRamp& ramp, int32_t frames);

// The loops that mix a chunk inside the data: one per instruction set, made of the same small
// operations (mixer/mix_pass.h), the same IEEE operations in the same order, so every path gives the
// same bits. The widest one the processor has is taken unless QUILLMERE_MIX_PATH (scalar, sse2, avx2,
// avx512) or mixSetPath names another; a web engine built with SIMD128 takes that; tests run them all.
enum MixPath : int32_t { MIX_PATH_SCALAR, MIX_PATH_SSE2, MIX_PATH_AVX2, MIX_PATH_AVX512, MIX_PATH_SIMD128, MIX_PATH_COUNT };
bool mixPathAvailable(MixPath path);
bool mixSetPath(MixPath path);   // false, and nothing changes, when the path is not available
MixPath mixCurrentPath();
const char* mixPathName(MixPath path);
