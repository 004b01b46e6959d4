#pragma once

#include "engine/dsp/delays/DiffusionNetwork.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstdint>

namespace zeq
{

// Smears transients through the all-pass diffusion network (one chain per channel, up to four),
// blended with the dry signal at equal power.
class Diffusion : public BasicProcessingElement
{
public:
    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept : ProcessingElementState(owner) {}
        // Copies the network, delay contents included.
        State(const State& other);

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        // Copies the settings; the clone's network is built in its arena when it is prepared.
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        DiffusionNetwork network;
        float mix = 1.0f;

    private:
        State(const State& other, ScratchArena& arena);
    };

    explicit Diffusion(const String& name = String(""));
    ~Diffusion() override;

    // Registry ids of "Diffusion", "DiffusionStart" and "Mix".
    static unsigned diffusionId();
    static unsigned startId();
    static unsigned mixId();
    // The longest start delay in ms, which the delay buffers keep room for.
    static constexpr float longestStart = 20.0f;

    unsigned toParameterId(unsigned index) const override;
    // Frames for a 100 dB decay; -1 for endless.
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    std::array<unsigned, 3> aliases{};
};

} // namespace zeq
