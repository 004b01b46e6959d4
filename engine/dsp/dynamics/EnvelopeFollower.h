#pragma once

#include <cstdint>

namespace zeq
{

// One-pole level follower with separate coefficients for rising and falling input: a coefficient
// of 0 follows at once, values near 1 follow slowly. The owner sets the three fields, in this
// order.
struct EnvelopeFollower
{
    float releaseCoefficient = 0.0f;
    float attackCoefficient = 0.0f;
    float state = 0.0f;

    // In place: each sample becomes the state after following it.
    void processInPlace(float* samples, std::uint32_t n) noexcept;
};

} // namespace zeq
