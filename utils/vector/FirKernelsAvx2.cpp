/*
 * Computes the same FIR chunk with 256-bit vectors, thirty-two outputs at a time and then eight.
 * What is left goes to the SSE form, which sums in the same tap order. Multiply and add stay
 * separate instructions, since a fused one would round once instead of twice and change the bits.
 */
#include "utils/vector/FirKernels.h"

#include <immintrin.h>

namespace zeq
{

void firChunkAvx2(const float* h, std::uint32_t taps, const float* w, float* dst, std::uint32_t count) noexcept
{
    std::uint32_t n = 0;
    // Thirty-two outputs at a time: four independent sums hide the adder's latency.
    for (; n + 32 <= count; n += 32)
    {
        const float* x = w + n;
        const __m256 h0 = _mm256_set1_ps(h[0]);
        __m256 a0 = _mm256_mul_ps(h0, _mm256_loadu_ps(x));
        __m256 a1 = _mm256_mul_ps(h0, _mm256_loadu_ps(x + 8));
        __m256 a2 = _mm256_mul_ps(h0, _mm256_loadu_ps(x + 16));
        __m256 a3 = _mm256_mul_ps(h0, _mm256_loadu_ps(x + 24));
        for (std::uint32_t j = 1; j < taps; ++j)
        {
            const __m256 hj = _mm256_broadcast_ss(h + j);
            const float* xj = x + j;
            a0 = _mm256_add_ps(a0, _mm256_mul_ps(hj, _mm256_loadu_ps(xj)));
            a1 = _mm256_add_ps(a1, _mm256_mul_ps(hj, _mm256_loadu_ps(xj + 8)));
            a2 = _mm256_add_ps(a2, _mm256_mul_ps(hj, _mm256_loadu_ps(xj + 16)));
            a3 = _mm256_add_ps(a3, _mm256_mul_ps(hj, _mm256_loadu_ps(xj + 24)));
        }
        _mm256_storeu_ps(dst + n, a0);
        _mm256_storeu_ps(dst + n + 8, a1);
        _mm256_storeu_ps(dst + n + 16, a2);
        _mm256_storeu_ps(dst + n + 24, a3);
    }
    // At most thirty-one outputs are left; a count of 45 runs 32 + 8 here and leaves 5.
    for (; n + 8 <= count; n += 8)
    {
        const float* x = w + n;
        __m256 a = _mm256_mul_ps(_mm256_set1_ps(h[0]), _mm256_loadu_ps(x));
        for (std::uint32_t j = 1; j < taps; ++j)
            a = _mm256_add_ps(a, _mm256_mul_ps(_mm256_broadcast_ss(h + j), _mm256_loadu_ps(x + j)));
        _mm256_storeu_ps(dst + n, a);
    }
    // Output n starts reading at w[n], so w and dst advance together while h stays put. The five
    // left from 45 become one group of four and a single in the baseline form.
    if (n < count)
        firChunkBaseline(h, taps, w + n, dst + n, count - n);
}

} // namespace zeq
