#pragma once

#include "engine/dsp/filters/CrossoverSections.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/ArenaVector.h"

#include <array>
#include <cstdint>

namespace zeq
{

// One band of a three-band crossover: below "LowFrequency", between the two frequencies or above
// "HighFrequency", each band the square of a Butterworth response.
class CrossOverFilter : public BasicProcessingElement
{
public:
    enum Band : std::int32_t
    {
        LowBand = 0,
        MiddleBand = 1,
        HighBand = 2
    };

    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept : ProcessingElementState(owner) {}
        // Copies every value and the records with their coefficients and histories; the records
        // go to arena (the heap when null).
        State(const State& other, ScratchArena* arena = nullptr);

        void prepare(float sampleRate, int blockSize) override;
        // Nothing: only prepare clears the histories.
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;

        // Loads the selected band's records of every channel (clearing their histories when
        // asked) and its gain; clears dirty. Another type designs nothing.
        void design(bool clearHistories) noexcept;

        // The middle band's gain factor from the two frequencies as set: 0 when they are equal,
        // growing linearly with their ratio to 1 at one semitone apart, 1 beyond. The ratio is
        // taken the larger over the smaller, so a reversed setting sounds like its swapped twin.
        static float narrowBandFactor(float lowFrequency, float highFrequency) noexcept;

        ArenaVector<TwoBiquadSection> low;
        ArenaVector<Order4Section> mid1;
        ArenaVector<Order4Section> mid2;
        ArenaVector<TwoBiquadSection> high;
        float lowFrequency = 200.0f;
        float highFrequency = 2000.0f;
        float gain = 1.0f;
        std::int32_t type = MiddleBand;
        bool dirty = true;
    };

    explicit CrossOverFilter(const String& name = String(""));
    ~CrossOverFilter() override;

    static unsigned lowFrequencyId();
    static unsigned highFrequencyId();
    static unsigned typeId();

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    std::array<unsigned, 3> aliases{};
};

} // namespace zeq
