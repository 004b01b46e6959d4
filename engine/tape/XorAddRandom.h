#pragma once

#include <cstdint>

namespace zeq
{

// The tape model's cheap random source: two 32-bit words stepped by A ^= B, B += A.
// Returns the previous B as a signed integer.
inline std::int32_t xorAddDraw(std::int32_t& a, std::int32_t& b) noexcept
{
    const std::int32_t out = b;
    const std::uint32_t na = static_cast<std::uint32_t>(a) ^ static_cast<std::uint32_t>(b);
    const std::uint32_t nb = na + static_cast<std::uint32_t>(b);
    a = static_cast<std::int32_t>(na);
    b = static_cast<std::int32_t>(nb);
    return out;
}

// A draw scaled to -0.5 .. just below 0.5, rounded to single precision.
inline float xorAddDrawUnit(std::int32_t& a, std::int32_t& b) noexcept
{
    return static_cast<float>(static_cast<double>(xorAddDraw(a, b)) * 2.3283064365386963e-10);
}

} // namespace zeq
