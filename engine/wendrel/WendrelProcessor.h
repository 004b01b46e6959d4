#pragma once

#include "engine/tapeprocessor/TapeProcessor.h"
#include "engine/wendrel/WendrelKernel.h"
#include "engine/wendrel/WendrelParameters.h"
#include "engine/wendrel/WendrelState.h"
#include "utils/monitoring/SignalMonitoringFIFO.h"

#include <boost/shared_ptr.hpp>

#include <span>

namespace zeq
{

// The tape flanger: every channel runs through a reference tape machine at the base delay and
// a flanged one whose delay follows an LFO or a manual position; their sum is mixed with the
// dry signal delayed by the same base delay (the latency the product reports).
// The kernel fields come first, so they outlive the element part that refers to them.
class WendrelProcessor : public WendrelKernelFields, public TapeProcessor
{
public:
    // Render state: one channel record per input channel and the mix values.
    class State : public ProcessingElementState, public WendrelStateData
    {
    public:
        explicit State(Element* owner);
        // With an arena (a render clone's) the copy's records, tapes and lines are laid there.
        State(const State& other, ScratchArena* arena = nullptr);
        ~State() override;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
    };

    // The display feed, not the processing element's level monitors.
    using WendrelKernelFields::monitor;

    explicit WendrelProcessor(const String& name = String("Wendrel"));
    ~WendrelProcessor() override;

    // The 44 descriptions, once per process, in their place among the other classes' tables.
    static void registerParameters();
    static unsigned parameterId(WendrelParam parameter) { return wendrelParameterId(parameter); }
    // The flanger's parameter table (WendrelParameters.h), a row per parameter.
    static std::span<const TapeParameterRow<WendrelProcessor>> parameterTable() noexcept;

    unsigned toParameterId(unsigned index) const override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

    float getFlangePosition() const noexcept { return flangePosition.load(std::memory_order_relaxed); }

    State& getRenderState() const { return *static_cast<State*>(getSharedState()); }
    State& getPrototype() const { return *static_cast<State*>(getPrototypeState()); }

    // Setters that read the element as well as the state: the LFO rate its sync switch and tempo,
    // the low-latency switch the current flange depth.
    static TapeRowMask applyLfoFreq(WendrelProcessor& processor, State& state, float value);
    static TapeRowMask applyLowLatency(WendrelProcessor& processor, State& state, bool value);

private:
    unsigned rowParameterId(std::size_t row) const override;
    unsigned hysteresisParameterId() const override;
    void syncToHostSwitched(bool on) override;
};

} // namespace zeq
