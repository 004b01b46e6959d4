#pragma once

#include <array>
#include <cstdint>

namespace zeq
{

// Fixed-structure recursive filters in double precision over float buffers, in place.
//
// The second-order stages of TwoBiquadSection and HalfBandLowPass have their leading numerator
// coefficient factored out into one output gain applied after the buffer; every stage output is
// rounded to single precision before it feeds the next stage and its own state. Records are six
// doubles per section: b0, b1, b2, a0, a1, a2. A record with a0 = 0 or a value that is not finite
// is refused (false; the filter keeps what it had). A section with b0 = 0 has no factored form:
// it makes the filter silent.

// Two second-order sections in series: loaded twice with one Butterworth low- or high-pass
// section, a fourth-order Linkwitz-Riley-type crossover filter. Silent until loaded.
class TwoBiquadSection
{
public:
    TwoBiquadSection() = default;

    void reset() noexcept { state = {}; }
    bool setCoefficients(const double* record) noexcept;
    void process(float* buffer, std::uint32_t n) noexcept;

    double getGain() const noexcept { return gain; }

private:
    std::array<double, 4> state{};        // s0, s1 of section 1, then of section 2
    std::array<double, 8> coefficients{}; // per section b1/b0, a1/a0, b2/b0, a2/a0
    double gain = 0.0;
};

// One fourth-order section in transposed direct form II, kept in double precision throughout.
// Records: b0..b4, a0..a4. Silent until loaded.
class Order4Section
{
public:
    Order4Section() = default;

    void reset() noexcept { state = {}; }
    bool setCoefficients(const double* record) noexcept;
    void process(float* buffer, std::uint32_t n) noexcept;

private:
    std::array<double, 4> state{};
    std::array<double, 5> numerator{};   // b0..b4 / a0
    std::array<double, 4> denominator{}; // a1..a4 / a0
};

// Ten second-order sections in series. Silent until loaded; halfBandEllipticRecord is the
// low-pass at a quarter of the sample rate it is made for.
class HalfBandLowPass
{
public:
    static constexpr std::size_t sectionCount = 10;

    HalfBandLowPass() = default;

    void reset() noexcept { state = {}; }
    bool setCoefficients(const double* record) noexcept;
    void process(float* buffer, std::uint32_t n) noexcept;

    double getGain() const noexcept { return gain; }

private:
    std::array<double, 2 * sectionCount> state{};
    std::array<double, 4 * sectionCount> coefficients{};
    double gain = 0.0;
};

// Twentieth-order elliptic low-pass: about 0.02 dB ripple up to 0.25 of the sample rate, at least
// 70 dB down from about 0.255. Ten records of b0, b1, b2, a0, a1, a2.
extern const std::array<double, 6 * HalfBandLowPass::sectionCount> halfBandEllipticRecord;

} // namespace zeq
