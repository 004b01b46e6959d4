#pragma once

#include "engine/dsp/core/LFOHelper.h"
#include "engine/effects/TempoSyncSwitch.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstdint>

namespace zeq
{

// Render state of a Tremolo: depth, rate (Hz, or beats per cycle while synced) and the sine LFO.
class TremoloState : public ProcessingElementState
{
public:
    explicit TremoloState(Element* owner) noexcept;

    // Installs the rate in the LFO; the phase stays.
    void prepare(float sampleRate, int blockSize) override;
    // Copies the values and the whole LFO, phase included.
    ElementState* clone(ScratchArena& arena) const override;

    float depth = 1.0f;
    float rate = 5.0f;
    LFOHelper lfo;
};

// Multiplies every channel by one periodic gain, 1 at the LFO's minimum and 1 - Depth at its
// maximum. The LFO runs freely and pauses while the input is silent (no tail).
class Tremolo : public BasicProcessingElement
{
public:
    explicit Tremolo(const String& name = String(""));
    ~Tremolo() override;

    static unsigned freqId();
    static unsigned depthId();

    TempoSyncSwitch& getSync() noexcept { return sync; }

    unsigned toParameterId(unsigned index) const override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    TempoSyncSwitch sync{TempoSyncSwitch::Kind::Rate};
    std::array<unsigned, 2> aliases{};
};

} // namespace zeq
