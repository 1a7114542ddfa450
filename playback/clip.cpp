// The mixed floats to the device's 16-bit frames: rounded halves to even, clamped, NaN as silence.
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif
// Sixteen at a time with AVX2 where the mixer takes its AVX2 or AVX-512 path.
#if (defined(__SSE2__) || defined(_M_X64)) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define CLIP_WIDE 1
#else
#define CLIP_WIDE 0
#endif

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include "mixer/voice.h"
#include "playback/clip.h"

#if CLIP_WIDE
// The values of the loops below: NaN becomes +0, the upper clamp before the conversion, and the
// lower one left to the packing's saturation (a value below the int32 range converts to its
// lowest value, which saturates to -32768 as the clamp would). The packing works within each half
// of the register, so the halves' middle quarters change places after it. Returns the values done.
__attribute__((target("avx2"))) static int32_t clipSixteenAtATime(int16_t* dst, const float* src, int32_t count)
{
    const __m256 high = _mm256_set1_ps(32767.0f);
    int32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m256 a = _mm256_loadu_ps(src + i), b = _mm256_loadu_ps(src + i + 8);
        a = _mm256_min_ps(_mm256_and_ps(a, _mm256_cmp_ps(a, a, _CMP_ORD_Q)), high);
        b = _mm256_min_ps(_mm256_and_ps(b, _mm256_cmp_ps(b, b, _CMP_ORD_Q)), high);
        const __m256i packed = _mm256_packs_epi32(_mm256_cvtps_epi32(a), _mm256_cvtps_epi32(b));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_permute4x64_epi64(packed, 0xD8));
    }
    return i;
}
#endif

void clipToOutput(int16_t* dst, const float* src, int32_t frames)
{
    if (frames <= 0 || dst == nullptr || src == nullptr)
        return;
    int32_t i = 0;
#if CLIP_WIDE
    if (mixCurrentPath() >= MIX_PATH_AVX2)
        i = clipSixteenAtATime(dst, src, frames * 2);
#endif
#if defined(__SSE2__) || defined(_M_X64)
    // Four at a time, the same values as below: NaN becomes +0, the clamp comes before the rounding
    // (which changes nothing: the bounds are whole numbers), and the conversion rounds halves to even
    // in the default rounding mode, as nearbyint does.
    const __m128 low = _mm_set1_ps(-32768.0f), high = _mm_set1_ps(32767.0f);
    for (; i + 8 <= frames * 2; i += 8) {
        __m128 a = _mm_loadu_ps(src + i), b = _mm_loadu_ps(src + i + 4);
        a = _mm_min_ps(_mm_max_ps(_mm_and_ps(a, _mm_cmpord_ps(a, a)), low), high);
        b = _mm_min_ps(_mm_max_ps(_mm_and_ps(b, _mm_cmpord_ps(b, b)), low), high);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b)));
    }
#endif
#if defined(__wasm_simd128__)
    // Eight at a time in the web engine: rounding halves to even, then the conversion's saturation
    // and NaN as 0, then the packing's saturation to 16 bits: the values below.
    for (; i + 8 <= frames * 2; i += 8) {
        const v128_t a = wasm_i32x4_trunc_sat_f32x4(wasm_f32x4_nearest(wasm_v128_load(src + i)));
        const v128_t b = wasm_i32x4_trunc_sat_f32x4(wasm_f32x4_nearest(wasm_v128_load(src + i + 4)));
        wasm_v128_store(dst + i, wasm_i16x8_narrow_i32x4(a, b));
    }
#endif
    for (; i < frames * 2; i++) {
        float value = std::nearbyint(src[i]);  // halves to even in the default rounding mode
        int16_t sample;
        if (value >= 32767.0f)
            sample = 32767;
        else if (value <= -32768.0f)
            sample = -32768;
        else if (value == value)
            sample = int16_t(value);
        else
            sample = 0;  // our choice: a NaN plays as silence
        dst[i] = sample;
    }
}
