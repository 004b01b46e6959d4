#pragma once

#include "engine/effects/pitch/ShifterCore.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstdint>

namespace zeq
{

// Replaces its input by the sum of up to five transposed copies of it, each voice with its own
// pitch shifter, transposition and level and all sharing one grain size. There is no dry path: a
// voice at 0 semitones gives the untransposed signal, delayed like the others.
class Harmonizer : public BasicProcessingElement
{
public:
    static constexpr std::size_t voiceCount = 5;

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

        // Every core's ratio and grain length from the values, once the element is prepared.
        void updateCores();

        std::array<ShifterCore, voiceCount> cores{};
        float grainSize = 20.0f;
        std::array<bool, voiceCount> enabled{true, true, false, false, false};
        std::array<float, voiceCount> detune{0.0f, 4.0f, 0.0f, 0.0f, 0.0f};
        std::array<float, voiceCount> gain{};
        ScratchArena* arena = nullptr; // a render clone's: where its cores live
    };

    // Registry ids in the element's own order: Enabled0..4, Detune0..4, Gain0..4, GrainSize.
    static const std::array<unsigned, 3 * voiceCount + 1>& parameterIds();

    explicit Harmonizer(const String& name = String(""));
    ~Harmonizer() override;

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
};

} // namespace zeq
