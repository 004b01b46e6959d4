#pragma once

// Lane forms shared by the chorus-flanger kernel's per-level sources. Templates on the
// architecture, so the compilations for different instruction sets never share a symbol.

#include <xsimd/xsimd.hpp>

#include <cmath>
#include <type_traits>
#include <immintrin.h>

namespace zeq::ChorusFlangerDsp::lanes
{

template <class A> void fourthRoots(const float* x, float* root, int n)
{
    using Batch = xsimd::batch<float, A>;
    constexpr int width = static_cast<int>(Batch::size);
    int k = 0;
    for (; k + width <= n; k += width)
        xsimd::sqrt(xsimd::sqrt(xsimd::abs(Batch::load_unaligned(x + k)))).store_unaligned(root + k);
    for (; k < n; ++k)
    {
        const __m128 a = _mm_sqrt_ss(_mm_set_ss(std::fabs(x[k])));
        root[k] = _mm_cvtss_f32(_mm_sqrt_ss(a));
    }
}

// x > 0 becomes (sqrt(g^2 x + 0.25) - 0.5) / g^2 in place; other samples pass.
template <class A> void saturate(float* x, int n, float g)
{
    using Batch = xsimd::batch<float, A>;
    constexpr int width = static_cast<int>(Batch::size);
    const float g2 = g * g;
    const Batch g2s(g2), quarter(0.25f), half(0.5f), zero(0.0f);
    int k = 0;
    for (; k + width <= n; k += width)
    {
        const Batch v = Batch::load_unaligned(x + k);
        const Batch shaped = (xsimd::sqrt(g2s * v + quarter) - half) / g2s;
        xsimd::select(v > zero, shaped, v).store_unaligned(x + k);
    }
    for (; k < n; ++k)
        if (x[k] > 0.0f)
            x[k] = (_mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(g2 * x[k] + 0.25f))) - 0.5f) / g2;
}

// min(4, max(1, y)) as the instructions define them (1 > y ? 1 : y, then 4 < . ? 4 : .), so a
// not-a-number passes.
template <class A> xsimd::batch<float, A> heldGain(xsimd::batch<float, A> y)
{
    if constexpr (std::is_same_v<A, xsimd::avx2>)
        return _mm256_min_ps(_mm256_set1_ps(4.0f), _mm256_max_ps(_mm256_set1_ps(1.0f), y));
    else
        return _mm_min_ps(_mm_set1_ps(4.0f), _mm_max_ps(_mm_set1_ps(1.0f), y));
}

// x times the enhancer gain of its envelopes, in place. A zero amount's gain is 1: the caller
// skips the pass.
template <class A> void enhance(const float* fast, const float* slow, float amount, float* x, int n)
{
    using Batch = xsimd::batch<float, A>;
    constexpr int width = static_cast<int>(Batch::size);
    const Batch floor(1e-6f), offset(1.2f), scale(amount), one(1.0f);
    int k = 0;
    for (; k + width <= n; k += width)
    {
        const Batch y =
            (Batch::load_unaligned(fast + k) / (Batch::load_unaligned(slow + k) + floor) - offset) * scale + one;
        (Batch::load_unaligned(x + k) * heldGain<A>(y)).store_unaligned(x + k);
    }
    for (; k < n; ++k)
    {
        const float y = (fast[k] / (slow[k] + 1e-6f) - 1.2f) * amount + 1.0f;
        x[k] *= _mm_cvtss_f32(_mm_min_ss(_mm_set_ss(4.0f), _mm_max_ss(_mm_set_ss(1.0f), _mm_set_ss(y))));
    }
}

} // namespace zeq::ChorusFlangerDsp::lanes
