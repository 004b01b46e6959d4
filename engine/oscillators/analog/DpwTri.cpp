/*
 * Makes a triangle from parabolic arches: tick advances the phase, flips the sign on a wrap and
 * differences the arch against its value two ticks back, using factors that the constructor and
 * setters derive from held inputs.
 */
#include "engine/oscillators/analog/DpwTri.h"

#include "engine/oscillators/analog/DpwMath.h"

namespace zeq
{

DpwTri::DpwTri(float f, float p, float rate) noexcept
    : sampleRate(dpw::heldSampleRate(rate)), frequency(dpw::heldFrequency(f)), phase(dpw::heldPhase(p))
{
    derive();
}

void DpwTri::derive() noexcept
{
    increment = 2.0f * frequency / sampleRate;
    scale = (0.125f / frequency) * sampleRate;
}

void DpwTri::setSampleRate(float rate) noexcept
{
    sampleRate = dpw::heldSampleRate(rate);
    derive();
}

void DpwTri::setFrequency(float f) noexcept
{
    frequency = dpw::heldFrequency(f);
    derive();
}

float DpwTri::tick() noexcept
{
    const float x = phase + increment;
    // Every wrap, a landing on exactly 1 included, starts the next arch with the other sign.
    if (x >= 1.0f)
        sign = -sign;
    phase = dpw::wrapPhase(x);
    const float s = 2.0f * phase - 1.0f;
    // The slope of an arch falls from +1 to -1; the next arch, negated, starts at -1, so the
    // output turns there without a jump.
    const float v = (1.0f - s * s) * sign;
    const float out = (v - beforePrevious) * scale * 0.5f;
    beforePrevious = previous;
    previous = v;
    return out;
}

void DpwTri::process(float* out, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        out[i] = tick();
}

void DpwTri::resetHistory() noexcept
{
    previous = 0.0f;
    beforePrevious = 0.0f;
}

} // namespace zeq
