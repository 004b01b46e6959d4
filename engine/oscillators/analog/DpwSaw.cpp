/*
 * Makes a rising saw by differencing the square of a trivial one; the constructor and setters hold
 * their inputs in range and rederive the two factors that tick uses unchecked.
 */
#include "engine/oscillators/analog/DpwSaw.h"

#include "engine/oscillators/analog/DpwMath.h"

namespace zeq
{

DpwSaw::DpwSaw(float f, float p, float rate) noexcept
    : sampleRate(dpw::heldSampleRate(rate)), frequency(dpw::heldFrequency(f)), phase(dpw::heldPhase(p))
{
    derive();
}

void DpwSaw::derive() noexcept
{
    increment = frequency / sampleRate;
    // At 441 Hz and 44100 samples a second the scale is 25: q moves by 0.08 s across two samples,
    // and 0.08 * 25 * 0.5 gives back s.
    scale = (0.25f / frequency) * sampleRate;
}

void DpwSaw::setSampleRate(float rate) noexcept
{
    sampleRate = dpw::heldSampleRate(rate);
    derive();
}

void DpwSaw::setFrequency(float f) noexcept
{
    frequency = dpw::heldFrequency(f);
    derive();
}

float DpwSaw::tick() noexcept
{
    phase = dpw::wrapPhase(phase + increment);
    const float s = 2.0f * phase - 1.0f;
    const float q = s * s;
    // Centred difference q[n] - q[n-2], halved.
    const float out = (q - beforePrevious) * scale * 0.5f;
    beforePrevious = previous;
    previous = q;
    return out;
}

void DpwSaw::process(float* out, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        out[i] = tick();
}

void DpwSaw::resetHistory() noexcept
{
    previous = 0.0f;
    beforePrevious = 0.0f;
}

} // namespace zeq
