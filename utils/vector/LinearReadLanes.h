#pragma once

// The still run of the linear read at any vector width, for the kernel sources of each SIMD
// level. A template on the architecture, so the builds for different instruction sets never
// share a symbol.

#include <xsimd/xsimd.hpp>

#include <cstdint>

namespace zeq::linearread
{

// out[i] = y[i] + (y[i + 1] - y[i]) t: the scalar form's operations for a run that steps by one
// frame, its neighbours read in contiguous vectors.
template <class A> inline void stillRun(const float* y, float t, std::uint32_t n, float* out) noexcept
{
    using Batch = xsimd::batch<float, A>;
    constexpr std::uint32_t width = Batch::size;
    const Batch fraction(t);
    std::uint32_t i = 0;
    for (; i + width <= n; i += width)
    {
        const Batch y0 = Batch::load_unaligned(y + i);
        (y0 + (Batch::load_unaligned(y + i + 1) - y0) * fraction).store_unaligned(out + i);
    }
    for (; i < n; ++i)
        out[i] = y[i] + (y[i + 1] - y[i]) * t;
}

} // namespace zeq::linearread
