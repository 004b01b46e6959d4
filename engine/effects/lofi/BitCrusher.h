#pragma once

#include "engine/dsp/filters/BipolarFilter.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstdint>

namespace zeq
{

// Render state of a BitCrusher: the four values, the one-knob filter and the held samples.
// Each state owns its filter, so a clone copies coefficients, control and histories and then
// goes its own way (two render contexts never share a history).
class BitCrusherState : public ProcessingElementState
{
public:
    static constexpr int maxChannels = 12;

    explicit BitCrusherState(Element* owner);
    BitCrusherState(const BitCrusherState& other) = default;

    // The base preparation, then the filter's rate.
    void prepare(float sampleRate, int blockSize) override;
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    float effectiveSampleRate = 22050.0f;
    float bitSize = 16.0f;
    float drive = 0.0f;
    float mix = 1.0f;
    ZeqFilterHelper filter{maxChannels};
    std::array<float, maxChannels> held{};
};

// Sample and hold to a lower rate (plain steps, no band-limiting), a quantiser that truncates to
// the bit size, a soft-clipping drive, the one-knob filter and a dry/wet mix. The hold counter
// restarts at every call. Up to twelve channels are processed; further ones pass unchanged.
class BitCrusher : public BasicProcessingElement
{
public:
    explicit BitCrusher(const String& name = String(""));
    ~BitCrusher() override;

    static unsigned effectiveSampleRateId();
    static unsigned bitSizeId();
    static unsigned driveId();
    static unsigned cutoffId();
    static unsigned mixId();

    // The quantiser and soft clip of one sample: levels = 2^bits, m = drive factor.
    static float crush(float x, float levels, float m) noexcept;

    unsigned toParameterId(unsigned index) const override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    std::array<unsigned, 5> aliases{};
};

} // namespace zeq
