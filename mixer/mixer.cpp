// The voice table and the float mixer: linear interpolation, forward and ping-pong loops,
// idle at the end of a sample without a loop, and volume ramps, chunk by chunk.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "mixer/voice.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define MIX_PACKED 1
#else
#define MIX_PACKED 0
#endif
// The wider paths are built for any x86-64 processor and taken only where it has them.
#if MIX_PACKED && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#define MIX_WIDE 1
#else
#define MIX_WIDE 0
#endif
// The web engine is built with WebAssembly's 128-bit SIMD where its build asks for it.
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#define MIX_SIMD128 1
#else
#define MIX_SIMD128 0
#endif

const int32_t mixRate = MIX_RATE;

namespace {

constexpr float MIX_INV255 = 0.003921568859368563f;   // 1/255 as the single-precision value
constexpr double MIX_INV256 = 1.0 / 256.0;
constexpr double MIX_FRAC_SCALE = 0x1p-31;            // the fraction without its lowest bit, to [0, 1)
constexpr uint64_t MIX_FRAC_LOW_BIT = 1;
constexpr uint64_t MIX_WHOLE_DISTANCE_LIMIT = uint64_t(1) << 56;   // 2^24 whole frames in 32.32
constexpr uint64_t MIX_INRANGE_STEP_LIMIT = uint64_t(1) << 32;     // 8.24 steps below 256 frames
constexpr int64_t MIX_MAX_FRAME = INT32_MAX;          // positions are 32-bit: no frame beyond this is addressable

// What one chunk of frames needs, copied out of the voice so the loops work on locals.
struct MixChunk {
    const int16_t* data;
    int64_t readable;      // frames [0, readable) may be read; everything else reads as 0
    uint64_t position;     // 32.32, wraps as 64-bit two's complement
    uint64_t step;
    double gainLeft;
    double gainRight;
    double stepLeft;       // ramp only
    double stepRight;
};

inline int64_t asSigned(uint64_t value) { return static_cast<int64_t>(value); }
inline int32_t wholeOf(uint64_t position) { return static_cast<int32_t>(static_cast<uint32_t>(position >> 32)); }

inline uint64_t advance(uint64_t position, uint64_t step, bool forward) {
    position &= ~MIX_FRAC_LOW_BIT;
    return forward ? position + step : position - step;
}

// Frames outside the data read as 0 without touching memory: the slot before the first frame
// and anything a voice meets beyond its data. Only chunks that reach those frames come here.
inline int32_t safeFrame(const MixChunk& c, int64_t index) {
    return (index >= 0 && index < c.readable) ? c.data[index] : 0;
}

template <bool SAFE>
inline double interpolate(const MixChunk& c, uint64_t position) {
    const int32_t i = wholeOf(position);
    const double t = double(static_cast<uint32_t>(position) >> 1) * MIX_FRAC_SCALE;
    int32_t a, b;
    if constexpr (SAFE) {
        a = safeFrame(c, i);
        b = safeFrame(c, int64_t(i) + 1);
    } else {
        a = c.data[i];
        b = c.data[i + 1];
    }
    return double(a) + t * (double(b) - double(a));
}

// The path every thread mixes on: -1 until chosen. Threads that choose at once choose the same.
std::atomic<int32_t> chosenPath{-1};
inline MixPath activePath() { return MixPath(chosenPath.load(std::memory_order_relaxed)); }


#if MIX_PACKED || MIX_SIMD128 || MIX_WIDE
// The bits the lane operations place to read data frames and weights without conversions
// (mixer/lanes_avx2.h says how).
constexpr uint64_t MIX_ONE_BITS = 0x3FF0000000000000ull;
constexpr uint64_t MIX_FRACTION_BITS = 0xFFFFFFFEull;
constexpr uint64_t MIX_WORD_BITS = 0xFFFF;
constexpr uint64_t MIX_WORD_MAGIC = 0x4330000000008000ull;   // 2^52, with the sign bit of the word flipped
constexpr double MIX_WORD_OFFSET = 4503599627403264.0;        // 2^52 + 32768
#endif

// The loops compute the positions of a pass together: after the first frame, each frame moves by
// delta = step - b forward or -(step + b) backward (b the step's lowest bit), so frame k lies at
// base + k * delta with base = (p without its lowest bit) + b. The first frame lies at p, which
// differs from base in the lowest bit alone: a bit that neither the index nor the fraction reads.
// All in 64-bit wrapping arithmetic, as advance(). Past this point the direction is only the sign
// of delta, so the loops are not made twice (the Windows program has a size limit).
inline void passStart(uint64_t p, uint64_t step, bool forward, uint64_t& base, uint64_t& delta) {
    const uint64_t b = step & MIX_FRAC_LOW_BIT;
    base = (p & ~MIX_FRAC_LOW_BIT) + b;
    delta = forward ? step - b : uint64_t(0) - (step + b);
}

// Each instruction set: its lane operations, then the one loop (mixer/mix_pass.h) made of them.
namespace scalar {
#include "mixer/lanes_scalar.h"
#include "mixer/mix_pass.h"
}  // namespace scalar

#if MIX_PACKED
namespace sse2 {
#include "mixer/lanes_sse2.h"
#include "mixer/mix_pass.h"
}  // namespace sse2
#endif

#if MIX_SIMD128
namespace simd128 {
#include "mixer/lanes_simd128.h"
#include "mixer/mix_pass.h"
}  // namespace simd128
#endif

#if MIX_WIDE
// The wider sets are built for any x86-64 processor, each in a region of its own instructions.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace avx2 {
#include "mixer/lanes_avx2.h"
#include "mixer/mix_pass.h"
}  // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC pop_options
#pragma GCC push_options
#pragma GCC target("avx512f")
// GCC 12's own AVX-512 header trips its maybe-uninitialized warning on its casts.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
namespace avx512 {
#include "mixer/lanes_avx512.h"
#include "mixer/mix_pass.h"
}  // namespace avx512
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif
#endif

