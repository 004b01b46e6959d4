#pragma once

#include <cstdint>

namespace zeq
{

// One second-order section of the legacy equalisers with its design settings and the direct
// form I histories of up to twelve channels, all in single precision. The designs are the
// audio-EQ-cookbook shelves and peak with the alpha term widened by the shape:
// s = 2 sqrt(A) sin(w0) / (1 + 8 shape) for the shelves, sin(w0) / (1 + 8 shape) for the peak.
// No design runs while the sample rate is 0; the coefficients stay as they were (all 0 before
// the first design). A redesign keeps the histories.
struct EqBand
{
    static constexpr int channelCapacity = 12;

    explicit EqBand(float hz = 1000.0f) noexcept : frequency(hz) {}

    void makeLowShelf() noexcept;
    void makeHighShelf() noexcept;
    void makePeak() noexcept;

    // Filters one channel's buffer in place with that channel's history (below the capacity).
    void process(int channel, float* buffer, std::uint32_t frames) noexcept;

    // A = 10^(dB / 40), as a single-precision power of 10.
    static float amplitude(float db) noexcept;
    // The cookbook Q of the peak for a shape: (1 + 8 shape) / 2.
    static float peakQ(float shape) noexcept;

    int capacity = channelCapacity;
    float sampleRate = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float b0 = 0.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float x1[channelCapacity] = {};
    float x2[channelCapacity] = {};
    float y1[channelCapacity] = {};
    float y2[channelCapacity] = {};
    float frequency;
    float shape = 0.0f;
    float A = 1.0f;
    float w0 = 0.0f; // of the last design
};

} // namespace zeq
