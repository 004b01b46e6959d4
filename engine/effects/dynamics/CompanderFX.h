#pragma once

#include "engine/processing/BasicProcessingElement.h"
#include "engine/tape/NoiseReduction.h"

#include <array>
#include <cstdint>

namespace zeq
{

// "Compander": the tape machines' noise-reduction companders as an insert effect, encoding or
// decoding with the three-band unit or the sliding-band unit, so material can be encoded in one
// place and decoded in another. Its own type name, and so its XML tag, is "CompanderFX" while the
// registry knows it as "Compander"; the registry takes the tag as an alias of the key, so a saved
// one is created again. Twelve channel slots; further channels pass through. It never switches to
// silent processing.
class CompanderFX : public BasicProcessingElement
{
public:
    static constexpr std::size_t slotCount = 12;

    class State : public ProcessingElementState
    {
    public:
        // The four units of one channel.
        struct Slot
        {
            NoiseReductionTypeB slidingEncoder;
            NoiseReductionTypeB slidingDecoder;
            NoiseReductionTypeA bandEncoder;
            NoiseReductionTypeA bandDecoder;
            double bandDecoded = 0.0; // the three-band decoder's previous output, its next start
        };

        explicit State(Element* owner) noexcept : ProcessingElementState(owner) {}
        State(const State& other) noexcept = default;

        // Every unit of bus 0's channels at the element's rate, then reset.
        void prepare(float sampleRate, int blockSize) override;
        // Clears the units' filter and detector states; the previous outputs stay.
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        std::int32_t mode = 0; // 0 encoder, 1 decoder
        std::int32_t type = 1; // 0 the three-band unit, 1 the sliding-band unit
        std::array<Slot, slotCount> slots{};
        std::uint32_t preparedSlots = 0; // slots set up for the rate by the last prepare
    };

    explicit CompanderFX(const String& name = String(""));
    ~CompanderFX() override;

    // Registry ids of "CompanderMode" and "CompanderType".
    static const std::array<unsigned, 2>& ids();

    unsigned toParameterId(unsigned index) const override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
};

} // namespace zeq