// Frame by frame: ramp chunks, and chunks that touch frames outside the data.
template <bool RAMP, bool SAFE, bool FORWARD>
void mixFrameByFrame(MixChunk& c, float* out, int32_t frames) {
    double gl = c.gainLeft;
    double gr = c.gainRight;
    uint64_t p = c.position;
    for (; frames > 0; --frames, out += 2) {
        const double x = interpolate<SAFE>(c, p);
        out[0] = float(double(out[0]) + x * gl);
        out[1] = float(double(out[1]) + x * gr);
        if constexpr (RAMP) {
            gl += c.stepLeft;
            gr += c.stepRight;
        }
        p = advance(p, c.step, FORWARD);
    }
    c.position = p;
    c.gainLeft = gl;
    c.gainRight = gr;
}

// Whether every frame of the chunk reads inside the data, so the loop needs no test.
// The positions follow p(k) = q + k * (step - b) + b forward and q - k * (step + b) + b backward
// (q the start without its lowest bit, b the step's lowest bit), for k >= 1.
bool chunkInsideData(const MixChunk& c, int32_t frames, bool forward) {
    const int64_t lastFrame = c.readable - 2;   // a frame reads its index and the next one
    if (lastFrame < 0 || c.data == nullptr) return false;
    const int64_t first = asSigned(c.position);
    const int64_t top = (std::min(lastFrame, MIX_MAX_FRAME) << 32) | 0xFFFFFFFFll;
    if (first < 0 || first > top) return false;
    const uint64_t k = uint64_t(frames - 1);
    if (k == 0) return true;
    const uint64_t q = c.position & ~MIX_FRAC_LOW_BIT;
    const uint64_t b = c.step & MIX_FRAC_LOW_BIT;
    if (forward) {
        const uint64_t room = uint64_t(top) - q;
        const uint64_t per = c.step - b;
        if (room < b) return false;
        return per == 0 || k <= (room - b) / per;
    }
    const uint64_t per = c.step + b;
    if (per < c.step) return false;   // the step is not a real one (wraps 64 bits)
    return per == 0 || k <= (q + b) / per;   // a voice with no step stays where it is
}

