#pragma once

#include <cstdint>
#include <vector>

namespace zeq::iZOmega
{

// Band-limited interpolator of the time-stretch engine: a Kaiser-windowed sinc (beta 12) sampled
// at pointsPerZeroCrossing points per input frame, split into polyphase sub-filters. It keeps no
// per-channel state, so one instance serves every voice of an engine; the input is read as a
// circular buffer.
class Resampler
{
public:
    explicit Resampler(std::int32_t pointsPerZeroCrossing);
    virtual ~Resampler() = default;

    // Half length in zero crossings (at least 1); builds the kernel, then the phases for ratio 1.
    void buildKernel(float zeroCrossings);
    // Phase tables for a ratio: above 1 the cut-off is lowered by the ratio.
    void buildPhases(double ratio);

    // count frames from position on, advancing by increment, out of channel arrays of
    // inputLength frames each read as rings; writes outputs[c][outputOffset + i]. Allocates
    // nothing.
    void process(const float* const* inputs, std::uint32_t channels, std::uint32_t inputLength,
                 double position, float* const* outputs, std::uint32_t outputOffset, std::uint32_t count,
                 double increment) const;

    std::int32_t getPointsPerZeroCrossing() const { return pointsPerZeroCrossing; }
    std::int32_t getPhaseCount() const { return phaseCount; }
    std::int32_t getKernelLength() const { return kernelLength; }
    const std::vector<float>& getKernel() const { return kernel; }
    const std::vector<std::int32_t>& getPhaseOffsets() const { return phaseOffsets; }
    const std::vector<std::vector<float>>& getPhaseTaps() const { return phaseTaps; }

private:
    std::int32_t pointsPerZeroCrossing;
    std::int32_t phaseCount = 0;
    std::vector<std::int32_t> phaseOffsets;
    std::vector<std::vector<float>> phaseTaps;
    std::int32_t kernelLength = 0;
    std::vector<float> kernel;
};

} // namespace zeq::iZOmega
