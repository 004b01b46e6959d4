#pragma once

#include "engine/dsp/filters/SmoothedBiquad.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/ArenaVector.h"

#include <array>
#include <cstdint>

namespace zeq
{

// Low, mid and high gains with two transition frequencies, as one section per channel made of
// two first-order shelves: the low gain at DC, the mid gain between the frequencies, the high
// gain towards Nyquist. The design runs once per process call, shared by every channel.
class ThreeBandShelves : public BasicProcessingElement
{
public:
    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept : ProcessingElementState(owner) {}
        // The settings and every section (coefficients and history); the sections are placed in
        // arena (the heap when null).
        State(const State& other, ScratchArena* arena) noexcept;

        // One section per channel of bus 0, at most twelve: sections that remain keep their
        // history, new ones start as identities with a cleared history.
        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        ArenaVector<SmoothedBiquad> sections;
        float gainLow = 0.0f;
        float gainMid = 0.0f;
        float gainHigh = 0.0f;
        float freqLowMid = 200.0f;
        float freqMidHigh = 4000.0f;
    };

    static constexpr unsigned maxChannels = 12;

    explicit ThreeBandShelves(const String& name = String(""));
    ~ThreeBandShelves() override;

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

    // The section the settings give at the sample rate.
    static BiquadCoeffs design(const State& state, float sampleRate) noexcept;

private:
    std::array<unsigned, 5> aliases{};
};

} // namespace zeq
