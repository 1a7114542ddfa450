// The lane operations of the AVX-512 path: eight frames a pass in the eight double lanes, as the
// AVX2 path (mixer/lanes_avx2.h explains the bit work); the three-input logic instruction does each
// mask-and-merge of bits in one step. Included by mixer/mixer.cpp, inside its AVX-512 target
// region, before mixer/mix_pass.h.

constexpr int32_t FRAMES = 8;
constexpr int MIX_AND_XOR = 0x6A;   // (a & b) ^ c as a truth table over a = 0xF0, b = 0xCC, c = 0xAA
constexpr int MIX_AND_OR = 0xEA;    // (a & b) | c

struct Weights {
    __m512i positions;   // shifted up by 20, as on the AVX2 path
    __m512i passDelta;
};
inline Weights weightsAt(uint64_t base, uint64_t delta) {
    uint64_t p[8];
    for (int k = 0; k < 8; ++k) p[k] = (base + uint64_t(k) * delta) << 20;
    return Weights{_mm512_loadu_si512(p), _mm512_set1_epi64(int64_t((delta * 8) << 20))};
}
inline void nextWeights(Weights& w) { w.positions = _mm512_add_epi64(w.positions, w.passDelta); }

// Written out: as a loop the compiler vectorises the positions and extracts them with shuffles.
inline __m512i fetch(const int16_t* d, uint64_t base, uint64_t delta) {
    int32_t w0, w1, w2, w3, w4, w5, w6, w7;
    std::memcpy(&w0, d + wholeOf(base), 4);
    std::memcpy(&w1, d + wholeOf(base + delta), 4);
    std::memcpy(&w2, d + wholeOf(base + 2 * delta), 4);
    std::memcpy(&w3, d + wholeOf(base + 3 * delta), 4);
    std::memcpy(&w4, d + wholeOf(base + 4 * delta), 4);
    std::memcpy(&w5, d + wholeOf(base + 5 * delta), 4);
    std::memcpy(&w6, d + wholeOf(base + 6 * delta), 4);
    std::memcpy(&w7, d + wholeOf(base + 7 * delta), 4);
    return _mm512_mask_blend_epi32(
        0xFF00,
        _mm512_mask_blend_epi32(0x00F0, _mm512_mask_blend_epi32(0x000C, _mm512_set1_epi32(w0), _mm512_set1_epi32(w1)),
                                _mm512_mask_blend_epi32(0x00C0, _mm512_set1_epi32(w2), _mm512_set1_epi32(w3))),
        _mm512_mask_blend_epi32(0xF000, _mm512_mask_blend_epi32(0x0C00, _mm512_set1_epi32(w4), _mm512_set1_epi32(w5)),
                                _mm512_mask_blend_epi32(0xC000, _mm512_set1_epi32(w6), _mm512_set1_epi32(w7))));
}

inline __m512d interpolate(__m512i pairs, const Weights& w) {
    const __m512i wordBits = _mm512_set1_epi64(int64_t(MIX_WORD_BITS));
    const __m512i wordMagic = _mm512_set1_epi64(int64_t(MIX_WORD_MAGIC));
    const __m512d aBits = _mm512_castsi512_pd(_mm512_ternarylogic_epi64(pairs, wordBits, wordMagic, MIX_AND_XOR));
    const __m512d bBits = _mm512_castsi512_pd(_mm512_ternarylogic_epi64(_mm512_srli_epi64(pairs, 16), wordBits, wordMagic, MIX_AND_XOR));
    const __m512d a = _mm512_sub_pd(aBits, _mm512_set1_pd(MIX_WORD_OFFSET));
    const __m512d t = _mm512_sub_pd(
        _mm512_castsi512_pd(_mm512_ternarylogic_epi64(w.positions, _mm512_set1_epi64(int64_t(MIX_FRACTION_BITS << 20)),
                                                      _mm512_set1_epi64(int64_t(MIX_ONE_BITS)), MIX_AND_OR)),
        _mm512_set1_pd(1.0));
    return _mm512_add_pd(a, _mm512_mul_pd(t, _mm512_sub_pd(bBits, aBits)));
}

// Gain or ramp: frames 0-3 and 4-7 each spread to L R L R L R L R, times their gains.
struct Gains {
    __m512d frames0to3, frames4to7, step;
};
inline Gains gainsOf(const MixChunk& c, bool ramp) {
    const double gl = c.gainLeft, gr = c.gainRight;
    if (!ramp) {
        const __m512d g = _mm512_setr_pd(gl, gr, gl, gr, gl, gr, gl, gr);
        return Gains{g, g, _mm512_setzero_pd()};
    }
    const double sl = c.stepLeft, sr = c.stepRight;
    return Gains{_mm512_setr_pd(gl, gr, gl + sl, gr + sr, gl + 2.0 * sl, gr + 2.0 * sr, gl + 3.0 * sl, gr + 3.0 * sr),
                 _mm512_setr_pd(gl + 4.0 * sl, gr + 4.0 * sr, gl + 5.0 * sl, gr + 5.0 * sr, gl + 6.0 * sl, gr + 6.0 * sr,
                                gl + 7.0 * sl, gr + 7.0 * sr),
                 _mm512_setr_pd(8.0 * sl, 8.0 * sr, 8.0 * sl, 8.0 * sr, 8.0 * sl, 8.0 * sr, 8.0 * sl, 8.0 * sr)};
}
inline void stepGains(Gains& g) {
    g.frames0to3 = _mm512_add_pd(g.frames0to3, g.step);
    g.frames4to7 = _mm512_add_pd(g.frames4to7, g.step);
}
struct Sides {
    __m512d frames0to3, frames4to7;
};
inline Sides gain(__m512d x, const Gains& g) {
    const __m512i low = _mm512_setr_epi64(0, 0, 1, 1, 2, 2, 3, 3);
    const __m512i high = _mm512_setr_epi64(4, 4, 5, 5, 6, 6, 7, 7);
    return Sides{_mm512_mul_pd(_mm512_permutexvar_pd(low, x), g.frames0to3), _mm512_mul_pd(_mm512_permutexvar_pd(high, x), g.frames4to7)};
}

inline void store(float* out, const Sides& s) {
    const __m512d o0 = _mm512_add_pd(_mm512_cvtps_pd(_mm256_loadu_ps(out)), s.frames0to3);
    const __m512d o1 = _mm512_add_pd(_mm512_cvtps_pd(_mm256_loadu_ps(out + 8)), s.frames4to7);
    _mm256_storeu_ps(out, _mm512_cvtpd_ps(o0));
    _mm256_storeu_ps(out + 8, _mm512_cvtpd_ps(o1));
}
