#pragma once

#include "engine/effects/pitch/ShifterCore.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstdint>

namespace zeq
{

// Transposes its input by up to an octave either way, with a fine tune in cents, an optional snap
// of the coarse transposition to whole semitones, the grain size, and an equal-power wet/dry mix.
class Shifter : public BasicProcessingElement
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

        // Ratio and grain length of the core from the values, once the element is prepared.
        void updateCore();

        float detune = 0.0f;
        float fineTune = 0.0f;
        bool quantize = false;
        float grainSize = 20.0f;
        float mix = 1.0f;
        ShifterCore core;
        ScratchArena* arena = nullptr; // a render clone's: where its cores live
    };

    explicit Shifter(const String& name = String(""));
    ~Shifter() override;

    // The core's pitch ratio for the values: the snap first, the fine tune after it, the sum held
    // to an octave either way.
    static float ratioFor(float detune, float fineTune, bool quantize) noexcept;

    // Registry ids of "Detune", "FineTune", "QuantizeTune", "GrainSize" and "Mix".
    static const std::array<unsigned, 5>& parameterIds();

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
};

} // namespace zeq
