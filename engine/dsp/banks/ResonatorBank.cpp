#include "engine/dsp/banks/ResonatorBank.h"

#include <algorithm>

namespace zeq
{

namespace
{

// The generic kernel also serves processors with SSE only.
const SimdKernelSet<ResonatorKernel> kKernels{&bankkernels::resonatorGeneric, nullptr, &bankkernels::resonatorAvx};

inline float section(const ResonatorLanes& l, std::uint32_t k, float x)
{
    const float y = l.b0[k] * x + l.state1[k];
    l.state1[k] = l.b1[k] * x - l.a1[k] * y + l.state2[k];
    l.state2[k] = l.b2[k] * x - l.a2[k] * y;
    return y;
}

} // namespace

void bankkernels::resonatorGeneric(const ResonatorLanes& l, float* buffer, std::uint32_t frames)
{
    const std::uint32_t n = l.count;
    const std::uint32_t n4 = n - n % 4;
    for (std::uint32_t f = 0; f < frames; ++f)
    {
        const float x = buffer[f];
        float a = 0.0f;
        float b = 0.0f;
        std::uint32_t k = 0;
        for (; k < n4; k += 4)
        {
            a += section(l, k, x) + section(l, k + 1, x);
            b += section(l, k + 2, x) + section(l, k + 3, x);
        }
        for (; k < n; ++k)
            a += section(l, k, x);
        buffer[f] = a + b;
    }
}

ResonatorBank::ResonatorBank() : kernel(kKernels.active()), kernelLevel(activeSimdLevel())
{
    for (float* a : {state1, state2, b0, b1, b2, a1, a2})
        std::fill(a, a + kMaxResonators, 0.0f);
}

void ResonatorBank::reset()
{
    std::fill(std::begin(state1), std::end(state1), 0.0f);
    std::fill(std::begin(state2), std::end(state2), 0.0f);
}

void ResonatorBank::setResonator(std::uint32_t k, const BiquadCoeffs& c)
{
    if (k >= kMaxResonators)
        return;
    b0[k] = static_cast<float>(c.b0);
    b1[k] = static_cast<float>(c.b1);
    b2[k] = static_cast<float>(c.b2);
    a1[k] = static_cast<float>(c.a1);
    a2[k] = static_cast<float>(c.a2);
}

void ResonatorBank::setCount(std::uint32_t n)
{
    count = std::min(n, kMaxResonators);
}

void ResonatorBank::process(float* buffer, std::uint32_t frames)
{
    kernel({state1, state2, b0, b1, b2, a1, a2, count}, buffer, frames);
}

} // namespace zeq
