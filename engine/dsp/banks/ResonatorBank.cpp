#include "engine/dsp/banks/ResonatorBank.h"

#include <algorithm>
#include <cmath>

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

// The transposed direct form's state (s1, s2) of poles R e^(+-jw), p = R cos w, q = R sin w,
// is the ring u = s1 with quadrature v = (-p s1 - s2) / q; the same ring under other poles is
// s1 = u, s2 = -p' u - q' v.
void ResonatorBank::retuneResonator(std::uint32_t k, const BiquadCoeffs& c)
{
    if (k >= kMaxResonators)
        return;
    const auto pole = [](double a1, double a2, double& p, double& q)
    {
        p = -0.5 * a1;
        const double q2 = a2 - p * p;
        q = q2 > 0.0 ? std::sqrt(q2) : 0.0;
        return q > 0.0 && std::isfinite(q);
    };
    double p = 0.0, q = 0.0, pn = 0.0, qn = 0.0;
    const double s1 = state1[k], s2 = state2[k];
    const bool ringing = pole(a1[k], a2[k], p, q);
    setResonator(k, c);
    if (!ringing || !pole(a1[k], a2[k], pn, qn))
    {
        state1[k] = state2[k] = 0.0f;
        return;
    }
    const double v = (-p * s1 - s2) / q;
    state2[k] = static_cast<float>(-pn * s1 - qn * v);
}

void ResonatorBank::setCount(std::uint32_t n)
{
    const std::uint32_t next = std::min(n, kMaxResonators);
    for (std::uint32_t k = count; k < next; ++k)
        state1[k] = state2[k] = 0.0f;
    count = next;
}

void ResonatorBank::process(float* buffer, std::uint32_t frames)
{
    kernel({state1, state2, b0, b1, b2, a1, a2, count}, buffer, frames);
}

} // namespace zeq
