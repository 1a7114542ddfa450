// The lane operations of the WebAssembly SIMD128 path: four frames a pass, two in each of two
// vectors (fewer loop steps a frame than one vector a pass), as the SSE2 path (mixer/lanes_avx2.h
// explains the bit work). WebAssembly rounds every operation to nearest, ties to even, and keeps
// subnormals, as the x86 paths do. Included by mixer/mixer.cpp before mixer/mix_pass.h (the
// intrinsics come from there).

constexpr int32_t FRAMES = 4;

// Two vectors of two doubles: frames 0 and 1, frames 2 and 3.
struct Quad {
    v128_t frames01, frames23;
};

struct Weights {
    Quad positions;   // each frame's position, shifted up by 20 to the fraction's place in a double
    v128_t passDelta;
};
inline Weights weightsAt(uint64_t base, uint64_t delta) {
    return Weights{{wasm_i64x2_make(int64_t(base << 20), int64_t((base + delta) << 20)),
                    wasm_i64x2_make(int64_t((base + 2 * delta) << 20), int64_t((base + 3 * delta) << 20))},
                   wasm_i64x2_splat(int64_t((delta * 4) << 20))};
}
inline void nextWeights(Weights& w) {
    w.positions.frames01 = wasm_i64x2_add(w.positions.frames01, w.passDelta);
    w.positions.frames23 = wasm_i64x2_add(w.positions.frames23, w.passDelta);
}

inline Quad fetch(const int16_t* d, uint64_t base, uint64_t delta) {
    return Quad{wasm_v128_load32_lane(d + wholeOf(base + delta), wasm_v128_load32_zero(d + wholeOf(base)), 2),
                wasm_v128_load32_lane(d + wholeOf(base + 3 * delta), wasm_v128_load32_zero(d + wholeOf(base + 2 * delta)), 2)};
}

inline v128_t interpolateTwo(v128_t pairs, v128_t positions) {
    const v128_t wordBits = wasm_i64x2_const_splat(int64_t(MIX_WORD_BITS));
    const v128_t wordMagic = wasm_i64x2_const_splat(int64_t(MIX_WORD_MAGIC));
    const v128_t aBits = wasm_v128_xor(wasm_v128_and(pairs, wordBits), wordMagic);
    const v128_t bBits = wasm_v128_xor(wasm_v128_and(wasm_u64x2_shr(pairs, 16), wordBits), wordMagic);
    const v128_t a = wasm_f64x2_sub(aBits, wasm_f64x2_const_splat(MIX_WORD_OFFSET));
    const v128_t fraction = wasm_v128_and(positions, wasm_i64x2_const_splat(int64_t(MIX_FRACTION_BITS << 20)));
    const v128_t t = wasm_f64x2_sub(wasm_v128_or(fraction, wasm_i64x2_const_splat(int64_t(MIX_ONE_BITS))), wasm_f64x2_const_splat(1.0));
    return wasm_f64x2_add(a, wasm_f64x2_mul(t, wasm_f64x2_sub(bBits, aBits)));
}
inline Quad interpolate(const Quad& pairs, const Weights& w) {
    return Quad{interpolateTwo(pairs.frames01, w.positions.frames01), interpolateTwo(pairs.frames23, w.positions.frames23)};
}

// Gain or ramp: each frame's value twice, times (left, right) gains, to meet the buffer as it lies.
struct Gains {
    v128_t frame[4];
    v128_t step;
};
inline Gains gainsOf(const MixChunk& c, bool ramp) {
    const double gl = c.gainLeft, gr = c.gainRight;
    if (!ramp) {
        const v128_t g = wasm_f64x2_make(gl, gr);
        return Gains{{g, g, g, g}, wasm_f64x2_splat(0.0)};
    }
    const double sl = c.stepLeft, sr = c.stepRight;
    return Gains{{wasm_f64x2_make(gl, gr), wasm_f64x2_make(gl + sl, gr + sr), wasm_f64x2_make(gl + 2.0 * sl, gr + 2.0 * sr),
                  wasm_f64x2_make(gl + 3.0 * sl, gr + 3.0 * sr)},
                 wasm_f64x2_make(4.0 * sl, 4.0 * sr)};
}
inline void stepGains(Gains& g) {
    for (v128_t& frame : g.frame) frame = wasm_f64x2_add(frame, g.step);
}
struct Sides {
    v128_t frame[4];
};
inline Sides gain(const Quad& x, const Gains& g) {
    return Sides{{wasm_f64x2_mul(wasm_i64x2_shuffle(x.frames01, x.frames01, 0, 0), g.frame[0]),
                  wasm_f64x2_mul(wasm_i64x2_shuffle(x.frames01, x.frames01, 1, 1), g.frame[1]),
                  wasm_f64x2_mul(wasm_i64x2_shuffle(x.frames23, x.frames23, 0, 0), g.frame[2]),
                  wasm_f64x2_mul(wasm_i64x2_shuffle(x.frames23, x.frames23, 1, 1), g.frame[3])}};
}

// Store: two frames of the buffer at a time, widened, summed and narrowed back.
inline void storeTwo(float* out, v128_t frame0, v128_t frame1) {
    const v128_t sum0 = wasm_f32x4_demote_f64x2_zero(wasm_f64x2_add(wasm_f64x2_promote_low_f32x4(wasm_v128_load64_zero(out)), frame0));
    const v128_t sum1 = wasm_f32x4_demote_f64x2_zero(wasm_f64x2_add(wasm_f64x2_promote_low_f32x4(wasm_v128_load64_zero(out + 2)), frame1));
    wasm_v128_store(out, wasm_i64x2_shuffle(sum0, sum1, 0, 2));
}
inline void store(float* out, const Sides& s) {
    storeTwo(out, s.frame[0], s.frame[1]);
    storeTwo(out + 4, s.frame[2], s.frame[3]);
}
