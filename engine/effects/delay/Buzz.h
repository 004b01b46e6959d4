#pragma once

#include "engine/dsp/filters/IIRFilter.h"
#include "engine/effects/TempoSyncSwitch.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/StateVector.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zeq
{

// Render state of a Buzz: the controls, the shaper constants they give, and per channel a delay
// line, its wow oscillator, its gliding delay and the low-pass of its loop.
class BuzzState : public ProcessingElementState
{
public:
    explicit BuzzState(Element* owner) noexcept;
    BuzzState(const BuzzState& other) = default;

    void prepare(float sampleRate, int blockSize) override;
    // Empties the lines, restarts the wow in phase and sets the delay without a glide.
    void reset() override;
    // Copies everything; the loop filters are shared until the copy is prepared, which makes
    // its own lines and filters in its arena.
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    void setTrash(float value);
    void setDistortionMode(std::int32_t mode);
    void setInterpolationTime(float seconds);
    void updateWow();
    void updateTargetDelay();
    void updateLoopFilter();
    void updateInputGain();
    void updateOutputGain();
    // The delay in milliseconds the element's sync switch gives for Delay (not held to a range).
    float delayMilliseconds() const noexcept;

    StateVector<StateVector<float>> wetBuffers;
    float dry = 0.5f;
    float inputGain = 1.0f;
    float wet = 0.5f;
    float outputGain = 1.0f;
    float delay = 200.0f; // milliseconds, or beats while synced
    StateVector<std::uint32_t> wowCounters;
    float wowPeriod = 500.0f;
    float wowDepth = 0.1f;
    float wowDepthSamples = 0.0f;
    float wowIncrement = 0.0f;
    float feedback = 0.2f;
    std::int32_t distortionMode = 0;
    float trash = 0.25f;
    float k0 = 0.0f, n0 = 0.0f, k1 = 0.0f, n1 = 0.0f, e1 = 0.0f, e2 = 0.0f;
    StateVector<std::shared_ptr<IIRFilter>> loopFilters;
    float spread = 1.0f;
    StateVector<StateVector<float>> delayBuffers;
    StateVector<std::int32_t> writePositions;
    StateVector<float> currentDelays;
    StateVector<float> targetDelays;
    float interpolationTime = 0.1f;
    float glideCoefficient = 0.0f;
    ScratchArena* arena = nullptr; // a render clone's: where its lines and filters live
    // The lines' written mark: every channel wrote `written` samples from markStart on since a
    // restart; the rest reads silence. Whole (INT32_MAX) once a line was written through.
    std::int32_t markStart = 0;
    std::int32_t written = INT32_MAX;
    float preparedRate = 0.0f; // the rate and block size its lines were made for
    int preparedBlock = 0;

private:
    // reset() without touching the lines' samples.
    void startOver() noexcept;
};

// An analog echo unit: a feedback delay per channel whose time wobbles slightly (wow), whose loop
// saturates through one of three curves and passes a low-pass on every repeat, with a stereo
// spread and a glide of the playback speed when the delay time changes.
class Buzz : public BasicProcessingElement
{
public:
    explicit Buzz(const String& name = String(""));
    ~Buzz() override;

    static unsigned trashId();
    static unsigned spreadId();
    static unsigned delayId();
    static unsigned feedbackId();
    static unsigned wetId();
    static unsigned dryId();
    static unsigned distortionModeId();
    static unsigned interpolationTimeId();

    TempoSyncSwitch& getSync() noexcept { return sync; }
    const TempoSyncSwitch& getSync() const noexcept { return sync; }

    // One loop input through the curve of a mode, with a state's constants.
    static float shape(const BuzzState& s, float input) noexcept;

    unsigned toParameterId(unsigned index) const override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    TempoSyncSwitch sync{TempoSyncSwitch::Kind::DelayMilliseconds};
};

} // namespace zeq
