#pragma once

#include "engine/dsp/core/LFOHelper.h"
#include "engine/dsp/delays/DelayLineRecords.h"
#include "engine/effects/TempoSyncSwitch.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/ArenaVector.h"

#include <boost/shared_ptr.hpp>

#include <array>
#include <cstdint>

namespace zeq
{

// Render state of a Flanger: the five values, the one triangle LFO of all channels (a member, so
// a clone copies it) and a delay line per channel (shared with clones).
class FlangerState : public ProcessingElementState
{
public:
    explicit FlangerState(Element* owner) noexcept;
    // The values and the LFO copied, the lines shared (their list placed in arena).
    FlangerState(const FlangerState& other, ScratchArena* arena) noexcept;

    // The LFO's rate; every state but the element's prototype gets new, zeroed lines.
    void prepare(float sampleRate, int blockSize) override;
    // Empties the lines; the LFO keeps its phase.
    void reset() override;
    ElementState* clone(ScratchArena& arena) const override;

    float rate = 0.8f;
    float feedback = 0.0f;
    float delayTime = 0.2f;
    float depth = 0.08f;
    float mix = 1.0f;
    LFOHelper lfo;
    ArenaVector<boost::shared_ptr<SimpleDelayLine>> lines;
};

// One cubic-interpolated delay line per channel with feedback, all channels swept alike by one
// triangle LFO from 20 ms x "DelayTime" to that plus 20 ms x "Depth"; the delayed signal is added
// to the dry one.
class Flanger : public BasicProcessingElement
{
public:
    explicit Flanger(const String& name = String(""));
    ~Flanger() override;

    static unsigned speedId();
    static unsigned feedbackId();
    static unsigned delayTimeId();
    static unsigned depthId();
    static unsigned mixId();

    // Frames of every delay line at the rate: ceil(rate x 0.044) in single precision.
    static std::int32_t lineLength(float sampleRate) noexcept;
    // The frames for the feedback to fall by 90 dB (the delay time counted as seconds): -1 at a
    // feedback of 1 or above, not a number, or from 2^31 frames on.
    static std::int32_t tailFor(float feedback, float delayTime, float sampleRate) noexcept;

    TempoSyncSwitch& getSync() noexcept { return sync; }

    unsigned toParameterId(unsigned index) const override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
    void processSilent(RenderContext& context, ProcessingElementState& state, unsigned frames) override;

private:
    void runLfo(RenderContext& context, FlangerState& state);

    TempoSyncSwitch sync{TempoSyncSwitch::Kind::Rate};
    std::array<unsigned, 5> aliases{};
};

} // namespace zeq
