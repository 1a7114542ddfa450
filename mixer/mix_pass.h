// The loop that mixes the frames of a chunk, FRAMES of them a pass, written once for every
// instruction set. mixer/mixer.cpp includes this file once per set, inside the set's namespace
// and target region and after the set's lane operations (mixer/lanes_*.h), so that each set gets
// this loop compiled with its own instructions. No include guard on purpose; nothing included.
//
// Frame k of a pass lies at base + k * delta (passStart); for each pass the lane operations
// fetch the frames' data (fetch), interpolate them (interpolate), take the gains or the ramp's
// gains in closed form (gain) and add to the mix buffer rounding to float (store): the same IEEE
// operations, in the same order, as the frame-by-frame loop, so every path gives the same bits.
// With RAMP the caller has made sure that every gain + k * step is exact (rampSumsExact).

// Mixes whole passes from the chunk's position, moving it (and a ramp's gains), `out` and `frames`
// past them; fewer than FRAMES frames are left for a narrower loop.
template <bool RAMP>
__attribute__((noinline)) void mixPass(MixChunk& c, bool forward, float*& outRef, int32_t& framesRef) {
    if (framesRef < FRAMES) return;
    // Locals, so that the stores to the mix buffer cannot alias them.
    const int16_t* data = c.data;
    float* out = outRef;
    int32_t frames = framesRef;
    uint64_t base, delta;
    passStart(c.position, c.step, forward, base, delta);
    const uint64_t passDelta = delta * uint64_t(FRAMES);
    Weights weights = weightsAt(base, delta);
    Gains gains = gainsOf(c, RAMP);
    for (; frames >= FRAMES; frames -= FRAMES, out += 2 * FRAMES) {
        store(out, gain(interpolate(fetch(data, base, delta), weights), gains));
        if constexpr (RAMP) stepGains(gains);
        nextWeights(weights);
        base += passDelta;
    }
    if constexpr (RAMP) {
        const double done = double(framesRef - frames);
        c.gainLeft += done * c.stepLeft;   // exact, so the running sum's value
        c.gainRight += done * c.stepRight;
    }
    c.position = base;
    outRef = out;
    framesRef = frames;
}
