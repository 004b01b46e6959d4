#pragma once

#include "engine/effects/pitch/PrismNetwork.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstdint>

namespace zeq
{

// Spreads each channel into up to sixteen slightly detuned grain-shifted branches, diffused by
// Hadamard mixing and fed back into themselves: only the processed signal comes out.
class PrismFX : public BasicProcessingElement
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

        PrismNetwork network;
    };

    explicit PrismFX(const String& name = String(""));
    ~PrismFX() override;

    // Registry ids of the seven parameters.
    static unsigned detuneId();
    static unsigned positionVariationId();
    static unsigned grainSizeId();
    static unsigned feedbackId();
    static unsigned feedbackDelayId();
    static unsigned numStagesId();
    static unsigned densityId();

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override { return -1; }
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    std::array<unsigned, 7> aliases{};
};

} // namespace zeq
