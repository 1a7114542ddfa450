// The lane operations of the scalar path: two frames a pass in plain double arithmetic, their
// work interleaved. Included by mixer/mixer.cpp before mixer/mix_pass.h; nothing included here.

constexpr int32_t FRAMES = 2;

// Fetch: each frame's two data frames and its interpolation weight t = (fraction >> 1) * 2^-31.
struct Pairs {
    int32_t a0, b0, a1, b1;
    double t0, t1;
};
struct Weights {};   // the weights come with the frames
inline Weights weightsAt(uint64_t, uint64_t) { return Weights{}; }
inline void nextWeights(Weights&) {}

inline Pairs fetch(const int16_t* d, uint64_t base, uint64_t delta) {
    const uint64_t p1 = base + delta;
    const int32_t i0 = wholeOf(base), i1 = wholeOf(p1);
    return Pairs{d[i0], d[i0 + 1], d[i1], d[i1 + 1], double(static_cast<uint32_t>(base) >> 1) * MIX_FRAC_SCALE,
                 double(static_cast<uint32_t>(p1) >> 1) * MIX_FRAC_SCALE};
}

// Interpolation: a + t * (b - a) for each frame.
struct Values {
    double x0, x1;
};
inline Values interpolate(const Pairs& f, const Weights&) {
    return Values{double(f.a0) + f.t0 * (double(f.b0) - double(f.a0)), double(f.a1) + f.t1 * (double(f.b1) - double(f.a1))};
}

// Gain or ramp: each frame's gains (frame 1's a ramp step further on), times its value.
struct Gains {
    double left0, right0, left1, right1, stepLeft, stepRight;
};
inline Gains gainsOf(const MixChunk& c, bool ramp) {
    const double gl = c.gainLeft, gr = c.gainRight;
    if (!ramp) return Gains{gl, gr, gl, gr, 0.0, 0.0};
    return Gains{gl, gr, gl + c.stepLeft, gr + c.stepRight, 2.0 * c.stepLeft, 2.0 * c.stepRight};
}
inline void stepGains(Gains& g) {
    g.left0 += g.stepLeft;
    g.right0 += g.stepRight;
    g.left1 += g.stepLeft;
    g.right1 += g.stepRight;
}
struct Sides {
    double s[4];   // L R L R, as the mix buffer lies
};
inline Sides gain(const Values& x, const Gains& g) {
    return Sides{{x.x0 * g.left0, x.x0 * g.right0, x.x1 * g.left1, x.x1 * g.right1}};
}

// Store: each sum rounded to float.
inline void store(float* out, const Sides& s) {
    const float o0 = float(double(out[0]) + s.s[0]);
    const float o1 = float(double(out[1]) + s.s[1]);
    const float o2 = float(double(out[2]) + s.s[2]);
    const float o3 = float(double(out[3]) + s.s[3]);
    out[0] = o0;
    out[1] = o1;
    out[2] = o2;
    out[3] = o3;
}
