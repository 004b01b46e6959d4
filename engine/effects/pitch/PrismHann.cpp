/*
 * Holds the plain and baseline forms of the grain window and picks one for the active SIMD level,
 * with the AVX2 form as the third choice.
 */
#include "engine/effects/pitch/PrismHann.h"

#include "engine/effects/pitch/PrismHannLanes.h"
#include "utils/simd/SimdLevel.h"

namespace zeq
{

void prismHannRunScalar(float u, float inc, std::uint32_t n, float* out) noexcept
{
    // Each phase is worked out from i afresh, so rounding errors do not pile up as in a running
    // sum.
    for (std::uint32_t i = 0; i < n; ++i)
        out[i] = prismhann::exact(u + static_cast<float>(i) * inc);
}

void prismHannRunBaseline(float u, float inc, std::uint32_t n, float* out) noexcept
{
    prismhann::run<simd::BaselineArch>(u, inc, n, out);
}

PrismHannRun activePrismHannRun() noexcept
{
    const SimdKernelSet<PrismHannRun> set{&prismHannRunScalar, &prismHannRunBaseline, &prismHannRunAvx2};
    return set.active();
}

} // namespace zeq
