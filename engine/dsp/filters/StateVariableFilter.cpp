/*
 * Runs a two-integrator filter whose loop yields low-, band- and high-pass values at once.
 * setCutoff turns a frequency into the integrator gain, and process picks one specialised loop by
 * type and drive mode. Both states live in the core between calls, so consecutive blocks join up.
 */
#include "engine/dsp/filters/StateVariableFilter.h"

#include "engine/dsp/filters/DesignLimits.h"

#include <cmath>

namespace zeq
{

// Slope 1 at zero, and exactly 1 at s = 3 (3 * 36 / 108); beyond that it climbs towards s / 9
// rather than clamping.
float saturateState(float s) noexcept
{
    const float s2 = s * s;
    return s * (s2 + 27.0f) / (9.0f * s2 + 27.0f);
}

void SvfCore::setCutoff(float frequency, float sampleRate) noexcept
{
    cutoff = frequency;
    // The negated test also catches a NaN rate.
    if (!(sampleRate > 0.0f))
    {
        g = 0.0f;
        return;
    }
    const double f = clampDesignFrequency(static_cast<double>(frequency) / sampleRate, 0.0);
    // 12000 Hz at 48000 Hz gives f = 0.25 and g = 1.
    g = static_cast<float>(std::tan(3.141592653589793 * f));
}

template <int Type, bool Drive> void SvfCore::run(SvfCore& core, float* buffer, std::uint32_t n) noexcept
{
    const float g = core.g;
    const float d = 2.0f * core.k + g;
    // Solves the delay-free feedback loop, so bp equals g * hp + b.
    const float h = 1.0f / (1.0f + d * g);
    const float g2 = 2.0f * g;
    float b = core.s1, l = core.s2;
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
            // The outputs are already computed, so saturation is first heard in the next sample.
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
    core.s1 = b;
    core.s2 = l;
}

void SvfCore::process(float* buffer, std::uint32_t n, int type, int driveMode) noexcept
{
    // The kernel is chosen once per block; each is a straight per-sample loop.
    using Kernel = void (*)(SvfCore&, float*, std::uint32_t) noexcept;
    static constexpr Kernel kernels[5][2] = {
        {&run<LowPass, false>, &run<LowPass, true>},
        {&run<BandPass, false>, &run<BandPass, true>},
        {&run<HighPass, false>, &run<HighPass, true>},
        {&run<LowMinusHigh, false>, &run<LowMinusHigh, true>},
        {&run<LowPlusHigh, false>, &run<LowPlusHigh, true>},
    };
    // The range is tested before the cast, so a negative type selects row 0.
    const std::size_t row = type >= BandPass && type <= LowPlusHigh ? static_cast<std::size_t>(type) : 0;
    kernels[row][driveMode == 1 ? 1 : 0](*this, buffer, n);
}

} // namespace zeq
