#pragma once

#include "engine/effects/modulation/SineLfoEffect.h"

#include <array>
#include <cstdint>

namespace zeq
{

// Render state of an Autopan: depth, rate (3 Hz by default), the sine LFO and the pan law.
class AutopanState : public SineLfoState
{
public:
    explicit AutopanState(Element* owner) noexcept : SineLfoState(owner, 3.0f) {}

    // Copies the values and the whole LFO, phase included.
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    int mode = 2;
};

// Moves a stereo signal between the channels under one of four laws; any other channel count
// gets the tremolo law. The LFO keeps running through silence.
class Autopan : public SineLfoEffect
{
public:
    enum Mode
    {
        Linear = 0,
        EqualPower = 1,
        Balance = 2,
        Rotate = 3
    };
    // The version it saves: older documents used the linear law by default.
    static constexpr int currentVersion = 1;

    explicit Autopan(const String& name = String(""));
    ~Autopan() override;

    static unsigned speedId();
    static unsigned depthId();
    static unsigned modeId();

    unsigned toParameterId(unsigned index) const override;
    void writeAttributes(tinyxml2::XMLElement& node, int& version) override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
    void processSilent(RenderContext& context, ProcessingElementState& state, unsigned frames) override;

private:
    // The pan law over the block's LFO values (0 to 1).
    void pan(const AutopanState& s, const float* lfoValues, unsigned frames, float** channels);

    std::array<unsigned, 3> aliases{};
};

} // namespace zeq
