#pragma once

#include "engine/effects/pitch/GranulizerNetwork.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstdint>

namespace zeq
{

// A granular delay: grains of the recent history, started every Period with random jitter,
// spread, detune and direction, overlapping about 2 x Density times, mixed with the input
// delayed by Delay and fed back inverted.
class Granulizer : public BasicProcessingElement
{
public:
    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept : ProcessingElementState(owner) {}
        State(const State& other) = default;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        GranulizerNetwork network;
        std::int32_t coarseTune = 0;
        float fineTune = 0.0f;
        float detuneSpread = 0.0f;
        ScratchArena* arena = nullptr; // a render clone's: where its lines and grains live
    };

    // The limits the history and the grain room are sized for.
    static GranulizerNetwork::Limits limits() noexcept;

    explicit Granulizer(const String& name = String(""));
    ~Granulizer() override;

    static unsigned coarseTuneId();
    static unsigned fineTuneId();
    static unsigned detuneSpreadId();
    static unsigned delayId();
    static unsigned delaySpreadId();
    static unsigned periodId();
    static unsigned jitterId();
    static unsigned densityId();
    static unsigned mixId();
    static unsigned feedbackId();
    static unsigned directionId();
    static unsigned densityCompensationId();

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    std::array<unsigned, 12> aliases{};
};

} // namespace zeq
