#pragma once

#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstdint>
#include <typeinfo>

namespace zeq
{

// Render state of the peak compressor (Kind 0) and the gate (Kind 1): the values and the linear
// gain ramp that is running. prepare and reset leave the ramp alone; a clone copies everything.
template <int Kind> class CompGateState : public ProcessingElementState
{
public:
    explicit CompGateState(Element* owner) noexcept : ProcessingElementState(owner) {}
    CompGateState(const CompGateState& other) noexcept = default;

    ElementState* clone(ScratchArena& arena) const override { return new (arena) CompGateState(*this); }
    bool restartable() const override { return typeid(*this) == typeid(CompGateState); }
    // Every field, as a clone takes them (prepare leaves them alone).
    bool restartFrom(const ElementState& prototype) override
    {
        const auto& from = static_cast<const CompGateState&>(prototype);
        restartValuesFrom(from);
        threshold = from.threshold;
        attack = from.attack;
        release = from.release;
        ratio = from.ratio;
        makeUp = from.makeUp;
        mix = from.mix;
        gain = from.gain;
        target = from.target;
        step = from.step;
        attackFramesLeft = from.attackFramesLeft;
        releaseFramesLeft = from.releaseFramesLeft;
        return true;
    }

    float threshold = 0.5f; // linear peak level
    float attack = 0.02f;   // seconds
    float release = 0.05f;  // seconds
    float ratio = 1.0f;     // 0 limits, 1 all but leaves the peak (the compressor's only)
    float makeUp = 1.0f;    // linear gain (the gate's stays 1)
    float mix = 1.0f;
    float gain = 1.0f;
    float target = 1.0f;
    float step = 0.0f;
    std::int32_t attackFramesLeft = 0;
    std::int32_t releaseFramesLeft = 0;
};

// The legacy peak compressor "Compressor" (Kind 0) and the gate "Gate" (Kind 1), one table of
// parameters for both. Both follow the peak of all channels and move their gain along linear
// ramps as long as the attack and release times: the compressor ramps down to the gain a peak
// above the threshold needs and back up to 1; the gate ramps up to 1 while peaks pass the
// threshold and then down to 0. A ramp of no frames (Attack at a low rate) reaches its end at
// its first step.
template <int Kind> class CompGate : public BasicProcessingElement
{
public:
    using State = CompGateState<Kind>;

    explicit CompGate(const String& name = String(""));
    ~CompGate() override;

    unsigned toParameterId(unsigned index) const override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
};

// Registry ids of the shared table: "Threshold", "Attack", "Release", "Ratio", "MakeUp", "Mix".
const std::array<unsigned, 6>& compGateIds();

// The creator both keys share: "Compressor" gives the compressor, "Gate" the gate, any other key
// nothing.
Element* createCompGate(const String& key);

extern template class CompGate<0>;
extern template class CompGate<1>;

} // namespace zeq