// Whether gain + k * step is exact in double for every k in [0, frames]: both on a grid of 2^-40
// and every sum below 2^12 in size, so each needs fewer than 53 bits. Then the running sum of the
// frame-by-frame loop never rounds and gives the closed form's values. Ramps from the player's
// levels (floats of at least 2^-16) with steps over 128 frames (floats of at least 2^-15) always are.
bool rampSumsExact(double gain, double step, int32_t frames) {
    constexpr double grid = 0x1p40, bound = 0x1p12;
    if (!(std::fabs(gain) + double(frames) * std::fabs(step) < bound)) return false;
    const double g = gain * grid, s = step * grid;   // exact: a power of two, far from overflow
    return double(int64_t(g)) == g && double(int64_t(s)) == s;
}



// A chunk inside the data: the chosen path's loop takes the passes it can, the narrower loops the
// rest, and a last odd frame goes alone. With RAMP every frame's gains are in closed form, which
// the caller has made sure is exact (rampSumsExact): the running sum's values. Ramps are a small
// share of the frames: on x86 only the AVX2 loop takes them (on the AVX-512 path too), and the
// others leave them to the frame-by-frame loop, which keeps the Windows program within its size.
template <bool RAMP, bool FORWARD>
void mixInside(MixChunk& c, float* out, int32_t frames) {
    const MixPath path = activePath();
#if MIX_WIDE
    if (!RAMP && path == MIX_PATH_AVX512) avx512::mixPass<false>(c, FORWARD, out, frames);
    if (path == MIX_PATH_AVX512 || path == MIX_PATH_AVX2) avx2::mixPass<RAMP>(c, FORWARD, out, frames);
#endif
#if MIX_SIMD128
    if (path == MIX_PATH_SIMD128) simd128::mixPass<RAMP>(c, FORWARD, out, frames);
#endif
    if constexpr (!RAMP) {
#if MIX_PACKED
        if (path != MIX_PATH_SCALAR) sse2::mixPass<false>(c, FORWARD, out, frames);
#endif
        scalar::mixPass<false>(c, FORWARD, out, frames);
    }
    mixFrameByFrame<RAMP, false, FORWARD>(c, out, frames);
}

// A ramp chunk inside the data: through the loops above where its gains are exact in closed form
// (the player's ramps always are), else frame by frame.
template <bool FORWARD>
void mixRampInside(MixChunk& c, float* out, int32_t frames) {
    if (rampSumsExact(c.gainLeft, c.stepLeft, frames) && rampSumsExact(c.gainRight, c.stepRight, frames))
        mixInside<true, FORWARD>(c, out, frames);
    else
        mixFrameByFrame<true, false, FORWARD>(c, out, frames);
}

template <bool RAMP, bool FORWARD>
void mixChunkFrames(MixChunk& c, float* out, int32_t frames) {
    if (chunkInsideData(c, frames, FORWARD)) {
        if constexpr (RAMP) mixRampInside<FORWARD>(c, out, frames);
        else mixInside<false, FORWARD>(c, out, frames);
        return;
    }
    if constexpr (FORWARD) {
        // After a wrap or a reflection at loop start 0 a forward voice starts in the slot before
        // the data: take those frames one by one, then the rest may run without tests.
        while (frames > 0 && asSigned(c.position) < 0) {
            mixFrameByFrame<RAMP, true, FORWARD>(c, out, 1);
            out += 2;
            --frames;
        }
        if (frames > 0 && chunkInsideData(c, frames, FORWARD)) {
            if constexpr (RAMP) mixRampInside<FORWARD>(c, out, frames);
            else mixInside<false, FORWARD>(c, out, frames);
            return;
        }
    }
    mixFrameByFrame<RAMP, true, FORWARD>(c, out, frames);
}

