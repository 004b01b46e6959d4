/*
 * Picks the coefficient afresh for each sample: from state 0, input 1 with coefficient 0.9 moves
 * the state to 0.1.
 */
#include "engine/dsp/dynamics/EnvelopeFollower.h"

namespace zeq
{

void EnvelopeFollower::processInPlace(float* samples, std::uint32_t n) noexcept
{
    float s = state;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const float x = samples[i];
        const float c = x >= s ? attackCoefficient : releaseCoefficient;
        s = (1.0f - c) * x + c * s;
        samples[i] = s;
    }
    state = s;
}

} // namespace zeq
