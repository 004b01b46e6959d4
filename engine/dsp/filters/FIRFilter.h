#pragma once

// Direct-form FIR with no latency; the delay line carries the last taps - 1 inputs from block to
// block. Owners hold it through shared ownership (the convolution engine's head, cabinet and horn
// responses).

#include "utils/render/ScratchArena.h"
#include "utils/vector/Filters.h"

#include <cstdint>
#include <memory>

namespace zeq
{

class FIRFilter
{
public:
    // Without taps (null or a count of 0) the filter is empty and processes nothing. With an arena
    // (a render clone's) its holder and delay line are taken there, now and at every setTaps.
    FIRFilter(const float* taps, std::uint32_t count, ScratchArena* arena = nullptr);

    // Ignored without taps; otherwise a new filter of copied taps with a cleared delay line.
    void setTaps(const float* taps, std::uint32_t count);
    // Clears the delay line.
    void reset();

    // count samples from input to output (they may be the same buffer); an empty filter or a
    // count of 0 leaves the output as it was. Allocates nothing, whatever the block length.
    void process(std::uint32_t count, const float* input, float* output);
    void processInPlace(std::uint32_t count, float* buffer) { process(count, buffer, buffer); }

    bool isValid() const { return valid; }
    std::uint32_t getTapCount() const { return tapCount; }

private:
    PlacedPtr<IppFir> fir;
    ScratchArena* arena = nullptr;
    std::uint32_t tapCount = 0;
    bool valid = false;
};

} // namespace zeq