// Why a silent chunk may be skipped. Every sample of the mix buffer starts as +0.0 and then only
// takes sums out + x * g rounded to float. x is a multiple of 2^-31 (an int16 plus a 31-bit fraction
// times an integer difference, all exact in double), and every gain is a multiple of 2^-40 (a float
// of at least 2^-16, or such a float plus float ramp steps of at least 2^-15 in size), so every term
// and, by induction, every sample is a multiple of 2^-71: far above the smallest float, so a sum is
// zero only when it is exactly zero, and an exact zero sum rounds to +0.0 unless both addends are
// -0.0. So no sample is ever -0.0, and out + (+-0.0) leaves every sample as it was.
constexpr bool silentFramesChangeNothing = true;

// The position after `frames` frames (at least 1) without mixing them: the first frame steps from
// the position without its lowest bit, every later one from a position whose lowest bit is the
// step's, so it moves by step - b forward and step + b backward (b the step's lowest bit).
uint64_t skipFrames(uint64_t position, uint64_t step, int32_t frames, bool forward) {
    static_assert(silentFramesChangeNothing);
    const uint64_t q = position & ~MIX_FRAC_LOW_BIT;
    const uint64_t b = step & MIX_FRAC_LOW_BIT;
    const uint64_t n = uint64_t(frames);
    return forward ? q + n * step - (n - 1) * b : q - n * step - (n - 1) * b;
}

// Ramp set-up: keeps a ramp whose targets still hold, else starts one from the current levels.
void setUpRamp(Voice& v, const MixRamp& ramp) {
    if (v.rampFramesLeft > 0 && v.leftVolume == v.rampTargetLeft && v.rightVolume == v.rampTargetRight)
        return;
    v.rampTargetLeft = v.leftVolume;
    v.rampTargetRight = v.rightVolume;
    const int64_t dl = int64_t(v.leftVolume) - (v.rampLeft >> 8);
    const int64_t dr = int64_t(v.rightVolume) - (v.rampRight >> 8);
    v.rampStepLeft = dl == 0 ? 0.0f : float(double(dl) * double(MIX_INV255) * double(ramp.inverse));
    v.rampStepRight = dr == 0 ? 0.0f : float(double(dr) * double(MIX_INV255) * double(ramp.inverse));
    // A ramp length of 0 or below (before any playback set it) jumps to the volumes at once.
    if ((dl != 0 || dr != 0) && ramp.length > 0) {
        v.rampFramesLeft = ramp.length;
        return;
    }
    v.rampFramesLeft = 0;
    v.rampStepLeft = 0.0f;
    v.rampStepRight = 0.0f;
    v.rampLeft = static_cast<int32_t>(static_cast<uint32_t>(v.leftVolume) << 8);
    v.rampRight = static_cast<int32_t>(static_cast<uint32_t>(v.rightVolume) << 8);
}

// A ramp chunk's gains and position as mixing it leaves them, without mixing: the same running sums.
// Where every partial sum is exact (the player's ramps always are) the closed form gives them.
void skipRampChunk(MixChunk& c, int32_t frames, bool forward) {
    double gl = c.gainLeft, gr = c.gainRight;
    if (rampSumsExact(gl, c.stepLeft, frames) && rampSumsExact(gr, c.stepRight, frames)) {
        gl += double(frames) * c.stepLeft;
        gr += double(frames) * c.stepRight;
    } else {
        for (int32_t k = 0; k < frames; ++k) {
            gl += c.stepLeft;
            gr += c.stepRight;
        }
    }
    c.gainLeft = gl;
    c.gainRight = gr;
    c.position = skipFrames(c.position, c.step, frames, forward);
}

