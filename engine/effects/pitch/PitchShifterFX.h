#pragma once

#include "engine/effects/pitch/PitchShifterNetwork.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstdint>

namespace zeq
{

// Transposes each channel by up to an octave either way with two to four Hann grains per
// channel, blended in equal power with the input delayed to match.
class PitchShifterFX : public BasicProcessingElement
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

        PitchShifterNetwork network;
    };

    static constexpr std::int32_t voiceCapacity = 8;
    static constexpr float maxGrainSize = 500.0f; // ms

    explicit PitchShifterFX(const String& name = String(""));
    ~PitchShifterFX() override;

    // Registry ids of "Detune", "PositionVariation", "GrainSize", "NumVoices" and "Mix".
    static unsigned detuneId();
    static unsigned positionVariationId();
    static unsigned grainSizeId();
    static unsigned numVoicesId();
    static unsigned mixId();

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    std::array<unsigned, 5> aliases{};
};

} // namespace zeq
