#pragma once

#include "engine/dsp/delays/DelayLineRecords.h"
#include "engine/effects/TempoSyncSwitch.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <memory>

namespace zeq
{

// Render state of a StereoDelay: the controls and the left and right lines, shared with the
// state's render copies.
class StereoDelayState : public ProcessingElementState
{
public:
    explicit StereoDelayState(Element* owner) noexcept;
    StereoDelayState(const StereoDelayState& other) = default;

    void prepare(float sampleRate, int blockSize) override;
    void reset() override;
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    float feedback = 0.0f;
    float leftDelayTime = 0.8f;
    float rightDelayTime = 0.1f;
    float cutoff = 0.0f;
    float mix = 1.0f;
    std::array<std::shared_ptr<FilteredDelayLine>, 2> lines;
    ScratchArena* arena = nullptr; // a render clone's: where its lines live
    float preparedRate = 0.0f;     // the rate its lines were made for
};

// A left and a right filtered feedback delay with times of their own, fed from and mixed back
// into the bus by fixed rules per layout (surround channels into their side, the centre from
// both). Each line reads the sample written one line length earlier, without interpolation.
class StereoDelay : public BasicProcessingElement
{
public:
    explicit StereoDelay(const String& name = String(""));
    ~StereoDelay() override;

    static unsigned feedbackId();
    static unsigned leftDelayTimeId();
    static unsigned rightDelayTimeId();
    static unsigned cutoffId();
    static unsigned mixId();

    TempoSyncSwitch& getSync() noexcept { return sync; }
    // Whether a bus of this many channels is processed.
    static bool routes(std::uint32_t channels) noexcept;

    unsigned toParameterId(unsigned index) const override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    void fitLines(StereoDelayState& s) const;

    TempoSyncSwitch sync{TempoSyncSwitch::Kind::DelaySeconds};
};

} // namespace zeq
