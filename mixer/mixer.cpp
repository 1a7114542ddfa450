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

// Two frames per pass with their work interleaved: the path for processors without SSE2.
template <bool FORWARD>
void mixConstantScalar(const MixChunk& c, uint64_t& pRef, float*& outRef, int32_t& framesRef) {
    // Locals, so that the stores to the mix buffer cannot alias them.
    uint64_t p = pRef;
    float* out = outRef;
    int32_t frames = framesRef;
    const double gl = c.gainLeft;
    const double gr = c.gainRight;
    const uint64_t step = c.step;
    for (; frames >= 2; frames -= 2, out += 4) {
        const uint64_t p1 = advance(p, step, FORWARD);
        const double x0 = interpolate<false>(c, p);
        const double x1 = interpolate<false>(c, p1);
        const float o0 = float(double(out[0]) + x0 * gl);
        const float o2 = float(double(out[2]) + x1 * gl);
        const float o1 = float(double(out[1]) + x0 * gr);
        const float o3 = float(double(out[3]) + x1 * gr);
        out[0] = o0;
        out[1] = o1;
        out[2] = o2;
        out[3] = o3;
        p = advance(p1, step, FORWARD);
    }
    pRef = p;
    outRef = out;
    framesRef = frames;
}

// The two frames of a pass share each operation, one per lane; every lane rounds as the scalar code does.
template <bool FORWARD>
void mixConstantSse2(const MixChunk& c, uint64_t& pRef, float*& outRef, int32_t& framesRef) {
    // Locals, so that the stores to the mix buffer cannot alias them.
    uint64_t p = pRef;
    float* out = outRef;
    int32_t frames = framesRef;
#if MIX_PACKED
    const int16_t* d = c.data;
    const uint64_t step = c.step;
    const __m128d gainL = _mm_set1_pd(c.gainLeft);
    const __m128d gainR = _mm_set1_pd(c.gainRight);
    const __m128d scale = _mm_set1_pd(MIX_FRAC_SCALE);
    for (; frames >= 2; frames -= 2, out += 4) {
        const uint64_t p1 = advance(p, step, FORWARD);
        const int32_t i0 = wholeOf(p), i1 = wholeOf(p1);
        const __m128d a = _mm_cvtepi32_pd(_mm_setr_epi32(d[i0], d[i1], 0, 0));
        const __m128d b = _mm_cvtepi32_pd(_mm_setr_epi32(d[i0 + 1], d[i1 + 1], 0, 0));
        const __m128d t = _mm_mul_pd(_mm_cvtepi32_pd(_mm_setr_epi32(int32_t(uint32_t(p) >> 1), int32_t(uint32_t(p1) >> 1), 0, 0)), scale);
        const __m128d x = _mm_add_pd(a, _mm_mul_pd(t, _mm_sub_pd(b, a)));
        const __m128 o = _mm_loadu_ps(out);                                   // L0 R0 L1 R1
        const __m128 lr = _mm_shuffle_ps(o, o, _MM_SHUFFLE(3, 1, 2, 0));      // L0 L1 R0 R1
        const __m128d left = _mm_add_pd(_mm_cvtps_pd(lr), _mm_mul_pd(x, gainL));
        const __m128d right = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(lr, lr)), _mm_mul_pd(x, gainR));
        _mm_storeu_ps(out, _mm_unpacklo_ps(_mm_cvtpd_ps(left), _mm_cvtpd_ps(right)));
        p = advance(p1, step, FORWARD);
    }
#else
    mixConstantScalar<FORWARD>(c, p, out, frames);
#endif
    pRef = p;
    outRef = out;
    framesRef = frames;
}

#if MIX_WIDE
// The wide paths compute the positions of a pass together: after the first frame, each frame moves
// by delta = step - b forward or -(step + b) backward (b the step's lowest bit), so frame k lies at
// base + k * delta with base = (p without its lowest bit) + b. The first frame lies at p, which
// differs from base in the lowest bit alone: a bit that neither the index nor the fraction reads.
// All in 64-bit wrapping arithmetic, as advance(). Past this point the direction is only the sign
// of delta, so the wide loops are not made twice (the Windows program has a size limit).
inline void passStart(uint64_t p, uint64_t step, bool forward, uint64_t& base, uint64_t& delta) {
    const uint64_t b = step & MIX_FRAC_LOW_BIT;
    base = (p & ~MIX_FRAC_LOW_BIT) + b;
    delta = forward ? step - b : uint64_t(0) - (step + b);
}

