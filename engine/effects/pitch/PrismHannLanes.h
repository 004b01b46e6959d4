#pragma once

// The vector form of the grain window, compiled once per level (see PrismHann.h).

#include "engine/effects/pitch/PrismHann.h"
#include "utils/simd/SimdBatch.h"

#include <cmath>

namespace zeq::prismhann
{

inline constexpr double twoPi = 6.283185307179586;
// Far above the distance between the two cosines' windows (a few 1e-16).
inline constexpr double margin = 1.0e-14;

inline float exact(float u) noexcept
{
    return static_cast<float>((1.0 - std::cos(twoPi * static_cast<double>(u))) * 0.5);
}

// Four windows from four phases; false where some lane is left to the library.
template <class A> inline bool four(__m128 phases, __m128& out) noexcept
{
    using V = simd::Doubles<A>;
    const V turn(twoPi), one(1.0), half(0.5), edge(margin), top(8.0), zero(0.0);
    __m128 window, low, high;
    bool inRange;
    if constexpr (simd::laneCount<A> == 4)
    {
        const V x = V(_mm256_cvtps_pd(phases)) * turn;
        const V w = (one - simd::cosineLanes<A>(x)) * half;
        window = _mm256_cvtpd_ps(w);
        low = _mm256_cvtpd_ps(w - edge);
        high = _mm256_cvtpd_ps(w + edge);
        inRange = xsimd::all((x >= zero) & (x <= top));
    }
    else
    {
        const V x0 = V(_mm_cvtps_pd(phases)) * turn;
        const V x1 = V(_mm_cvtps_pd(_mm_movehl_ps(phases, phases))) * turn;
        const V w0 = (one - simd::cosineLanes<A>(x0)) * half;
        const V w1 = (one - simd::cosineLanes<A>(x1)) * half;
        window = _mm_movelh_ps(_mm_cvtpd_ps(w0), _mm_cvtpd_ps(w1));
        low = _mm_movelh_ps(_mm_cvtpd_ps(w0 - edge), _mm_cvtpd_ps(w1 - edge));
        high = _mm_movelh_ps(_mm_cvtpd_ps(w0 + edge), _mm_cvtpd_ps(w1 + edge));
        inRange = xsimd::all((x0 >= zero) & (x0 <= top) & (x1 >= zero) & (x1 <= top));
    }
    out = window;
    return inRange && _mm_movemask_ps(_mm_cmpeq_ps(low, high)) == 0xf;
}

template <class A> void run(float u, float inc, std::uint32_t n, float* out) noexcept
{
    const __m128 start = _mm_set1_ps(u);
    const __m128 step = _mm_set1_ps(inc);
    std::uint32_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const auto k = static_cast<int>(i);
        // u + i x inc in single precision, as the plain loop sums it.
        const __m128 phases =
            _mm_add_ps(start, _mm_mul_ps(_mm_cvtepi32_ps(_mm_setr_epi32(k, k + 1, k + 2, k + 3)), step));
        __m128 window;
        if (four<A>(phases, window))
        {
            _mm_storeu_ps(out + i, window);
            continue;
        }
        // Near a rounding edge (or outside the polynomial's phases) the library decides.
        for (std::uint32_t j = 0; j < 4; ++j)
            out[i + j] = exact(u + static_cast<float>(i + j) * inc);
    }
    for (; i < n; ++i)
        out[i] = exact(u + static_cast<float>(i) * inc);
}

} // namespace zeq::prismhann
