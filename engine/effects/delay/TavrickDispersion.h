#pragma once

#include "engine/dsp/filters/FirstOrder.h"

#include <array>
#include <cstdint>

namespace zeq
{

// 32 equal second-order all-pass sections in series: unit gain at every frequency, the most delay
// near the centre, so an echo is smeared into a dispersive pulse whose length the spread sets.
struct TavrickDispersion
{
    static constexpr std::uint32_t sectionCount = 32;

    // (a, b) of every section for a centre (fraction of the sample rate) and a spread in ms:
    // pole radius exp(-2 / (spread fs / 32000 + 3)).
    static std::pair<double, double> coefficients(double centre, double spreadMs, double sampleRate) noexcept;

    void setCoefficients(double a, double b) noexcept;
    void process(float* buffer, std::uint32_t n) noexcept;
    // Zeroes the output history of every section.
    void reset() noexcept;

    std::array<AllpassFilter2, sectionCount> sections{};
    std::uint32_t count = sectionCount;
};

} // namespace zeq
