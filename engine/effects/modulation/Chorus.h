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

// The two voices of one channel: each a triangle LFO and a delay line, held through shared
// pointers; a render clone's are made in its arena when it is prepared.
struct ChorusVoices
{
    std::array<boost::shared_ptr<LFOHelper>, 2> lfos{};
    std::array<boost::shared_ptr<SimpleDelayLine>, 2> lines{};
};

// Render state of a Chorus: the four values and the voices of every channel.
class ChorusState : public ProcessingElementState
{
public:
    explicit ChorusState(Element* owner) noexcept : ProcessingElementState(owner) {}
    // The values, and the voices shared with other (their list placed in arena).
    ChorusState(const ChorusState& other, ScratchArena* arena) noexcept;

    // New lines and LFOs for every channel of bus 0, the LFOs spread over the cycle.
    void prepare(float sampleRate, int blockSize) override;
    // Empties the lines; the LFOs keep their phases.
    void reset() override;
    ElementState* clone(ScratchArena& arena) const override;

    float rate = 0.8f;
    float delayTime = 0.01f;
    float depth = 0.38f;
    float mix = 1.0f;
    ArenaVector<ChorusVoices> voices;
};

// Two linearly interpolated delayed voices per channel added to the full dry signal: voice 1
// lies 4 ms behind voice 0, "DelayTime" sets the base delay (0 to 50 ms), a triangle LFO adds up
// to 10 ms times "Depth".
class Chorus : public BasicProcessingElement
{
public:
    explicit Chorus(const String& name = String(""));
    ~Chorus() override;

    static unsigned speedId();
    static unsigned delayTimeId();
    static unsigned depthId();
    static unsigned mixId();

    // Frames of every delay line at the rate: ceil(rate x 0.068) in single precision.
    static std::int32_t lineLength(float sampleRate) noexcept;

    TempoSyncSwitch& getSync() noexcept { return sync; }

    unsigned toParameterId(unsigned index) const override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
    void processSilent(RenderContext& context, ProcessingElementState& state, unsigned frames) override;

private:
    void runLfos(RenderContext& context, ChorusState& state);

    TempoSyncSwitch sync{TempoSyncSwitch::Kind::Rate};
    std::array<unsigned, 4> aliases{};
};

} // namespace zeq
