#pragma once

#include "engine/dsp/filters/StateVariableSection.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/ArenaVector.h"

#include <array>
#include <cstdint>
#include <span>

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
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        // Loads the selected band's records of every channel (clearing their histories when
        // asked) and its gain; clears dirty. Another type designs nothing.
        void design(bool clearHistories) noexcept;

        // The middle band's gain factor from the two frequencies as set: 0 when they are equal,
        // growing linearly with their ratio to 1 at one semitone apart, 1 beyond. The ratio is
        // taken the larger over the smaller, so a reversed setting sounds like its swapped twin.
        static float narrowBandFactor(float lowFrequency, float highFrequency) noexcept;

        // One record per channel and band: the band's second-order sections in series, in
        // state-variable form, so that a frequency moved across the range takes over from the
        // running states instead of ringing (the middle band's fourth-order recursion rang at
        // millions of times the input).
        struct Sections
        {
            std::array<StateVariableSection, 4> sections{};
            std::size_t count = 0;

            void load(std::span<const BiquadCoeffs> list, bool clear) noexcept;
            void process(float* buffer, std::uint32_t frames) noexcept;
        };

        ArenaVector<Sections> low;
        ArenaVector<Sections> mid;
        ArenaVector<Sections> high;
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
