/*
 * Filters a buffer in place with a two-state filter whose output form is chosen by type,
 * optionally saturating the states. setCutoff turns a frequency into the coefficient g, and run
 * combines it with k once per block, so a change to either is heard from the next process call.
 * The states s1 and s2 carry over between blocks.
 */
#include "engine/dsp/StateVariableFilter.h"

#include "engine/dsp/DesignLimits.h"

#include <cmath>

namespace zeq
{

float saturateState(float s) noexcept
{
    // Slope 1 at zero and exactly 1 at s = 3 (3 * 36 / 108). Far beyond that it grows like s / 9,
    // so it is no hard limit.
    const float s2 = s * s;
    return s * (s2 + 27.0f) / (9.0f * s2 + 27.0f);
}

void SvfCore::setCutoff(float frequency, float sampleRate) noexcept
{
    cutoff = frequency;
    // Written as a negation so that a NaN rate takes this branch too.
    if (!(sampleRate > 0.0f))
    {
        g = 0.0f;
        return;
    }
    const double f = clampDesignFrequency(static_cast<double>(frequency) / sampleRate, 0.0);
    g = static_cast<float>(std::tan(3.141592653589793 * f));
}

template <int Type, bool Drive> void SvfCore::run(float* buffer, std::uint32_t n) noexcept
{
    const float d = 2.0f * k + g;
    // Solves the loop within the sample, without a delay: hp = x - 2k * bp - lp, where bp = g * hp
    // + b and lp = g * bp + l. With k = 0.5 and g = 1, d is 2 and h is 1 / 3.
    const float h = 1.0f / (1.0f + d * g);
    const float g2 = 2.0f * g;
    float b = s1, l = s2;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const float x = buffer[i];
        const float hp = (x - d * b - l) * h;
        const float bp = (g * x + b - g * l) * h;
        const float lp = g * bp + l;
        b = b + g2 * hp;
        l = l + g2 * bp;
        if constexpr (Drive)
        {
            // hp, bp and lp are already computed, so the saturation reaches the output from the
            // next sample on.
            b = saturateState(b);
            l = saturateState(l);
        }
        if constexpr (Type == BandPass)
            buffer[i] = bp;
        else if constexpr (Type == HighPass)
            buffer[i] = hp;
        else if constexpr (Type == LowMinusHigh)
            buffer[i] = lp - hp;
        else if constexpr (Type == LowPlusHigh)
            buffer[i] = lp + hp;
        else
            buffer[i] = lp;
    }
    s1 = b;
    s2 = l;
}

void SvfCore::process(float* buffer, std::uint32_t n, int type, int driveMode) noexcept
{
    // The switch is taken once per block; each kernel is a straight per-sample loop.
    const bool drive = driveMode == 1;
    switch (type)
    {
    case BandPass:
        drive ? run<BandPass, true>(buffer, n) : run<BandPass, false>(buffer, n);
        break;
    case HighPass:
        drive ? run<HighPass, true>(buffer, n) : run<HighPass, false>(buffer, n);
        break;
    case LowMinusHigh:
        drive ? run<LowMinusHigh, true>(buffer, n) : run<LowMinusHigh, false>(buffer, n);
        break;
    case LowPlusHigh:
        drive ? run<LowPlusHigh, true>(buffer, n) : run<LowPlusHigh, false>(buffer, n);
        break;
    // Any type without its own case runs as a low-pass.
    default:
        drive ? run<LowPass, true>(buffer, n) : run<LowPass, false>(buffer, n);
        break;
    }
}

} // namespace zeq
