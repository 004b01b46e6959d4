#pragma once

#include <cstdint>

namespace zeq
{

// Reads count samples from source while the read position moves linearly from start towards end
// (fractional delay with a ramp). The source must hold the samples the interpolation touches:
// one after floor(p) for the linear read; one before and two after for the Lagrange read.
void readRampLinear(float* destination, const float* source, float start, float end,
                    std::uint32_t count) noexcept;

// Four-point, third-order Lagrange interpolation; four outputs per step with vector arithmetic.
void readRampLagrange(float* destination, const float* source, float start, float end,
                      std::uint32_t count) noexcept;

// The same read one sample at a time; gives the same values as the vector path.
void readRampLagrangeScalar(float* destination, const float* source, float start, float end,
                            std::uint32_t count) noexcept;

} // namespace zeq
