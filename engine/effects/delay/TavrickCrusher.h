#pragma once

#include "engine/dsp/filters/Butterworth.h"
#include "utils/render/StateVector.h"

#include <array>
#include <cstdint>
#include <vector>

namespace zeq
{

// A virtual converter in one channel of the Tavrick loop: a fourth-order Butterworth band limit
// at half the converter rate, a moving average over one converter period, a hold that moves
// toward the input once a period by the change quantised to 2^-bits (a change of 1 or more wraps,
// as a difference register that overflows), and the same Butterworth again to smooth the steps.
struct TavrickCrusher
{
    // The converter rates the CrusherFreq index picks from.
    static constexpr std::array<std::int32_t, 10> rates{4000, 8000, 10000, 12000, 16000,
                                                        20000, 24000, 32000, 44100, 48000};
    // An index held to the table.
    static std::int32_t rateAt(int index) noexcept;

    // Both cascades of order 4; ring room for the lowest converter rate, so that no rate the
    // table holds grows it while rendering: from the arena when there is one (a render clone's).
    void prepare(float sampleRate, ScratchArena* arena = nullptr);
    // A silent ring of the same size, a cleared hold and cascades; mode, step and bits stay.
    void reset();
    // What a copy of other prepared now holds, in this crusher's ring room; false when other's
    // ring would not fit it.
    bool restartFrom(const TavrickCrusher& other) noexcept;
    // n samples in place at the engine rate, for a converter rate and resolution.
    void process(float* buffer, std::uint32_t n, float sampleRate, std::int32_t rate, std::int32_t resolution);

    // The averaging ring's new length, its sum kept in proportion.
    void resizeAverage(std::uint32_t length);
    // The hold for one sample.
    float hold(float x) noexcept;

    // Sample-and-hold record.
    std::int32_t mode = 0;
    float step = 1.0f;
    std::int32_t bits = 16;
    float counter = 0.0f;
    float held = 0.0f;
    // Moving average.
    StateVector<float> ring;
    std::uint32_t position = 0;
    double sum = 0.0;
    BiquadCascade preFilter;
    BiquadCascade postFilter;
};

} // namespace zeq
