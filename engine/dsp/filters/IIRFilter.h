#pragma once

#include "utils/render/ArenaAllocator.h"
#include "utils/vector/Filters.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zeq
{

// Recursive filter of any order (one section) or a cascade of biquads, run in double precision on
// float buffers. Section i holds b0..b_order at 2i(order + 1), then a0..a_order.
class IIRFilter
{
public:
    // Without taps the filter starts as the identity. Combinations other than one section of any
    // order or several sections of order 2 create no filter state: processing then passes through.
    // With an arena (a render clone's) its coefficients, state and work memory are taken there.
    IIRFilter(std::uint32_t order, const double* taps, std::uint32_t sections, ScratchArena* arena = nullptr);

    // Taps (or the identity for null); the delay line is cleared unless kept. Taps with an a0 of 0
    // are refused and the filter stays as it was.
    bool setTaps(const double* taps, bool keepDelayLine);
    void resize(std::uint32_t n);
    void resetDelayLine();

    // Returns out, or in (writing nothing) without a state.
    float* process(std::uint32_t n, float* in, float* out);
    void processInPlace(std::uint32_t n, float* buffer);
    float processSample(float x);

    bool hasState() const { return state != nullptr; }
    std::uint32_t getOrder() const { return order; }
    std::uint32_t getSections() const { return sections; }
    const auto& getTaps() const { return taps; }

private:
    void writeIdentity();
    bool tapsValid(const double* values) const;

    PlacedPtr<IppIir> state;
    std::uint32_t order;
    std::uint32_t sections;
    std::vector<double, ArenaAllocator<double>> taps;
    std::vector<double, ArenaAllocator<double>> workIn;
    std::vector<double, ArenaAllocator<double>> workOut;
};

// Converts frames samples from fromRate to toRate with a long windowed-sinc filter; output is
// replaced. Rates of 0 or below give an empty output.
void resampleBuffer(int fromRate, int toRate, int frames, const float* input, std::vector<float>& output);

// (n - 1) / step in float, truncated.
int interpolatedLength(int n, float step);

// 16-bit tables to floats by linear interpolation at the given step; return the number of values
// (frames for the stereo form) written. A step that is not positive writes nothing.
int resampleInt16Linear(int n, const std::int16_t* samples, float* out, double step);
int resampleInt16StereoLinear(int n, const std::int16_t* samples, float* outLeft, float* outRight,
                              double step);

} // namespace zeq
