#pragma once

#include <cmath>

namespace zeq::dpw
{

// The remainder after removing the integer part (truncation toward zero): [0, 1) for the
// positive phases and increments the generators run with.
inline float wrapPhase(float x) noexcept
{
    return x - std::trunc(x);
}

// A frequency at or below 0 (or not a number) would make the differentiator's scale infinite or
// negative; it is held at a rate far below any audible or modulating one. The upper bound keeps
// the increments finite.
inline float heldFrequency(float frequency) noexcept
{
    constexpr float lowest = 1.0e-3f;
    constexpr float highest = 1.0e9f;
    if (!(frequency >= lowest))
        return lowest;
    return frequency > highest ? highest : frequency;
}

// A sample rate below 1 Hz (or not a number) would make the increments infinite; with the
// frequency bounds above, these keep both increment and scale finite and positive.
inline float heldSampleRate(float sampleRate) noexcept
{
    constexpr float lowest = 1.0f;
    constexpr float highest = 1.0e7f;
    if (!(sampleRate >= lowest))
        return lowest;
    return sampleRate > highest ? highest : sampleRate;
}

// A starting phase that is not finite would never wrap back into a cycle.
inline float heldPhase(float phase) noexcept
{
    return std::isfinite(phase) ? phase : 0.0f;
}

} // namespace zeq::dpw