// The interpolation weight t = (fraction >> 1) * 2^-31 without a conversion: the fraction's upper
// 31 bits placed below the leading 1 of 1.0 give exactly 1 + t, and taking 1 away is exact.
constexpr uint64_t MIX_ONE_BITS = 0x3FF0000000000000ull;
constexpr uint64_t MIX_FRACTION_BITS = 0xFFFFFFFEull;

// Four frames per pass in the four double lanes of AVX2: the same operations as the scalar code.
// Each frame's two data frames are read as one 32-bit word (the chunk lies inside the data),
// broadcast straight from memory and blended into its 64-bit lane: loads and blends only, which
// keeps the shuffle port free (a gather and the inserts of single words both measured slower).
// A 16-bit value v placed below the exponent of 2^52 as v + 32768 gives the double 2^52 + 32768 + v
// exactly; taking that constant away gives v, and two such doubles differ by exactly b - a.
constexpr uint64_t MIX_WORD_BITS = 0xFFFF;
constexpr uint64_t MIX_WORD_MAGIC = 0x4330000000008000ull;   // 2^52, with the sign bit of the word flipped
constexpr double MIX_WORD_OFFSET = 4503599627403264.0;        // 2^52 + 32768

// With RAMP the gains of frame k are gain + k * step in closed form: the caller has made sure that
// every such sum is exact (rampSumsExact), so they are the values the running sum gives.
template <bool RAMP = false>
__attribute__((target("avx2"))) void mixConstantAvx2(const MixChunk& c, bool forward, uint64_t& pRef, float*& outRef, int32_t& framesRef) {
    if (framesRef < 4) return;
    float* out = outRef;
    int32_t frames = framesRef;
    const int16_t* d = c.data;
    uint64_t base, delta;
    passStart(pRef, c.step, forward, base, delta);
    const __m256i lanes = _mm256_setr_epi64x(0, 1, 2, 3);
    // delta * k in 64 bits from two 32-bit products.
    // The positions shifted up by 20, the fraction's place in a double: the shift commutes with
    // the wrapping sums, and the whole part left above the fraction is masked away.
    __m256i pos = _mm256_slli_epi64(
        _mm256_add_epi64(
            _mm256_set1_epi64x(int64_t(base)),
            _mm256_add_epi64(_mm256_mul_epu32(_mm256_set1_epi64x(int64_t(delta)), lanes),
                             _mm256_slli_epi64(_mm256_mul_epu32(_mm256_set1_epi64x(int64_t(delta >> 32)), lanes), 32))),
        20);
    const __m256i passDelta = _mm256_set1_epi64x(int64_t((delta * 4) << 20));
    const __m256i fractionBits = _mm256_set1_epi64x(int64_t(MIX_FRACTION_BITS << 20));
    const __m256i oneBits = _mm256_set1_epi64x(int64_t(MIX_ONE_BITS));
    const __m256i wordBits = _mm256_set1_epi64x(int64_t(MIX_WORD_BITS));
    const __m256i wordMagic = _mm256_set1_epi64x(int64_t(MIX_WORD_MAGIC));
    const __m256d wordOffset = _mm256_set1_pd(MIX_WORD_OFFSET);
    const __m256d one = _mm256_set1_pd(1.0);
    const double gl = c.gainLeft, gr = c.gainRight;
    __m256d gains01 = _mm256_setr_pd(gl, gr, gl, gr);
    __m256d gains23 = gains01;
    __m256d gainStep = _mm256_setzero_pd();
    if constexpr (RAMP) {
        const double sl = c.stepLeft, sr = c.stepRight;
        gains01 = _mm256_setr_pd(gl, gr, gl + sl, gr + sr);
        gains23 = _mm256_setr_pd(gl + 2.0 * sl, gr + 2.0 * sr, gl + 3.0 * sl, gr + 3.0 * sr);
        gainStep = _mm256_setr_pd(4.0 * sl, 4.0 * sr, 4.0 * sl, 4.0 * sr);
    }
    for (; frames >= 4; frames -= 4, out += 8) {
        const uint64_t q1 = base + delta, q2 = q1 + delta, q3 = q2 + delta;
        int32_t w0, w1, w2, w3;
        std::memcpy(&w0, d + wholeOf(base), 4);
        std::memcpy(&w1, d + wholeOf(q1), 4);
        std::memcpy(&w2, d + wholeOf(q2), 4);
        std::memcpy(&w3, d + wholeOf(q3), 4);
        const __m256i pairs = _mm256_blend_epi32(
            _mm256_blend_epi32(_mm256_set1_epi32(w0), _mm256_set1_epi32(w1), 0x0C),
            _mm256_blend_epi32(_mm256_set1_epi32(w2), _mm256_set1_epi32(w3), 0xC0), 0xF0);
        const __m256d aBits = _mm256_castsi256_pd(_mm256_xor_si256(_mm256_and_si256(pairs, wordBits), wordMagic));
        const __m256d bBits = _mm256_castsi256_pd(
            _mm256_xor_si256(_mm256_and_si256(_mm256_srli_epi64(pairs, 16), wordBits), wordMagic));
        const __m256d a = _mm256_sub_pd(aBits, wordOffset);
        const __m256d t = _mm256_sub_pd(
            _mm256_castsi256_pd(_mm256_or_si256(_mm256_and_si256(pos, fractionBits), oneBits)), one);
        const __m256d x = _mm256_add_pd(a, _mm256_mul_pd(t, _mm256_sub_pd(bBits, aBits)));
        // Each frame's value twice, once for each side, to meet the mix buffer as it lies: L R L R.
        const __m256d x01 = _mm256_permute4x64_pd(x, 0x50);
        const __m256d x23 = _mm256_permute4x64_pd(x, 0xFA);
        const __m256d o01 = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(out)), _mm256_mul_pd(x01, gains01));
        const __m256d o23 = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(out + 4)), _mm256_mul_pd(x23, gains23));
        if constexpr (RAMP) {
            gains01 = _mm256_add_pd(gains01, gainStep);
            gains23 = _mm256_add_pd(gains23, gainStep);
        }
        _mm_storeu_ps(out, _mm256_cvtpd_ps(o01));
        _mm_storeu_ps(out + 4, _mm256_cvtpd_ps(o23));
        pos = _mm256_add_epi64(pos, passDelta);
        base = q3 + delta;
    }
    pRef = base;
    outRef = out;
    framesRef = frames;
}

