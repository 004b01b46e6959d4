#pragma once

#include "engine/effects/pitch/PhasorChain.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/ArenaVector.h"

#include <array>
#include <cstdint>

namespace zeq
{

// The phaser's feedback all-pass chain used as a static filter: the break frequency is set
// directly, may follow the key of the voice that plays through it, and may be detuned across the
// channels.
class PhasorFilter : public BasicProcessingElement
{
public:
    enum CutoffMode : std::int32_t
    {
        Default = 0,
        Symmetric = 1
    };

    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept : ProcessingElementState(owner) {}
        State(const State& other, ScratchArena* arena) noexcept;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        float freq = 1000.0f;
        float depth = 1.0f;
        float feedback = 0.7f;
        float spread = 0.0f;
        float keyTracking = 0.0f;
        float key = 60.0f;
        std::int32_t order = 3;
        std::int32_t cutoffMode = Default;
        ArenaVector<PhasorChain> channels;
    };

    explicit PhasorFilter(const String& name = String(""));
    ~PhasorFilter() override;

    // Registry ids in the element's own order: Freq, Depth, Feedback, Spread, Order, KeyTracking,
    // CutoffMode.
    static const std::array<unsigned, 7>& parameterIds();

    // The break frequency of channel k of count: the key followed from key 60, the spread in
    // semitones shared out over the channels.
    static float channelFrequency(float freq, float key, float keyTracking, float spread, std::size_t k,
                                  std::size_t count) noexcept;
    // The chain parameter t of a frequency: rate / (order x f) by default, rate / (pi f) when
    // symmetric, 0 for another mode.
    static float chainParameter(float sampleRate, float frequency, std::int32_t order, std::int32_t mode) noexcept;

    unsigned toParameterId(unsigned index) const override;
    void startVoice(RenderContext& context, const EngineEvent& event) override;
    void releaseVoice(RenderContext& context, const EngineEvent& event) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
};

} // namespace zeq
