#pragma once

#include "engine/effects/eq/EqBand.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstdint>

namespace zeq
{

// Render state of a ThreeBandEq: the fixed high and low shelves and the mid peak, with their
// gains in dB. There is no reset: the histories survive a reset of the element.
class ThreeBandEqState : public ProcessingElementState
{
public:
    explicit ThreeBandEqState(Element* owner) noexcept : ProcessingElementState(owner) {}
    ThreeBandEqState(const ThreeBandEqState& other) noexcept = default;

    // Designs the three bands for the rate and takes the channel count of bus 0.
    void prepare(float sampleRate, int blockSize) override;
    // The whole state, coefficients and histories included.
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    EqBand high{ThreeBandEqState::highFrequency};
    float highGain = 0.0f;
    EqBand low{ThreeBandEqState::lowFrequency};
    float lowGain = 0.0f;
    EqBand mid{2500.0f}; // its shape is MidQ
    float midGain = 0.0f;
    std::uint32_t channels = 0;

    // The shelves are not parameters.
    static constexpr float lowFrequency = 80.0f;
    static constexpr float highFrequency = 10000.0f;
};

// The legacy three-band equaliser: a low shelf at 80 Hz, a tunable peak of Q (1 + 8 MidQ) / 2
// and a high shelf at 10 kHz on every channel.
class ThreeBandEq : public BasicProcessingElement
{
public:
    explicit ThreeBandEq(const String& name = String(""));
    ~ThreeBandEq() override;

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

    // Registry ids of "LowGain", "MidFreq", "MidGain", "MidQ", "HighGain".
    static unsigned lowGainId();
    static unsigned midFreqId();
    static unsigned midGainId();
    static unsigned midQId();
    static unsigned highGainId();

private:
    std::array<unsigned, 5> aliases{};
};

} // namespace zeq
