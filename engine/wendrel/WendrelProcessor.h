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
public:
    explicit WendrelProcessor(const String& name = String("Wendrel"));

    void runKernel(RenderContext& context, State& state, unsigned frames, float** channels,
                   std::size_t count);

    float getFlangePosition() const noexcept { return flangePosition.load(std::memory_order_relaxed); }

    // Setters that read the element as well as the state: the LFO rate its sync switch and tempo,
    // the low-latency switch the current flange depth.
    static TapeRowMask applyLfoFreq(WendrelProcessor& processor, State& state, float value);
    static TapeRowMask applyLowLatency(WendrelProcessor& processor, State& state, bool value);

private:
    void syncToHostSwitched(bool on) override;
};

} // namespace zeq
