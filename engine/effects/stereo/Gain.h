#pragma once

#include "engine/parameters/ParameterInfo.h"
#include "engine/processing/BasicProcessingElement.h"

#include <cstdint>

namespace zeq
{

// Render state of a Gain: the value of "Volume" as the parameter last set it.
class GainState : public ProcessingElementState
{
public:
    explicit GainState(Element* owner) noexcept : ProcessingElementState(owner) {}
    GainState(const GainState& other) noexcept = default;

    void reset() override {}
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    float gain = 1.0f;
};

// One linear gain for every channel of the bus, taken from the modulation envelope of "Volume"
// so that modulation acts sample by sample. Other effects build it inside themselves and reach
// the gain through volumeId(). The parameter unit of the same name hides the class: write
// "class Gain" where a bare type name is needed.
class Gain : public BasicProcessingElement
{
public:
    explicit Gain(const String& name = String(""));
    ~Gain() override;

    // Registry id of "Volume".
    static unsigned volumeId();

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    ParameterInfo<float>* volume = nullptr;
};

// The value a per-frame float parameter takes over a span: its envelope's buffer from the span's
// offset while modulation moves it (frames set), else one value for the whole span.
struct SpanGain
{
    const float* frames = nullptr;
    float value = 1.0f;
};
SpanGain spanGain(const ParameterInfo<float>* info, RenderContext& context, float stateValue,
                  std::int32_t offset) noexcept;

} // namespace zeq
