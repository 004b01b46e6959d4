#pragma once

#include "engine/effects/modulation/SineLfoEffect.h"

#include <array>
#include <cstdint>

namespace zeq
{

// Render state of a Tremolo: depth, rate (5 Hz by default) and the sine LFO.
class TremoloState : public SineLfoState
{
public:
    explicit TremoloState(Element* owner) noexcept : SineLfoState(owner, 5.0f) {}

    // Copies the values and the whole LFO, phase included.
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;
};

// Multiplies every channel by one periodic gain, 1 at the LFO's minimum and 1 - Depth at its
// maximum. The LFO runs freely and pauses while the input is silent (no tail).
class Tremolo : public SineLfoEffect
{
public:
    explicit Tremolo(const String& name = String(""));
    ~Tremolo() override;

    static unsigned freqId();
    static unsigned depthId();

    unsigned toParameterId(unsigned index) const override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    std::array<unsigned, 2> aliases{};
};

} // namespace zeq
