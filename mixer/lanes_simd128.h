// The lane operations of the WebAssembly SIMD128 path: two frames a pass, one in each double lane,
// as the SSE2 path (mixer/lanes_avx2.h explains the bit work). WebAssembly rounds every operation
// to nearest, ties to even, and keeps subnormals, as the x86 paths do. Included by mixer/mixer.cpp
// before mixer/mix_pass.h (the intrinsics come from there).

constexpr int32_t FRAMES = 2;

struct Weights {
    v128_t positions;   // each frame's position, shifted up by 20 to the fraction's place in a double
    v128_t passDelta;
};
inline Weights weightsAt(uint64_t base, uint64_t delta) {
    return Weights{wasm_i64x2_make(int64_t(base << 20), int64_t((base + delta) << 20)), wasm_i64x2_splat(int64_t((delta * 2) << 20))};
}
inline void nextWeights(Weights& w) { w.positions = wasm_i64x2_add(w.positions, w.passDelta); }

inline v128_t fetch(const int16_t* d, uint64_t base, uint64_t delta) {
    return wasm_v128_load32_lane(d + wholeOf(base + delta), wasm_v128_load32_zero(d + wholeOf(base)), 2);
}

inline v128_t interpolate(v128_t pairs, const Weights& w) {
    const v128_t wordBits = wasm_i64x2_const_splat(int64_t(MIX_WORD_BITS));
    const v128_t wordMagic = wasm_i64x2_const_splat(int64_t(MIX_WORD_MAGIC));
    const v128_t aBits = wasm_v128_xor(wasm_v128_and(pairs, wordBits), wordMagic);
    const v128_t bBits = wasm_v128_xor(wasm_v128_and(wasm_u64x2_shr(pairs, 16), wordBits), wordMagic);
    const v128_t a = wasm_f64x2_sub(aBits, wasm_f64x2_const_splat(MIX_WORD_OFFSET));
    const v128_t fraction = wasm_v128_and(w.positions, wasm_i64x2_const_splat(int64_t(MIX_FRACTION_BITS << 20)));
    const v128_t t = wasm_f64x2_sub(wasm_v128_or(fraction, wasm_i64x2_const_splat(int64_t(MIX_ONE_BITS))), wasm_f64x2_const_splat(1.0));
    return wasm_f64x2_add(a, wasm_f64x2_mul(t, wasm_f64x2_sub(bBits, aBits)));
}

// Gain or ramp: each frame's value twice, times (left, right) gains, to meet the buffer as it lies.
struct Gains {
    v128_t frame0, frame1, step;
};
inline Gains gainsOf(const MixChunk& c, bool ramp) {
    const double gl = c.gainLeft, gr = c.gainRight;
    if (!ramp) return Gains{wasm_f64x2_make(gl, gr), wasm_f64x2_make(gl, gr), wasm_f64x2_splat(0.0)};
    const double sl = c.stepLeft, sr = c.stepRight;
    return Gains{wasm_f64x2_make(gl, gr), wasm_f64x2_make(gl + sl, gr + sr), wasm_f64x2_make(2.0 * sl, 2.0 * sr)};
}
inline void stepGains(Gains& g) {
    g.frame0 = wasm_f64x2_add(g.frame0, g.step);
    g.frame1 = wasm_f64x2_add(g.frame1, g.step);
}
struct Sides {
    v128_t frame0, frame1;
};
inline Sides gain(v128_t x, const Gains& g) {
    return Sides{wasm_f64x2_mul(wasm_i64x2_shuffle(x, x, 0, 0), g.frame0), wasm_f64x2_mul(wasm_i64x2_shuffle(x, x, 1, 1), g.frame1)};
}

inline void store(float* out, const Sides& s) {
    const v128_t sum0 = wasm_f32x4_demote_f64x2_zero(wasm_f64x2_add(wasm_f64x2_promote_low_f32x4(wasm_v128_load64_zero(out)), s.frame0));
    const v128_t sum1 = wasm_f32x4_demote_f64x2_zero(wasm_f64x2_add(wasm_f64x2_promote_low_f32x4(wasm_v128_load64_zero(out + 2)), s.frame1));
    wasm_v128_store(out, wasm_i64x2_shuffle(sum0, sum1, 0, 2));
}
