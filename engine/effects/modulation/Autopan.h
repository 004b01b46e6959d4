#pragma once

#include "engine/dsp/core/LFOHelper.h"
#include "engine/effects/TempoSyncSwitch.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstdint>

namespace zeq
{

// Render state of an Autopan: depth, rate (Hz, or beats per cycle while synced), pan law and
// the sine LFO.
class AutopanState : public ProcessingElementState
{
public:
    explicit AutopanState(Element* owner) noexcept;

    // Installs the rate in the LFO; the phase stays.
    void prepare(float sampleRate, int blockSize) override;
    // Copies the values and the whole LFO, phase included.
    ElementState* clone(ScratchArena& arena) const override;

    float depth = 1.0f;
    float rate = 3.0f;
    int mode = 2;
    LFOHelper lfo;
};

// Moves a stereo signal between the channels under one of four laws; any other channel count
// gets the tremolo law. The LFO keeps running through silence.
class Autopan : public BasicProcessingElement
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

    TempoSyncSwitch& getSync() noexcept { return sync; }

    unsigned toParameterId(unsigned index) const override;
    void writeAttributes(tinyxml2::XMLElement& node, int& version) override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
    void processSilent(RenderContext& context, ProcessingElementState& state, unsigned frames) override;

private:
    TempoSyncSwitch sync{TempoSyncSwitch::Kind::Rate};
    std::array<unsigned, 3> aliases{};
};

} // namespace zeq
