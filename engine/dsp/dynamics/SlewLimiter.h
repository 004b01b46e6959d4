#pragma once

#include <cstdint>

namespace zeq
{

// Limits how fast a control moves: at most `rise` up and `fall` down per sample (fall is a
// positive number). The owner sets the three fields.
struct SlewLimiter
{
    float rise = 0.0f;  // largest upward step per sample
    float fall = 0.0f;  // largest downward step per sample
    float state = 0.0f; // the last output

    // In place: each sample becomes the state after the limited step toward it.
    void process(float* samples, std::uint32_t n) noexcept;
};

} // namespace zeq
