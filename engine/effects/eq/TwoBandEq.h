#pragma once

#include "engine/effects/eq/EqBand.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstdint>

namespace zeq
{

// Render state of a TwoBandEq: the high and low shelves with their gains in dB. There is no
// reset: the histories survive a reset of the element.
class TwoBandEqState : public ProcessingElementState
{
public:
    explicit TwoBandEqState(Element* owner) noexcept : ProcessingElementState(owner) {}
    TwoBandEqState(const TwoBandEqState& other) noexcept = default;

    // Designs both bands for the rate and takes the channel count of bus 0.
    void prepare(float sampleRate, int blockSize) override;
    // The whole state, coefficients and histories included.
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    EqBand high{10000.0f};
    float highGain = 0.0f;
    EqBand low{80.0f};
    float lowGain = 0.0f;
    std::uint32_t channels = 0;
};

// The legacy two-band equaliser: a low shelf followed by a high shelf on every channel.
class TwoBandEq : public BasicProcessingElement
{
public:
    explicit TwoBandEq(const String& name = String(""));
    ~TwoBandEq() override;

    unsigned toParameterId(unsigned index) const override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

    // Registry ids of "LowFreq", "LowGain", "HighFreq", "HighGain".
    static unsigned lowFreqId();
    static unsigned lowGainId();
    static unsigned highFreqId();
    static unsigned highGainId();

private:
    std::array<unsigned, 4> aliases{};
};

} // namespace zeq
