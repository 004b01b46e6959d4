#pragma once

#include "engine/effects/reverb/SmearNetwork.h"
#include "engine/processing/BasicProcessingElement.h"

#include <cstdint>

namespace zeq
{

// Smears transients through a diffusion network; with "Allpass" at 100 % the spectrum stays flat.
class SmearFX : public BasicProcessingElement
{
public:
    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) : ProcessingElementState(owner) {}
        State(const State& other) = default;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        // The clone's network takes its room in the clone's arena when it is prepared.
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        SmearNetwork network;
        float delay = 0.1f;
        float feedback = 0.0f;
        float spread = 1.0f;
        float damping = 0.0f;
        float mix = 1.0f;
        float feedForwardDepth = 1.0f;
        float modulationDepth = 0.0f;
        std::int32_t stages = 4;
        std::int32_t order = 3;
        std::int32_t distribution = 0;

    private:
        State(const State& other, ScratchArena& arena);
        // The values that lay out the network, and a rebuild before its first stage.
        void takeNetworkValues();
    };

    explicit SmearFX(const String& name = String(""));
    ~SmearFX() override;

    static unsigned parameterId(const char* name);

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override { return -1; }
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
};

} // namespace zeq
