#pragma once

#include "engine/dsp/delays/DelayLineRecords.h"
#include "engine/effects/TempoSyncSwitch.h"
#include "engine/processing/BasicProcessingElement.h"

#include <memory>
#include <vector>

namespace zeq
{

// Render state of a SimpleDelay: the controls and one filtered line per channel, shared with the
// state's render copies.
class SimpleDelayState : public ProcessingElementState
{
public:
    explicit SimpleDelayState(Element* owner) noexcept;
    SimpleDelayState(const SimpleDelayState& other) = default;

    void prepare(float sampleRate, int blockSize) override;
    void reset() override;
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    float feedback = 0.0f;
    float delayTime = 0.8f; // seconds, or beats while synced
    float cutoff = 0.0f;
    float mix = 1.0f;
    std::vector<std::shared_ptr<FilteredDelayLine>, ArenaAllocator<std::shared_ptr<FilteredDelayLine>>> lines;
    ScratchArena* arena = nullptr; // a render clone's: where its lines live
    float preparedRate = 0.0f;     // the rate its lines were made for
};

// One filtered feedback delay per channel, all with the same delay time. The wet signal is read
// before the feedback filter, so the first echo is unfiltered and every repeat passes it again.
class SimpleDelay : public BasicProcessingElement
{
public:
    explicit SimpleDelay(const String& name = String(""));
    ~SimpleDelay() override;

    static unsigned delayTimeId();
    static unsigned feedbackId();
    static unsigned cutoffId();
    static unsigned mixId();

    TempoSyncSwitch& getSync() noexcept { return sync; }
    // The delay in samples for the state's delay time at the switch's state.
    double delaySamples(const SimpleDelayState& s, float sampleRate) const noexcept;

    unsigned toParameterId(unsigned index) const override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    TempoSyncSwitch sync{TempoSyncSwitch::Kind::DelaySeconds};
};

} // namespace zeq
