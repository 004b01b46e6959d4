#pragma once

#include "engine/tapeprocessor/TapeProductProcessor.h"
#include "engine/wendrel/WendrelKernel.h"
#include "engine/wendrel/WendrelParameters.h"
#include "engine/wendrel/WendrelState.h"

#include <cstddef>

namespace zeq
{

// The tape flanger: every channel runs through a reference tape machine at the base delay and
// a flanged one whose delay follows an LFO or a manual position; their sum is mixed with the
// dry signal delayed by the same base delay (the latency the product reports).
class WendrelProcessor
    : public TapeProductProcessor<WendrelProcessor, WendrelKernelFields, WendrelStateData, wendrelParameters>
{
    ZEQ_TAPE_PRODUCT_PROCESSOR(WendrelProcessor, String("Wendrel"));

    // Setters that read the element as well as the state: the LFO rate its sync switch and tempo,
    // the low-latency switch the current flange depth.
    static TapeRowMask applyLfoFreq(WendrelProcessor& processor, State& state, float value);
    static TapeRowMask applyLowLatency(WendrelProcessor& processor, State& state, bool value);

    // The first channel's flange position in -1..1, for the display.
    float getFlangePosition() const noexcept { return flangePosition.load(std::memory_order_relaxed); }

private:
    void syncToHostSwitched(bool on) override;
};

} // namespace zeq