// Eight frames per pass in the eight double lanes of AVX-512, as the AVX2 path (which also takes
// this path's ramps); the three-input logic instruction does each mask-and-merge of bits in one
// step. (GCC 12's own AVX-512 header trips its maybe-uninitialized warning on the casts below.)
#pragma GCC diagnostic push
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
constexpr int MIX_AND_XOR = 0x6A;   // (a & b) ^ c as a truth table over a = 0xF0, b = 0xCC, c = 0xAA
constexpr int MIX_AND_OR = 0xEA;    // (a & b) | c

__attribute__((target("avx512f"))) void mixConstantAvx512(const MixChunk& c, bool forward, uint64_t& pRef, float*& outRef, int32_t& framesRef) {
    if (framesRef < 8) return;
    float* out = outRef;
    int32_t frames = framesRef;
    const int16_t* d = c.data;
    uint64_t base, delta;
    passStart(pRef, c.step, forward, base, delta);
    __m512i pos = _mm512_add_epi64(_mm512_set1_epi64(int64_t(base)),
                                   _mm512_mullox_epi64(_mm512_set1_epi64(int64_t(delta)), _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7)));
    const __m512i passDelta = _mm512_set1_epi64(int64_t(delta * 8));
    const __m512i fractionBits = _mm512_set1_epi64(int64_t(MIX_FRACTION_BITS << 20));
    const __m512i oneBits = _mm512_set1_epi64(int64_t(MIX_ONE_BITS));
    const __m512i wordBits = _mm512_set1_epi64(int64_t(MIX_WORD_BITS));
    const __m512i wordMagic = _mm512_set1_epi64(int64_t(MIX_WORD_MAGIC));
    const __m512d wordOffset = _mm512_set1_pd(MIX_WORD_OFFSET);
    const __m512d one = _mm512_set1_pd(1.0);
    const __m512i low4 = _mm512_setr_epi64(0, 0, 1, 1, 2, 2, 3, 3);
    const __m512i high4 = _mm512_setr_epi64(4, 4, 5, 5, 6, 6, 7, 7);
    const double gl = c.gainLeft, gr = c.gainRight;
    const __m512d gains = _mm512_setr_pd(gl, gr, gl, gr, gl, gr, gl, gr);
    for (; frames >= 8; frames -= 8, out += 16) {
        // Written out: as a loop the compiler vectorises the positions and extracts them with shuffles.
        int32_t w[8];
        const uint64_t q1 = base + delta, q2 = q1 + delta, q3 = q2 + delta, q4 = q3 + delta, q5 = q4 + delta,
                       q6 = q5 + delta, q7 = q6 + delta;
        std::memcpy(&w[0], d + wholeOf(base), 4);
        std::memcpy(&w[1], d + wholeOf(q1), 4);
        std::memcpy(&w[2], d + wholeOf(q2), 4);
        std::memcpy(&w[3], d + wholeOf(q3), 4);
        std::memcpy(&w[4], d + wholeOf(q4), 4);
        std::memcpy(&w[5], d + wholeOf(q5), 4);
        std::memcpy(&w[6], d + wholeOf(q6), 4);
        std::memcpy(&w[7], d + wholeOf(q7), 4);
        const __m512i pairs = _mm512_mask_blend_epi32(
            0xFF00,
            _mm512_mask_blend_epi32(0x00F0, _mm512_mask_blend_epi32(0x000C, _mm512_set1_epi32(w[0]), _mm512_set1_epi32(w[1])),
                                    _mm512_mask_blend_epi32(0x00C0, _mm512_set1_epi32(w[2]), _mm512_set1_epi32(w[3]))),
            _mm512_mask_blend_epi32(0xF000, _mm512_mask_blend_epi32(0x0C00, _mm512_set1_epi32(w[4]), _mm512_set1_epi32(w[5])),
                                    _mm512_mask_blend_epi32(0xC000, _mm512_set1_epi32(w[6]), _mm512_set1_epi32(w[7]))));
        const __m512d aBits = _mm512_castsi512_pd(_mm512_ternarylogic_epi64(pairs, wordBits, wordMagic, MIX_AND_XOR));
        const __m512d bBits = _mm512_castsi512_pd(
            _mm512_ternarylogic_epi64(_mm512_srli_epi64(pairs, 16), wordBits, wordMagic, MIX_AND_XOR));
        const __m512d a = _mm512_sub_pd(aBits, wordOffset);
        const __m512d t = _mm512_sub_pd(
            _mm512_castsi512_pd(_mm512_ternarylogic_epi64(_mm512_slli_epi64(pos, 20), fractionBits, oneBits, MIX_AND_OR)), one);
        const __m512d x = _mm512_add_pd(a, _mm512_mul_pd(t, _mm512_sub_pd(bBits, aBits)));
        const __m512d x0 = _mm512_permutexvar_pd(low4, x);
        const __m512d x1 = _mm512_permutexvar_pd(high4, x);
        const __m512d o0 = _mm512_add_pd(_mm512_cvtps_pd(_mm256_loadu_ps(out)), _mm512_mul_pd(x0, gains));
        const __m512d o1 = _mm512_add_pd(_mm512_cvtps_pd(_mm256_loadu_ps(out + 8)), _mm512_mul_pd(x1, gains));
        _mm256_storeu_ps(out, _mm512_cvtpd_ps(o0));
        _mm256_storeu_ps(out + 8, _mm512_cvtpd_ps(o1));
        pos = _mm512_add_epi64(pos, passDelta);
        base = q7 + delta;
    }
    pRef = base;
    outRef = out;
    framesRef = frames;
}
#pragma GCC diagnostic pop
#endif