void finishRampChunk(Voice& v, const MixChunk& c, int32_t frames) {
    v.rampLeft = static_cast<int32_t>(std::lrint(c.gainLeft * 255.0 * 256.0));
    v.rampRight = static_cast<int32_t>(std::lrint(c.gainRight * 255.0 * 256.0));
    v.rampFramesLeft -= frames;
    if (v.rampFramesLeft == 0) {
        v.rampStepLeft = 0.0f;
        v.rampStepRight = 0.0f;
        v.rampLeft = static_cast<int32_t>(static_cast<uint32_t>(v.leftVolume) << 8);
        v.rampRight = static_cast<int32_t>(static_cast<uint32_t>(v.rightVolume) << 8);
    }
}

// Frames until the end point, or -1 when the chunk is not cut.
int64_t framesToEnd(const Voice& v, const Sample& s, uint64_t position, uint64_t step, int64_t chunk) {
    uint64_t delta;
    if (v.direction == DIR_FORWARD) {
        const int64_t loopEnd = int64_t(s.loopStart) + int64_t(s.loopLength);
        const int64_t end = wholeOf(position) > loopEnd ? int64_t(s.length) : loopEnd;
        delta = (uint64_t(end) << 32) - position;
    } else {
        delta = position - (uint64_t(s.loopStart) << 32);
    }
    // Mended: a position already past the end point counts as having reached it, so no voice runs on out of its data.
    if (asSigned(delta) < 0) return 0;
    const uint64_t stepFixed = step >> 8;   // 8.24 below 256 frames; wider steps keep all their bits
    if (delta >= MIX_WHOLE_DISTANCE_LIMIT && stepFixed < MIX_INRANGE_STEP_LIMIT) return -1;
    const uint64_t distance = delta >> 8;
    if (distance == 0) return 0;
    if (stepFixed == 0) return -1;   // under 256 units a frame: the end is out of reach of any call
    // Mended: the count is kept in 64 bits, so a huge count cannot wrap into a short chunk.
    const uint64_t count = distance / stepFixed + (distance % stepFixed != 0);
    return count <= uint64_t(chunk) ? int64_t(count) : -1;
}

// Loop handling at the end point; false when the voice has become idle.
bool handleEndPoint(Voice& v, const Sample& s, uint64_t& position) {
    const int64_t loopStart = s.loopStart;
    const int64_t loopEnd = loopStart + int64_t(s.loopLength);
    const uint64_t span = uint64_t(s.loopLength) << 32;
    if ((s.loopMode & LOOP_FORWARD) && s.loopLength > 0 && v.direction != DIR_FORWARD) {
        // Mended: a backward voice in a forward loop wraps up by the loop length (else it would fall out of the loop for ever).
        const uint64_t start = uint64_t(loopStart) << 32;
        position += span;
        if (asSigned(position) < asSigned(start)) position += ((start - position - 1) / span + 1) * span;
        return true;
    }
    if ((s.loopMode & LOOP_FORWARD) && s.loopLength > 0) {
        position -= span;
        // Mended: the repeat compares signed, so a wrap landing just before loop start 0 stays there.
        const uint64_t end = uint64_t(loopEnd) << 32;
        if (asSigned(position) >= asSigned(end)) position -= ((position - end) / span + 1) * span;
        return true;
    }
    if ((s.loopMode & LOOP_PINGPONG) && s.loopLength > 0) {
        const uint64_t start = uint64_t(loopStart) << 32;
        const uint64_t end = uint64_t(loopEnd) << 32;
        const uint64_t round = span * 2;   // two mirrorings move a position by twice the loop
        bool atEnd = v.direction == DIR_FORWARD;
        // Far outside the loop, whole rounds of mirroring are skipped at once.
        if (atEnd && asSigned(position) >= asSigned(end))
            position -= ((position - end) / round) * round;
        if (!atEnd && asSigned(position) < asSigned(start))
            position += ((start - position - 1) / round) * round;
        // At most two mirrorings are left; more means a position that ran past the 32-bit range.
        for (int turn = 0; turn < 4; ++turn) {
            if (atEnd) {
                position = end * 2 - 1 - position;
                v.direction = DIR_BACKWARD;
                if (wholeOf(position) >= loopStart) return true;
            } else {
                position = start * 2 - 1 - position;
                v.direction = DIR_FORWARD;
                if (wholeOf(position) < loopEnd) return true;
            }
            atEnd = !atEnd;
        }
        position = start;   // such a voice starts the loop afresh
        v.direction = DIR_FORWARD;
        return true;
    }
    v.sample = nullptr;
    v.position = 0;
    v.positionFrac = 0;
    return false;
}

