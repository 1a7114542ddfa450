// The lane operations of the SSE2 path: two frames a pass, one in each double lane. Included by
// mixer/mixer.cpp before mixer/mix_pass.h (the intrinsics come from there).
//
// Fetch and interpolation as the AVX2 path (mixer/lanes_avx2.h explains the bit work): each
// frame's two data frames are read as one 32-bit word, and the weight comes from the position's
// fraction placed in a double.

constexpr int32_t FRAMES = 2;

struct Weights {
    __m128i positions;   // each frame's position, shifted up by 20 to the fraction's place in a double
    __m128i passDelta;
};
inline Weights weightsAt(uint64_t base, uint64_t delta) {
    return Weights{_mm_set_epi64x(int64_t((base + delta) << 20), int64_t(base << 20)), _mm_set1_epi64x(int64_t((delta * 2) << 20))};
}
inline void nextWeights(Weights& w) { w.positions = _mm_add_epi64(w.positions, w.passDelta); }

inline __m128i fetch(const int16_t* d, uint64_t base, uint64_t delta) {
    int32_t w0, w1;
    std::memcpy(&w0, d + wholeOf(base), 4);
    std::memcpy(&w1, d + wholeOf(base + delta), 4);
    return _mm_unpacklo_epi64(_mm_cvtsi32_si128(w0), _mm_cvtsi32_si128(w1));
}

inline __m128d interpolate(__m128i pairs, const Weights& w) {
    const __m128i wordBits = _mm_set1_epi64x(int64_t(MIX_WORD_BITS));
    const __m128i wordMagic = _mm_set1_epi64x(int64_t(MIX_WORD_MAGIC));
    const __m128d aBits = _mm_castsi128_pd(_mm_xor_si128(_mm_and_si128(pairs, wordBits), wordMagic));
    const __m128d bBits = _mm_castsi128_pd(_mm_xor_si128(_mm_and_si128(_mm_srli_epi64(pairs, 16), wordBits), wordMagic));
    const __m128d a = _mm_sub_pd(aBits, _mm_set1_pd(MIX_WORD_OFFSET));
    const __m128i fraction = _mm_and_si128(w.positions, _mm_set1_epi64x(int64_t(MIX_FRACTION_BITS << 20)));
    const __m128d t = _mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(fraction, _mm_set1_epi64x(int64_t(MIX_ONE_BITS)))), _mm_set1_pd(1.0));
    return _mm_add_pd(a, _mm_mul_pd(t, _mm_sub_pd(bBits, aBits)));
}

// Gain or ramp: each frame's value twice, times (left, right) gains, to meet the buffer as it lies.
struct Gains {
    __m128d frame0, frame1, step;
};
inline Gains gainsOf(const MixChunk& c, bool ramp) {
    const double gl = c.gainLeft, gr = c.gainRight;
    if (!ramp) return Gains{_mm_setr_pd(gl, gr), _mm_setr_pd(gl, gr), _mm_setzero_pd()};
    const double sl = c.stepLeft, sr = c.stepRight;
    return Gains{_mm_setr_pd(gl, gr), _mm_setr_pd(gl + sl, gr + sr), _mm_setr_pd(2.0 * sl, 2.0 * sr)};
}
inline void stepGains(Gains& g) {
    g.frame0 = _mm_add_pd(g.frame0, g.step);
    g.frame1 = _mm_add_pd(g.frame1, g.step);
}
struct Sides {
    __m128d frame0, frame1;
};
inline Sides gain(__m128d x, const Gains& g) {
    return Sides{_mm_mul_pd(_mm_unpacklo_pd(x, x), g.frame0), _mm_mul_pd(_mm_unpackhi_pd(x, x), g.frame1)};
}

inline void store(float* out, const Sides& s) {
    const __m128 o = _mm_loadu_ps(out);   // L0 R0 L1 R1
    const __m128 sum0 = _mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(o), s.frame0));
    const __m128 sum1 = _mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(o, o)), s.frame1));
    _mm_storeu_ps(out, _mm_movelh_ps(sum0, sum1));
}