// A chunk at constant gains: the chosen path takes the frames it can, the narrower ones the rest.
template <bool FORWARD>
void mixConstantFast(MixChunk& c, float* out, int32_t frames) {
    uint64_t p = c.position;
#if MIX_WIDE
    if (activePath() == MIX_PATH_AVX512) mixConstantAvx512(c, FORWARD, p, out, frames);
    if (activePath() >= MIX_PATH_AVX2) mixConstantAvx2(c, FORWARD, p, out, frames);
#endif
    if (activePath() >= MIX_PATH_SSE2) mixConstantSse2<FORWARD>(c, p, out, frames);
    mixConstantScalar<FORWARD>(c, p, out, frames);
    if (frames) {
        const double x = interpolate<false>(c, p);
        out[0] = float(double(out[0]) + x * c.gainLeft);
        out[1] = float(double(out[1]) + x * c.gainRight);
        p = advance(p, c.step, FORWARD);
    }
    c.position = p;
}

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
    return k <= (q + b) / per;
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


// A ramp chunk inside the data: four frames a pass where the AVX2 loop can take it (on the AVX-512
// path too).
template <bool FORWARD>
void mixRampInside(MixChunk& c, float* out, int32_t frames) {
#if MIX_WIDE
    if (activePath() >= MIX_PATH_AVX2 && frames >= 4 && rampSumsExact(c.gainLeft, c.stepLeft, frames) &&
        rampSumsExact(c.gainRight, c.stepRight, frames)) {
        uint64_t p = c.position;
        int32_t rest = frames;
        mixConstantAvx2<true>(c, FORWARD, p, out, rest);
        const double done = double(frames - rest);
        c.gainLeft += done * c.stepLeft;   // exact, so the running sum's value
        c.gainRight += done * c.stepRight;
        c.position = p;
        frames = rest;
    }
#endif
    mixFrameByFrame<true, false, FORWARD>(c, out, frames);
}

