// The voice table and the float mixer: linear interpolation, forward and ping-pong loops,
// idle at the end of a sample without a loop, and volume ramps, chunk by chunk.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "mixer/voice.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define MIX_PACKED 1
#else
#define MIX_PACKED 0
#endif

const int32_t mixRate = MIX_RATE;
Voice voiceTable[VOICE_TABLE_SIZE];
int32_t rampLength;
float invRampLength;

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

// A chunk at constant gains, two frames per pass with their work interleaved.
template <bool FORWARD>
void mixConstantFast(MixChunk& c, float* out, int32_t frames) {
    const double gl = c.gainLeft;
    const double gr = c.gainRight;
    uint64_t p = c.position;
    const uint64_t step = c.step;
#if MIX_PACKED
    // The two frames of a pass share each operation, one per lane; every lane rounds as the scalar code does.
    const int16_t* d = c.data;
    const __m128d gainL = _mm_set1_pd(gl);
    const __m128d gainR = _mm_set1_pd(gr);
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
#endif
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
    if (frames) {
        const double x = interpolate<false>(c, p);
        out[0] = float(double(out[0]) + x * gl);
        out[1] = float(double(out[1]) + x * gr);
        p = advance(p, step, FORWARD);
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

template <bool RAMP, bool FORWARD>
void mixChunkFrames(MixChunk& c, float* out, int32_t frames) {
    if (chunkInsideData(c, frames, FORWARD)) {
        if constexpr (RAMP) mixFrameByFrame<true, false, FORWARD>(c, out, frames);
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
            if constexpr (RAMP) mixFrameByFrame<true, false, FORWARD>(c, out, frames);
            else mixConstantFast<FORWARD>(c, out, frames);
            return;
        }
    }
    mixFrameByFrame<RAMP, true, FORWARD>(c, out, frames);
}

// Ramp set-up: keeps a ramp whose targets still hold, else starts one from the current levels.
void setUpRamp(Voice& v) {
    if (v.rampFramesLeft > 0 && v.leftVolume == v.rampTargetLeft && v.rightVolume == v.rampTargetRight)
        return;
    v.rampTargetLeft = v.leftVolume;
    v.rampTargetRight = v.rightVolume;
    const int64_t dl = int64_t(v.leftVolume) - (v.rampLeft >> 8);
    const int64_t dr = int64_t(v.rightVolume) - (v.rampRight >> 8);
    v.rampStepLeft = dl == 0 ? 0.0f : float(double(dl) * double(MIX_INV255) * double(invRampLength));
    v.rampStepRight = dr == 0 ? 0.0f : float(double(dr) * double(MIX_INV255) * double(invRampLength));
    // A ramp length of 0 or below (before any playback set it) jumps to the volumes at once.
    if ((dl != 0 || dr != 0) && rampLength > 0) {
        v.rampFramesLeft = rampLength;
        return;
    }
    v.rampFramesLeft = 0;
    v.rampStepLeft = 0.0f;
    v.rampStepRight = 0.0f;
    v.rampLeft = static_cast<int32_t>(static_cast<uint32_t>(v.leftVolume) << 8);
    v.rampRight = static_cast<int32_t>(static_cast<uint32_t>(v.rightVolume) << 8);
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

void mixVoice(Voice& v, float* out, int32_t frames) {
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
        setUpRamp(v);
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
                if (forward) mixChunkFrames<true, true>(c, out, chunk);
                else mixChunkFrames<true, false>(c, out, chunk);
                finishRampChunk(v, c, chunk);
            } else {
                c.gainLeft = float(double(v.leftVolume) * double(MIX_INV255));
                c.gainRight = float(double(v.rightVolume) * double(MIX_INV255));
                if (forward) mixChunkFrames<false, true>(c, out, chunk);
                else mixChunkFrames<false, false>(c, out, chunk);
            }
            out += 2 * int64_t(chunk);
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

void resetVoices() {
    for (int32_t k = 0; k < VOICE_TABLE_SIZE; ++k) {
        voiceTable[k] = Voice{};
        voiceTable[k].index = k;
        voiceTable[k].stepWhole = 1;
    }
}

void mixVoices(float* out, int32_t frames) {
    if (frames <= 0 || out == nullptr) return;
    for (int32_t k = 0; k < VOICE_MIX_COUNT; ++k) {
        if (voiceTable[k].sample != nullptr) mixVoice(voiceTable[k], out, frames);
    }
}
