#include "utils/vector/LinearReadKernels.h"

#include "utils/simd/SimdLevel.h"

#include <cmath>

namespace zeq
{

void linearReadRunScalar(const float* base, double e, double f, std::uint32_t n, float* out) noexcept
{
    linearReadSteps(base, e, (f - e) / n, n, out);
}

void linearReadSteps(const float* base, double x, double step, std::uint32_t n, float* out) noexcept
{
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const double fk = std::floor(x);
        const std::int64_t k = static_cast<std::int64_t>(fk);
        const float t = static_cast<float>(x - fk);
        const float y0 = base[k];
        out[i] = y0 + (base[k + 1] - y0) * t;
        x += step;
    }
}

LinearReadRun activeLinearReadRun() noexcept
{
    const SimdKernelSet<LinearReadRun> set{&linearReadRunScalar, &linearReadRunScalar, &linearReadRunAvx2};
    return set.active();
}

} // namespace zeq
