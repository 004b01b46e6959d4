// The grain mixing loop for AVX2: eight output frames per step, their grain frames and weight rows
// gathered.

#include "engine/oscillators/granular/GrainMixKernel.h"

#include <immintrin.h>

namespace zeq::grainmix::avx2
{

// The cursor is still stepped one frame at a time in integers, so its positions match mixScalar
// exactly; only the reads, weighting and adding are done eight wide. The cursor is written back
// once at the end, ready for the next run.
void mix(const float* grain, int stride, const float* weights, Cursor& cursor, std::uint32_t stepFrames,
         std::uint32_t stepFraction, float gain, float* out, int count)
{
    std::int64_t a = cursor.frame;
    std::uint32_t f = cursor.fraction;
    const std::int64_t s = stride;
    const __m256 g = _mm256_set1_ps(gain);
    int j = 0;
    // Indices relative to the first lane's frame stay small: a grain is at most a few seconds.
    for (; j + 8 <= count; j += 8)
    {
        const std::int64_t base = a;
        alignas(32) std::int32_t frameIndex[8];
        alignas(32) std::int32_t rowIndex[8];
        for (int k = 0; k < 8; ++k)
        {
            // Offsets count floats, hence the stride. From fraction 0 with a step of 1.5 frames
            // and stride 2, the lanes read frames 0, 1, 3, 4 and so get 0, 2, 6, 8.
            frameIndex[k] = static_cast<std::int32_t>((a - base) * s);
            rowIndex[k] = static_cast<std::int32_t>((f >> 24) * 4);
            const std::uint32_t next = f + stepFraction;
            a += static_cast<std::int64_t>(stepFrames) + (next < f ? 1 : 0);
            f = next;
        }
        const __m256i fi = _mm256_load_si256(reinterpret_cast<const __m256i*>(frameIndex));
        const __m256i ri = _mm256_load_si256(reinterpret_cast<const __m256i*>(rowIndex));
        const float* x = grain + base * s;
        // The four reads share one index set and differ only in their base, from one frame before
        // to two after; the scale 4 is the size of a float in bytes.
        const __m256 x0 = _mm256_i32gather_ps(x - s, fi, 4);
        const __m256 x1 = _mm256_i32gather_ps(x, fi, 4);
        const __m256 x2 = _mm256_i32gather_ps(x + s, fi, 4);
        const __m256 x3 = _mm256_i32gather_ps(x + 2 * s, fi, 4);
        const __m256 w0 = _mm256_i32gather_ps(weights, ri, 4);
        const __m256 w1 = _mm256_i32gather_ps(weights + 1, ri, 4);
        const __m256 w2 = _mm256_i32gather_ps(weights + 2, ri, 4);
        const __m256 w3 = _mm256_i32gather_ps(weights + 3, ri, 4);
        // Separate multiplies and adds, in mixScalar's order, keep the rounding identical; fusing
        // or regrouping them would change the bits.
        __m256 y = _mm256_add_ps(_mm256_mul_ps(x0, w0), _mm256_mul_ps(x1, w1));
        y = _mm256_add_ps(y, _mm256_mul_ps(x2, w2));
        y = _mm256_add_ps(y, _mm256_mul_ps(x3, w3));
        const __m256 sum = _mm256_add_ps(_mm256_loadu_ps(out + j), _mm256_mul_ps(y, g));
        _mm256_storeu_ps(out + j, sum);
    }
    // The frames left over, at most seven: a count of 19 takes two vector steps and three passes
    // here.
    for (; j < count; ++j)
    {
        const float* w = weights + (f >> 24) * 4;
        const float* x = grain + a * s;
        const float y = x[-s] * w[0] + x[0] * w[1] + x[s] * w[2] + x[2 * s] * w[3];
        out[j] += y * gain;
        const std::uint32_t next = f + stepFraction;
        a += static_cast<std::int64_t>(stepFrames) + (next < f ? 1 : 0);
        f = next;
    }
    cursor.frame = a;
    cursor.fraction = f;
}

} // namespace zeq::grainmix::avx2