// Mixes the voice into `out`, or with SKIP only advances it exactly as mixing would (two functions,
// so that a program that never skips carries no skipping code).
template <bool SKIP>
void mixVoice(Voice& v, const MixRamp& ramp, float* out, int32_t frames) {
    const Sample& s = *v.sample;
    // Nothing a 32-bit position can address lies beyond these; a sample beyond them is never loaded.
    if (int64_t(s.length) > MIX_MAX_FRAME || int64_t(s.loopStart) + int64_t(s.loopLength) > MIX_MAX_FRAME) {
        v.sample = nullptr;
        v.position = 0;
        v.positionFrac = 0;
        return;
    }
    MixChunk c;
    c.data = s.data;
    c.readable = s.data ? int64_t(s.length) + SAMPLE_DATA_SLACK : 0;
    c.position = (uint64_t(static_cast<uint32_t>(v.position)) << 32) | v.positionFrac;
    c.step = (uint64_t(static_cast<uint32_t>(v.stepWhole)) << 32) | v.stepFrac;

    int32_t remaining = frames;
    for (;;) {
        const int64_t toEnd = framesToEnd(v, s, c.position, c.step, remaining);
        const bool endCut = toEnd >= 0;
        const int32_t afterEndSearch = endCut ? int32_t(toEnd) : remaining;
        setUpRamp(v, ramp);
        const bool ramping = v.rampFramesLeft > 0;
        int32_t chunk = afterEndSearch;
        if (ramping && v.rampFramesLeft < chunk) chunk = v.rampFramesLeft;
        if (chunk > 0) {
            const bool forward = v.direction == DIR_FORWARD;
            if (ramping) {
                c.gainLeft = float(double(v.rampLeft) * MIX_INV256 * double(MIX_INV255));
                c.gainRight = float(double(v.rampRight) * MIX_INV256 * double(MIX_INV255));
                c.stepLeft = v.rampStepLeft;
                c.stepRight = v.rampStepRight;
                if (SKIP) skipRampChunk(c, chunk, forward);
                else if (forward) mixChunkFrames<true, true>(c, out, chunk);
                else mixChunkFrames<true, false>(c, out, chunk);
                finishRampChunk(v, c, chunk);
            } else if (SKIP || (v.leftVolume == 0 && v.rightVolume == 0)) {
                // Both gains 0: each frame would add +0.0 or -0.0 to its sample, and no sample of the
                // mix buffer is ever -0.0 (see silentFramesChangeNothing), so the frames are skipped.
                c.position = skipFrames(c.position, c.step, chunk, forward);
            } else {
                c.gainLeft = float(double(v.leftVolume) * double(MIX_INV255));
                c.gainRight = float(double(v.rightVolume) * double(MIX_INV255));
                if (forward) mixChunkFrames<false, true>(c, out, chunk);
                else mixChunkFrames<false, false>(c, out, chunk);
            }
            if (!SKIP) out += 2 * int64_t(chunk);
            remaining -= chunk;
        }
        if (chunk < afterEndSearch) continue;   // the ramp ended inside the chunk
        if (!endCut) break;
        if (!handleEndPoint(v, s, c.position)) return;
        if (remaining == 0) break;
    }
    v.position = wholeOf(c.position);
    v.positionFrac = static_cast<uint32_t>(c.position);
}

}  // namespace

