#pragma once

#include "engine/dsp/banks/BankKernels.h"
#include "engine/dsp/filters/Biquad.h"
#include "utils/simd/SimdLevel.h"

#include <cstdint>

namespace zeq
{

// Up to 2048 second-order resonators (transposed direct form II) that all filter the same input
// and are summed into the output, in place. Data per quantity, so the kernel (chosen once, at
// construction, from the engine's SIMD level) runs 4 or 8 resonators per vector. No heap memory.
class ResonatorBank
{
public:
    static constexpr std::uint32_t kMaxResonators = 2048;

    ResonatorBank();

    // Zeroes both state arrays.
    void reset();
    // Stores the section at index k in single precision; an index at or above 2048 is ignored.
    void setResonator(std::uint32_t k, const BiquadCoeffs& c);
    // The same for a resonator that may be ringing: its state is carried over to the new poles
    // so that it rings on with the amplitude and phase it had (the state as it stands, read by
    // the new coefficients, rings at hundreds of times that when a resonance moves far). A state
    // that cannot be carried (poles that are not complex) starts at rest.
    void retuneResonator(std::uint32_t k, const BiquadCoeffs& c);
    // Held to 2048. Resonators that become active start at rest.
    void setCount(std::uint32_t n);
    // In place: each output sample is the sum of every active resonator's response; silence with
    // no resonators.
    void process(float* buffer, std::uint32_t frames);

    std::uint32_t getCount() const { return count; }
    SimdLevel getKernelLevel() const { return kernelLevel; }

    alignas(32) float state1[kMaxResonators];
    alignas(32) float state2[kMaxResonators];
    alignas(32) float b0[kMaxResonators];
    alignas(32) float b1[kMaxResonators];
    alignas(32) float b2[kMaxResonators];
    alignas(32) float a1[kMaxResonators];
    alignas(32) float a2[kMaxResonators];

private:
    std::uint32_t count = 0;
    ResonatorKernel kernel;
    SimdLevel kernelLevel;
};

} // namespace zeq
