/*
 * Computes a chunk of FIR output samples in portable C++ and in SSE, and hands out the form that
 * matches the active SIMD level. Both forms add an output's products in tap order from h[0], so
 * the float rounding agrees. The SSE form goes from sixteen outputs to four to one, with n carried
 * through the three loops so that each output is stored once.
 */
#include "utils/vector/FirKernels.h"

#include "utils/simd/SimdLevel.h"

#include <emmintrin.h>

namespace zeq
{

// Needs taps >= 1, because h[0] is read before the tap loop. It reads w[0] to w[count + taps - 2]:
// 4 outputs with 3 taps use w[0] to w[5]. dst holds partial sums between taps, so it must not
// overlap w or h.
void firChunkScalar(const float* h, std::uint32_t taps, const float* w, float* dst, std::uint32_t count) noexcept
{
    // Tap-major order keeps the inner loop a plain multiply-add over the chunk.
    for (std::uint32_t n = 0; n < count; ++n)
        dst[n] = h[0] * w[n];
    for (std::uint32_t j = 1; j < taps; ++j)
    {
        const float hj = h[j];
        const float* x = w + j;
        for (std::uint32_t n = 0; n < count; ++n)
            dst[n] += hj * x[n];
    }
}

void firChunkBaseline(const float* h, std::uint32_t taps, const float* w, float* dst, std::uint32_t count) noexcept
{
    std::uint32_t n = 0;
    // Sixteen outputs at a time: four independent sums hide the adder's latency.
    for (; n + 16 <= count; n += 16)
    {
        const float* x = w + n;
        const __m128 h0 = _mm_set1_ps(h[0]);
        __m128 a0 = _mm_mul_ps(h0, _mm_loadu_ps(x));
        __m128 a1 = _mm_mul_ps(h0, _mm_loadu_ps(x + 4));
        __m128 a2 = _mm_mul_ps(h0, _mm_loadu_ps(x + 8));
        __m128 a3 = _mm_mul_ps(h0, _mm_loadu_ps(x + 12));
        for (std::uint32_t j = 1; j < taps; ++j)
        {
            const __m128 hj = _mm_set1_ps(h[j]);
            const float* xj = x + j;
            a0 = _mm_add_ps(a0, _mm_mul_ps(hj, _mm_loadu_ps(xj)));
            a1 = _mm_add_ps(a1, _mm_mul_ps(hj, _mm_loadu_ps(xj + 4)));
            a2 = _mm_add_ps(a2, _mm_mul_ps(hj, _mm_loadu_ps(xj + 8)));
            a3 = _mm_add_ps(a3, _mm_mul_ps(hj, _mm_loadu_ps(xj + 12)));
        }
        _mm_storeu_ps(dst + n, a0);
        _mm_storeu_ps(dst + n + 4, a1);
        _mm_storeu_ps(dst + n + 8, a2);
        _mm_storeu_ps(dst + n + 12, a3);
    }
    // At most fifteen outputs are left here; a count of 23 splits into 16 + 4 + 3.
    for (; n + 4 <= count; n += 4)
    {
        const float* x = w + n;
        __m128 a = _mm_mul_ps(_mm_set1_ps(h[0]), _mm_loadu_ps(x));
        for (std::uint32_t j = 1; j < taps; ++j)
            a = _mm_add_ps(a, _mm_mul_ps(_mm_set1_ps(h[j]), _mm_loadu_ps(x + j)));
        _mm_storeu_ps(dst + n, a);
    }
    for (; n < count; ++n)
    {
        float a = h[0] * w[n];
        for (std::uint32_t j = 1; j < taps; ++j)
            a += h[j] * w[n + j];
        dst[n] = a;
    }
}

FirChunk activeFirChunk() noexcept
{
    // The entries are positional and share one signature, so a swapped pair would still compile.
    const SimdKernelSet<FirChunk> set{&firChunkScalar, &firChunkBaseline, &firChunkAvx2};
    return set.active();
}

} // namespace zeq
