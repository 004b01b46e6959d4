#pragma once

#include "engine/dsp/filters/FirstOrder.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstdint>

namespace zeq
{

// Spreads the frequencies of a sound in time through a long chain of identical all-pass
// sections per channel: up to 64 first-order ones (a flat delay at low frequencies) or up to 32
// second-order ones (a delay peaking at Freq). Channels past the twelfth pass as they are.
class Dispersor : public BasicProcessingElement
{
public:
    static constexpr std::size_t maxChannels = 12;
    static constexpr std::size_t firstOrderSections = 64;
    static constexpr std::size_t secondOrderSections = 32;

    // Both banks are fixed arrays: each keeps its histories and active count while the other
    // order is in use.
    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept : ProcessingElementState(owner) {}
        State(const State& other) noexcept = default;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        // A copy of the prototype's values and banks, reset as prepare leaves it.
        bool restartFrom(const ElementState& prototype) override;

        // The spread in samples at the rate.
        double spreadFrames() const noexcept;

        struct FirstOrderBank
        {
            std::array<AllpassFilter1, firstOrderSections> sections{};
            std::int32_t active = static_cast<std::int32_t>(firstOrderSections);
        };
        struct SecondOrderBank
        {
            std::array<AllpassFilter2, secondOrderSections> sections{};
            std::int32_t active = static_cast<std::int32_t>(secondOrderSections);
        };

        std::array<FirstOrderBank, maxChannels> first{};
        std::array<SecondOrderBank, maxChannels> second{};
        float spread = 20.0f;
        float frequency = 200.0f; // not the parameter's default until the parameter is set
        std::int32_t order = 1;
        std::int32_t stages = 64;
    };

    explicit Dispersor(const String& name = String(""));
    ~Dispersor() override;

    // Registry ids of "Spread", "Freq", "Order" and "Stages".
    static unsigned spreadId();
    static unsigned frequencyId();
    static unsigned orderId();
    static unsigned stagesId();

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    std::array<unsigned, 4> aliases{};
};

} // namespace zeq
