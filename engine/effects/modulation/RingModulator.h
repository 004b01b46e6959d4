#pragma once

#include "engine/dsp/core/LFOHelper.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstdint>

namespace zeq
{

// Render state of a RingModulator: mix, carrier frequency and the sine carrier.
class RingModulatorState : public ProcessingElementState
{
public:
    explicit RingModulatorState(Element* owner) noexcept;

    // Installs the rate in the carrier; the phase stays.
    void prepare(float sampleRate, int blockSize) override;
    // Copies the values and the carrier, phase included.
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    float mix = 1.0f;
    float frequency = 1000.0f;
    LFOHelper carrier;
};

// Multiplies every channel by 1 - Mix + Mix x a sine carrier at "Freq": dry at Mix 0, pure ring
// modulation at 1. The carrier moves on through blocks flagged silent within the tail of a
// tenth of a second, and stands still once the silent processing takes over.
class RingModulator : public BasicProcessingElement
{
public:
    explicit RingModulator(const String& name = String(""));
    ~RingModulator() override;

    static unsigned freqId();
    static unsigned mixId();

    unsigned toParameterId(unsigned index) const override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    std::array<unsigned, 2> aliases{};
};

} // namespace zeq
