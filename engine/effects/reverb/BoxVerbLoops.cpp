// The room's loops at the baseline: four lanes of SSE2.

#include "engine/effects/reverb/BoxVerbLoopLanes.h"

namespace zeq::boxverb
{

namespace
{

using Sse = xsimd::sse2;

// The tap as the separate passes ran it: scale, add to the output, add to the input's own sum.
void tapInPasses(float* y, float* own, float* b, RampSpan g, float early, std::uint32_t n)
{
    scale<Sse>(b, g, n);
    addScaled<Sse>(y, b, RampSpan{early, early}, n);
    if (own != nullptr)
        for (std::uint32_t i = 0; i < n; ++i)
            own[i] += b[i];
}

void readEarlier(const float* base, double e, double f, std::uint32_t n, float* out) noexcept
{
    const SimdKernelSet<LinearReadRun> set{&linearReadRunScalar, &linearReadRunScalar, &linearReadRunAvx2Stepped};
    set.active()(base, e, f, n, out);
}

} // namespace

const Loops loopsScalar = loopsOf<Sse>(&linearReadRunScalar);
const Loops loopsBaseline = loopsOf<Sse>(&linearReadRunBaseline);
const Loops loopsEarlier{&readEarlier, &scale<Sse>, &addScaled<Sse>, &tapInPasses, &rotate<Sse>};

std::atomic<const Loops*> loopsInPlace{nullptr};

const Loops& loopsFor(SimdLevel level) noexcept
{
    if (const Loops* inPlace = loopsInPlace.load(std::memory_order_relaxed))
        return *inPlace;
    const SimdKernelSet<const Loops*> set{&loopsScalar, &loopsBaseline, &loopsAvx2};
    return *set.forLevel(level);
}

} // namespace zeq::boxverb
