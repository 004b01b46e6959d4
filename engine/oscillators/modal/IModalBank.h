#pragma once

#include <cstdint>

namespace zeq
{

// A bank of independent decaying complex-pole modes: one or two inputs excite every mode through
// its own gain per input, every mode feeds one or two outputs through its own gain per output.
// Used by one thread at a time; nothing is validated (mode indices below the bank's size,
// channels below its channel counts, buffers of at least numFrames samples are the caller's).
class IModalBank
{
public:
    virtual ~IModalBank() = default;

    // How many modes run; at most the bank's size. Raising it silences every mode.
    virtual void setNumModes(std::uint32_t n) = 0;
    // The mode's pole, real part first.
    virtual void setModeCoefficients(std::uint32_t mode, const double pole[2]) = 0;
    virtual void setInputGain(std::uint32_t mode, std::uint32_t channel, double gain) = 0;
    virtual void setOutputGain(std::uint32_t mode, std::uint32_t channel, double gain) = 0;
    // Every mode's state to zero.
    virtual void reset() = 0;
    // Overwrites numFrames samples of every output channel. Outputs come first.
    virtual void process(float* const* outputs, const float* const* inputs, std::uint32_t numFrames) = 0;
};

} // namespace zeq