template <bool RAMP, bool FORWARD>
void mixChunkFrames(MixChunk& c, float* out, int32_t frames) {
    if (chunkInsideData(c, frames, FORWARD)) {
        if constexpr (RAMP) mixRampInside<FORWARD>(c, out, frames);
        else mixConstantFast<FORWARD>(c, out, frames);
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
            else mixConstantFast<FORWARD>(c, out, frames);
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
    // The AVX-512 path leaves ramps to the AVX2 loop.
    return (b & bit_AVX512F) != 0 && (b & bit_AVX2) != 0 && (low & zmmState) == zmmState;
}
#endif

bool mixPathAvailable(MixPath path) {
    switch (path) {
    case MIX_PATH_SCALAR: return true;
    case MIX_PATH_SSE2: return MIX_PACKED != 0;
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
    static const char* const names[MIX_PATH_COUNT] = {"scalar", "sse2", "avx2", "avx512"};
    return path >= 0 && path < MIX_PATH_COUNT ? names[path] : "none";
}

// AVX2 where the processor has it, else SSE2, else scalar; or the path QUILLMERE_MIX_PATH names
// when the processor has it. Read once. AVX-512 is not taken by itself: its loop is faster in the
// mixer benchmark, but whole renders measured no faster (a processor may run slower while it does
// 512-bit work, and short chunks leave more frames to the narrower loops).
MixPath mixCurrentPath() {
    if (chosenPath.load(std::memory_order_relaxed) < 0) {
        MixPath mixPath = MIX_PATH_SCALAR;
        for (int32_t k = MIX_PATH_AVX2; k > MIX_PATH_SCALAR; --k)
            if (mixPathAvailable(MixPath(k))) {
                mixPath = MixPath(k);
                break;
            }
#if MIX_PACKED
        // Only where there is a choice: a build with the scalar path alone (the web engine) reads
        // no environment, and imports nothing for it.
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
