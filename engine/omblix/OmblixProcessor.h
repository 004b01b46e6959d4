#pragma once

#include "engine/omblix/OmblixKernel.h"
#include "engine/omblix/OmblixParameters.h"
#include "engine/omblix/OmblixState.h"
#include "engine/tapeprocessor/TapeProcessor.h"
#include "utils/platform/Random.h"

#include <cstddef>
#include <span>

namespace zeq
{

// The four-head tape echo: every channel is written onto one tape and read back by four heads
// after their head times; their sum, weighted by level (and pan, or in ping-pong mode by the
// spread), plus the feedback from one head passes through the tape's record path and is mixed
// with the dry input. Head times are free (seconds, scaled by one multiplier) or locked to the
// host tempo (multiples of one note value). The echo adds no latency.
// The kernel fields come first, so they outlive the element part that refers to them.
class OmblixProcessor : public OmblixKernelFields, public TapeProcessor
{
public:
    // Render state: one tape machine per input channel and the heads' shared values.
    class State : public ProcessingElementState, public OmblixStateData
    {
    public:
        explicit State(Element* owner);
        // With an arena (a render clone's) the copy's records and tapes are laid there.
        State(const State& other, ScratchArena* arena = nullptr);
        ~State() override;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
    };

    // The display feed, not the processing element's level monitors.
    using OmblixKernelFields::monitor;

    explicit OmblixProcessor(const String& name = String("Omblix"));
    ~OmblixProcessor() override;

    // The 53 descriptions, once per process, in their place among the other classes' tables.
    static void registerParameters();
    static unsigned parameterId(OmblixParam parameter) { return omblixParameterId(parameter); }
    // The echo's parameter table (OmblixParameters.h), a row per parameter.
    static std::span<const TapeParameterRow<OmblixProcessor>> parameterTable() noexcept;

    unsigned toParameterId(unsigned index) const override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

    int getSyncSwitchCount() const noexcept { return syncSwitchCount.load(std::memory_order_relaxed); }

    State& getRenderState() const { return *static_cast<State*>(getSharedState()); }
    State& getPrototype() const { return *static_cast<State*>(getPrototypeState()); }

    // Setters that read the element as well as the state: the head times move only in the form
    // the sync switch selects, at the tempo last seen; the random unsync draws from the
    // element's own generator.
    template <std::size_t K> static TapeRowMask applyHeadTime(OmblixProcessor& p, State& state, float value)
    {
        state.headTimes[K] = value;
        if (!p.getSyncToHost())
            state.applyHeadTime(K, false, p.getTempo());
        return 0;
    }
    template <std::size_t K>
    static TapeRowMask applyHeadSyncMultiple(OmblixProcessor& p, State& state, float value)
    {
        state.headSyncMultiples[K] = value;
        if (p.getSyncToHost())
            state.applyHeadTime(K, true, p.getTempo());
        return 0;
    }
    static TapeRowMask applyMultiplier(OmblixProcessor& p, State& state, float value);
    static TapeRowMask applySyncNote(OmblixProcessor& p, State& state, int value);
    static TapeRowMask applyNoiseSync(OmblixProcessor& p, State& state, bool value);

private:
    unsigned rowParameterId(std::size_t row) const override;
    unsigned hysteresisParameterId() const override;
    void syncToHostSwitched(bool on) override;

    // Stands in for the C library's generator for the random unsync (results 0..32767).
    Rand15 unsyncRandom;
};

} // namespace zeq