#if MIX_WIDE
// Whether the processor has the instructions and the system saves their registers (XCR0): a few
// lines of our own rather than the compiler's processor model, which costs 5 KB in the program.
bool processorHas(MixPath path) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX)) return false;
    uint32_t low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    const uint32_t ymmState = 0x06, zmmState = 0xE6;   // SSE and AVX state; and the AVX-512 state
    if ((low & ymmState) != ymmState || !__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    if (path == MIX_PATH_AVX2) return (b & bit_AVX2) != 0;
    // The AVX-512 path leaves the frames short of eight to the AVX2 loop.
    return (b & bit_AVX512F) != 0 && (b & bit_AVX2) != 0 && (low & zmmState) == zmmState;
}
#endif

bool mixPathAvailable(MixPath path) {
    switch (path) {
    case MIX_PATH_SCALAR: return true;
    case MIX_PATH_SSE2: return MIX_PACKED != 0;
    case MIX_PATH_SIMD128: return MIX_SIMD128 != 0;
#if MIX_WIDE
    case MIX_PATH_AVX2:
    case MIX_PATH_AVX512: return processorHas(path);
#endif
    default: return false;
    }
}

bool mixSetPath(MixPath path) {
    if (!mixPathAvailable(path)) return false;
    chosenPath.store(path, std::memory_order_relaxed);
    return true;
}

const char* mixPathName(MixPath path) {
    static const char* const names[MIX_PATH_COUNT] = {"scalar", "sse2", "avx2", "avx512", "simd128"};
    return path >= 0 && path < MIX_PATH_COUNT ? names[path] : "none";
}

// The widest path the processor has (AVX-512, AVX2, SSE2, scalar; SIMD128 in a web engine built
// with it), or the path QUILLMERE_MIX_PATH names when the processor has it. Read once. AVX-512
// measured 7 to 25 % less CPU time than AVX2 on whole renders of the benchmark modules on an AMD
// processor, and the same as AVX2 on an Intel one (docs/performance.md).
MixPath mixCurrentPath() {
    if (chosenPath.load(std::memory_order_relaxed) < 0) {
        MixPath mixPath = MIX_PATH_SCALAR;
        const MixPath preferred[] = {MIX_PATH_SIMD128, MIX_PATH_AVX512, MIX_PATH_AVX2, MIX_PATH_SSE2};
        for (const MixPath k : preferred)
            if (mixPathAvailable(k)) {
                mixPath = k;
                break;
            }
#if MIX_PACKED
        // Only on x86: the web engine (its SIMD128 path chosen when it is built) reads no
        // environment, and imports nothing for it.
        const char* wanted = std::getenv("QUILLMERE_MIX_PATH");
        for (int32_t k = 0; wanted != nullptr && k < MIX_PATH_COUNT; ++k)
            if (std::strcmp(wanted, mixPathName(MixPath(k))) == 0 && mixPathAvailable(MixPath(k))) mixPath = MixPath(k);
#endif
        int32_t unchosen = -1;
        chosenPath.compare_exchange_strong(unchosen, mixPath, std::memory_order_relaxed);
    }
    return activePath();
}

MixRamp mixRampFor(int32_t rate) {
    const int32_t length = int32_t(int64_t(rate) * 128 / 44100);
    return MixRamp{length, length > 0 ? 1.0f / float(length) : 0.0f};
}

void resetVoices(Voice* voices, int32_t count) {
    mixCurrentPath();   // chosen here, off the audio path
    for (int32_t k = 0; k < count; ++k) {
        voices[k] = Voice{};
        voices[k].index = k;
        voices[k].stepWhole = 1;
    }
}

void mixVoices(Voice* voices, int32_t count, const MixRamp& ramp, float* out, int32_t frames) {
    if (frames <= 0 || out == nullptr) return;
    mixCurrentPath();
    for (int32_t k = 0; k < count; ++k) {
        if (voices[k].sample != nullptr) mixVoice<false>(voices[k], ramp, out, frames);
    }
}

void skipVoices(Voice* voices, int32_t count, const MixRamp& ramp, int32_t frames) {
    if (frames <= 0) return;
    for (int32_t k = 0; k < count; ++k) {
        if (voices[k].sample != nullptr) mixVoice<true>(voices[k], ramp, nullptr, frames);
    }
}
