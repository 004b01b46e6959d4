/*
 * Interpolates a run of fractional positions with AVX2, four outputs at a time. Still runs take
 * the contiguous template; the rest go through the stepped form, which shares the scalar loop for
 * its tail.
 */
#include "utils/vector/LinearReadKernels.h"
#include "utils/vector/LinearReadLanes.h"

#include <cmath>
#include <cstring>
#include <immintrin.h>

namespace zeq
{

void linearReadRunAvx2(const float* base, double e, double f, std::uint32_t n, float* out) noexcept
{
    const double step = (f - e) / n;
    if (linearReadStepsWhole(e, step, n))
    {
        const double fk = std::floor(e);
        linearread::stillRun<xsimd::avx2>(base + static_cast<std::int64_t>(fk), static_cast<float>(e - fk), n, out);
        return;
    }
    linearReadRunAvx2Stepped(base, e, f, n, out);
}

void linearReadRunAvx2Stepped(const float* base, double e, double f, std::uint32_t n, float* out) noexcept
{
    const double step = (f - e) / n;
    std::uint32_t i = 0;
    double x = e;
    for (; i + 4 <= n; i += 4)
    {
        // The positions in the scalar form's order of sums.
        const double x0 = x;
        const double x1 = x0 + step;
        const double x2 = x1 + step;
        const double x3 = x2 + step;
        // Carries the running sum into the next group: from 10.5 by 0.5 the lanes are 10.5, 11,
        // 11.5 and 12, and x becomes 12.5. Computing e + i * step instead could round differently
        // from the scalar form.
        x = x3 + step;
        const __m256d p = _mm256_setr_pd(x0, x1, x2, x3);
        const __m256d whole = _mm256_floor_pd(p);
        // Subtracted in double and only then narrowed, as in the scalar form.
        const __m128 t = _mm256_cvtpd_ps(_mm256_sub_pd(p, whole));
        // Each lane's two neighbours in one 64-bit load (a gather is slower on some processors).
        const __m128i k = _mm256_cvttpd_epi32(whole);
        // memcpy permits the 8-byte read at a float's alignment. The double is only a carrier for
        // two floats; no arithmetic is done on it.
        const auto pair = [base](int at)
        {
            double both;
            std::memcpy(&both, base + at, sizeof both);
            return both;
        };
        const __m128 low = _mm_castpd_ps(_mm_setr_pd(pair(_mm_cvtsi128_si32(k)), pair(_mm_extract_epi32(k, 1))));
        const __m128 high = _mm_castpd_ps(_mm_setr_pd(pair(_mm_extract_epi32(k, 2)), pair(_mm_extract_epi32(k, 3))));
        // low holds y0, y1 of lanes 0 and 1, high those of lanes 2 and 3. Even elements are the
        // left neighbours, odd ones the right.
        const __m128 y0 = _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 y1 = _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
        _mm_storeu_ps(out + i, _mm_add_ps(y0, _mm_mul_ps(_mm_sub_ps(y1, y0), t)));
    }
    // x is already the position of output i, so the tail continues the same sum.
    linearReadSteps(base, x, step, n - i, out + i);
}

} // namespace zeq
