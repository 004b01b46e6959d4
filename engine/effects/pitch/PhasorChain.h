#pragma once

#include "engine/dsp/filters/FirstOrder.h"

#include <array>
#include <cstdint>

namespace zeq
{

// One channel of the phasers' feedback all-pass chain: up to 24 first-order sections (two per
// notch) sharing one coefficient, and the chain's last output, fed back into its next input.
struct PhasorChain
{
    static constexpr std::int32_t mostNotches = 12;

    std::array<AllpassFilter1, 2 * mostNotches> sections{};
    float lastOutput = 0.0f;

    // The chain parameter t as the all-pass coefficient (1 - t) / (1 + t).
    static float coefficientFor(float t) noexcept { return (1.0f - t) / (1.0f + t); }

    // One frame through 2 x notches sections with coefficient c; the output becomes the last one.
    float step(float input, float feedback, float c, std::int32_t notches) noexcept
    {
        float x = input + feedback * lastOutput;
        for (std::int32_t i = 0; i < 2 * notches; ++i)
        {
            AllpassFilter1& s = sections[static_cast<std::size_t>(i)];
            s.coefficient = c;
            const float y = c * x + s.state;
            s.state = x - c * y;
            x = y;
        }
        lastOutput = x;
        return x;
    }

    void clearSections() noexcept
    {
        for (AllpassFilter1& s : sections)
            s.reset();
    }
};

} // namespace zeq
