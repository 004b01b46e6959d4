/*
 * Reads a float buffer at evenly stepped fractional positions, blending the two neighbours of
 * each. The baseline form first asks whether the run is a still one, with a step of one whole
 * frame; if so it reads contiguous vectors, otherwise it falls back to the scalar loop.
 */
#include "utils/vector/LinearReadKernels.h"

#include "utils/simd/SimdLevel.h"
#include "utils/vector/LinearReadLanes.h"

#include <cmath>

namespace zeq
{

void linearReadRunScalar(const float* base, double e, double f, std::uint32_t n, float* out) noexcept
{
    // With n = 0 the quotient is infinite or NaN, but the loop then never uses it.
    linearReadSteps(base, e, (f - e) / n, n, out);
}

void linearReadSteps(const float* base, double x, double step, std::uint32_t n, float* out) noexcept
{
    for (std::uint32_t i = 0; i < n; ++i)
    {
        // floor rather than a plain cast keeps t within 0 to 1 below zero: x = -0.25 gives k = -1
        // and t = 0.75.
        const double fk = std::floor(x);
        const std::int64_t k = static_cast<std::int64_t>(fk);
        const float t = static_cast<float>(x - fk);
        const float y0 = base[k];
        out[i] = y0 + (base[k + 1] - y0) * t;
        x += step;
    }
}

bool linearReadStepsWhole(double e, double step, std::uint32_t n) noexcept
{
    // Multiples of 2^-40 below 2^12 all have exact sums with whole numbers below 2^12 (52 bits),
    // so the scalar form's running sum lands on e + i every step.
    const double scaled = e * 0x1p40;
    // e = 100.25 with n = 64 passes; e = 4090.5 with n = 8 reaches 4098.5 and fails.
    return step == 1.0 && e >= 0.0 && e + static_cast<double>(n) < 4096.0 && scaled == std::floor(scaled);
}

void linearReadRunBaseline(const float* base, double e, double f, std::uint32_t n, float* out) noexcept
{
    const double step = (f - e) / n;
    if (!linearReadStepsWhole(e, step, n))
    {
        linearReadSteps(base, e, step, n, out);
        return;
    }
    const double fk = std::floor(e);
    linearread::stillRun<xsimd::sse2>(base + static_cast<std::int64_t>(fk), static_cast<float>(e - fk), n, out);
}

LinearReadRun activeLinearReadRun() noexcept
{
    const SimdKernelSet<LinearReadRun> set{&linearReadRunScalar, &linearReadRunBaseline, &linearReadRunAvx2};
    return set.active();
}

} // namespace zeq
