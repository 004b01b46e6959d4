#pragma once

#include <array>
#include <cstdint>

namespace zeq
{

// One channel's oversampler of up to four 2x stages, each a fixed polyphase IIR half-band filter:
// path A is four first-order all-pass sections with the even coefficients, path B four with the
// odd ones, each section y = c (u - y1) + u1, that is (c + z^-1) / (1 + c z^-1). Every stage has
// its own histories and the same coefficients, so one design serves every rate. Effects hold one
// object per channel for the way up and another for the way down. Allocates nothing.
class PolyphaseHalfbandOversampler
{
public:
    static constexpr int maxStages = 4;
    static constexpr int coefficientCount = 8;
    // About 0.24 of the higher rate passes flat, everything above about 0.26 is over 100 dB down.
    static const std::array<float, coefficientCount> fixedCoefficients;

    PolyphaseHalfbandOversampler() noexcept;

    // Clears every stage's histories; the coefficients stay.
    void reset() noexcept;

    // Sample a through path A and sample b through path B of one stage, in place.
    void processPair(float& a, float& b, int stage) noexcept;

    // frames inputs to frames x 2^n samples in work, which must hold them: each sample gives path
    // A's output first and path B's second, stage by stage. n is held at 0..4; 0 writes nothing.
    void upsample(float* work, const float* input, std::uint32_t frames, int n) noexcept;

    // The frames x 2^n samples of work back to frames samples in output, the highest rate first:
    // each output is the mean of path A on the later and path B on the earlier sample of a pair,
    // the half-band decimation that matches the interpolation above. work is overwritten.
    void downsample(float* output, float* work, std::uint32_t frames, int n) noexcept;

    const std::array<float, coefficientCount>& getCoefficients(int stage) const noexcept
    {
        return stages[static_cast<std::size_t>(stage)].coefficients;
    }

private:
    struct Stage
    {
        std::array<float, coefficientCount> coefficients{};
        std::array<float, coefficientCount> inputs{};  // previous input of each section
        std::array<float, coefficientCount> outputs{}; // previous output of each section
    };

    std::array<Stage, maxStages> stages{};
};

} // namespace zeq
