#pragma once

#include <cstdint>

namespace zeq
{

// Attack and two-speed release of a control: rising input is followed by two one-poles alike,
// falling input by a fast and a slow one, and the output blends them (0 only the fast one, 1
// only the slow one). The owner sets the seven fields, in this order.
struct DualReleaseSmoother
{
    float fastReleaseCoefficient = 0.0f;
    float slowReleaseCoefficient = 0.0f;
    float attackCoefficient = 0.0f;
    float fastState = 0.0f;
    float slowState = 0.0f;
    float output = 0.0f; // the last output
    float blend = 0.0f;

    // In place: each sample becomes the blended output.
    void process(float* samples, std::uint32_t n) noexcept;
};

} // namespace zeq
