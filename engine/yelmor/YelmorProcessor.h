#pragma once

#include "engine/tapeprocessor/TapeProcessor.h"
#include "engine/yelmor/YelmorKernel.h"
#include "engine/yelmor/YelmorParameters.h"
#include "engine/yelmor/YelmorState.h"

#include <span>

namespace zeq
{

// The tape chorus: every channel is written onto a short tape that two to eight voices read back,
// each through a head whose tape travel the wow swings at a phase of its own; the voices' sum runs
// through the tape path and is mixed with the dry signal delayed by the same base delay (the
// latency the product reports). The kernel fields come first, so they outlive the element part
// that refers to them.
class YelmorProcessor : public TapeKernelFields, public TapeProcessor
{
public:
    // Render state: one channel record per input channel and the mix values.
    class State : public ProcessingElementState, public YelmorStateData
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
    using TapeKernelFields::monitor;

    explicit YelmorProcessor(const String& name = String("Yelmor"));
    ~YelmorProcessor() override;

    // The 36 descriptions, once per process, in their place among the other classes' tables.
    static void registerParameters();
    static unsigned parameterId(YelmorParam parameter) { return yelmorParameterId(parameter); }
    // The chorus's parameter table (YelmorParameters.h), a row per parameter.
    static std::span<const TapeParameterRow<YelmorProcessor>> parameterTable() noexcept;

    unsigned toParameterId(unsigned index) const override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

    State& getRenderState() const { return *static_cast<State*>(getSharedState()); }
    State& getPrototype() const { return *static_cast<State*>(getPrototypeState()); }

private:
    unsigned rowParameterId(std::size_t row) const override;
    unsigned hysteresisParameterId() const override;
    void syncToHostSwitched(bool) override {}
};

} // namespace zeq
