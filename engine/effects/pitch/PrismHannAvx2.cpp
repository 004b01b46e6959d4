// The grain window for AVX2: four double lanes.

#include "engine/effects/pitch/PrismHannLanes.h"

namespace zeq
{

void prismHannRunAvx2(float u, float inc, std::uint32_t n, float* out) noexcept
{
    prismhann::run<simd::Avx2Arch>(u, inc, n, out);
}

} // namespace zeq
