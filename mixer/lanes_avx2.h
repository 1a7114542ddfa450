// The lane operations of the AVX2 path: four frames a pass in the four double lanes. Included by
// mixer/mixer.cpp, inside its AVX2 target region, before mixer/mix_pass.h.
//
// Fetch: each frame's two data frames are read as one 32-bit word (the chunk lies inside the
// data), broadcast straight from memory and blended into its 64-bit lane: loads and blends only,
// which keeps the shuffle port free (a gather and the inserts of single words both measured slower).
// Interpolation without conversions: a 16-bit value v placed below the exponent of 2^52 as
// v + 32768 gives the double 2^52 + 32768 + v exactly; taking that constant away gives v, and two
// such doubles differ by exactly b - a. The weight t = (fraction >> 1) * 2^-31: the fraction's
// upper 31 bits placed below the leading 1 of 1.0 give exactly 1 + t, and taking 1 away is exact.
// The positions are kept shifted up by 20, the fraction's place in a double: the shift commutes
// with the wrapping sums, and the whole part left above the fraction is masked away.

constexpr int32_t FRAMES = 4;

struct Weights {
    __m256i positions;
    __m256i passDelta;
};
inline Weights weightsAt(uint64_t base, uint64_t delta) {
    return Weights{_mm256_setr_epi64x(int64_t(base << 20), int64_t((base + delta) << 20), int64_t((base + 2 * delta) << 20),
                                      int64_t((base + 3 * delta) << 20)),
                   _mm256_set1_epi64x(int64_t((delta * 4) << 20))};
}
inline void nextWeights(Weights& w) { w.positions = _mm256_add_epi64(w.positions, w.passDelta); }

inline __m256i fetch(const int16_t* d, uint64_t base, uint64_t delta) {
    int32_t w0, w1, w2, w3;
    std::memcpy(&w0, d + wholeOf(base), 4);
    std::memcpy(&w1, d + wholeOf(base + delta), 4);
    std::memcpy(&w2, d + wholeOf(base + 2 * delta), 4);
    std::memcpy(&w3, d + wholeOf(base + 3 * delta), 4);
    return _mm256_blend_epi32(_mm256_blend_epi32(_mm256_set1_epi32(w0), _mm256_set1_epi32(w1), 0x0C),
                              _mm256_blend_epi32(_mm256_set1_epi32(w2), _mm256_set1_epi32(w3), 0xC0), 0xF0);
}

inline __m256d interpolate(__m256i pairs, const Weights& w) {
    const __m256i wordBits = _mm256_set1_epi64x(int64_t(MIX_WORD_BITS));
    const __m256i wordMagic = _mm256_set1_epi64x(int64_t(MIX_WORD_MAGIC));
    const __m256d aBits = _mm256_castsi256_pd(_mm256_xor_si256(_mm256_and_si256(pairs, wordBits), wordMagic));
    const __m256d bBits = _mm256_castsi256_pd(_mm256_xor_si256(_mm256_and_si256(_mm256_srli_epi64(pairs, 16), wordBits), wordMagic));
    const __m256d a = _mm256_sub_pd(aBits, _mm256_set1_pd(MIX_WORD_OFFSET));
    const __m256i fraction = _mm256_and_si256(w.positions, _mm256_set1_epi64x(int64_t(MIX_FRACTION_BITS << 20)));
    const __m256d t = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(fraction, _mm256_set1_epi64x(int64_t(MIX_ONE_BITS)))),
                                    _mm256_set1_pd(1.0));
    return _mm256_add_pd(a, _mm256_mul_pd(t, _mm256_sub_pd(bBits, aBits)));
}

// Gain or ramp: each frame's value twice, once for each side (two permutes), times its gains.
struct Gains {
    __m256d frames01, frames23, step;
};
inline Gains gainsOf(const MixChunk& c, bool ramp) {
    const double gl = c.gainLeft, gr = c.gainRight;
    if (!ramp) return Gains{_mm256_setr_pd(gl, gr, gl, gr), _mm256_setr_pd(gl, gr, gl, gr), _mm256_setzero_pd()};
    const double sl = c.stepLeft, sr = c.stepRight;
    return Gains{_mm256_setr_pd(gl, gr, gl + sl, gr + sr), _mm256_setr_pd(gl + 2.0 * sl, gr + 2.0 * sr, gl + 3.0 * sl, gr + 3.0 * sr),
                 _mm256_setr_pd(4.0 * sl, 4.0 * sr, 4.0 * sl, 4.0 * sr)};
}
inline void stepGains(Gains& g) {
    g.frames01 = _mm256_add_pd(g.frames01, g.step);
    g.frames23 = _mm256_add_pd(g.frames23, g.step);
}
struct Sides {
    __m256d frames01, frames23;
};
inline Sides gain(__m256d x, const Gains& g) {
    return Sides{_mm256_mul_pd(_mm256_permute4x64_pd(x, 0x50), g.frames01), _mm256_mul_pd(_mm256_permute4x64_pd(x, 0xFA), g.frames23)};
}

inline void store(float* out, const Sides& s) {
    const __m256d o01 = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(out)), s.frames01);
    const __m256d o23 = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(out + 4)), s.frames23);
    _mm_storeu_ps(out, _mm256_cvtpd_ps(o01));
    _mm_storeu_ps(out + 4, _mm256_cvtpd_ps(o23));
}
