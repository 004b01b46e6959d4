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

template <class A> void run(float u, float inc, std::uint32_t n, float* out) noexcept
{
    using V = simd::Doubles<A>;
    constexpr std::uint32_t lanes = static_cast<std::uint32_t>(simd::laneCount<A>);
    alignas(32) float phases[lanes];
    alignas(32) double x[lanes], w[lanes], low[lanes], high[lanes];
    std::uint32_t i = 0;
    for (; i + lanes <= n; i += lanes)
    {
        for (std::uint32_t j = 0; j < lanes; ++j)
        {
            phases[j] = u + static_cast<float>(i + j) * inc;
            x[j] = twoPi * static_cast<double>(phases[j]);
        }
        const V window = (V(1.0) - simd::cosineLanes<A>(V::load_aligned(x))) * V(0.5);
        simd::roundToFloat<A>(window).store_aligned(w);
        simd::roundToFloat<A>(window - V(margin)).store_aligned(low);
        simd::roundToFloat<A>(window + V(margin)).store_aligned(high);
        for (std::uint32_t j = 0; j < lanes; ++j)
        {
            // The polynomial holds for these phases only; outside them, or near a rounding edge,
            // the library decides.
            const bool sure = low[j] == high[j] && x[j] >= 0.0 && x[j] <= 8.0;
            out[i + j] = sure ? static_cast<float>(w[j]) : exact(phases[j]);
        }
    }
    for (; i < n; ++i)
        out[i] = exact(u + static_cast<float>(i) * inc);
}

} // namespace zeq::prismhann
