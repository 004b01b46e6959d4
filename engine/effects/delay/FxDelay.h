#pragma once

#include "engine/dsp/core/LFOHelper.h"
#include "engine/dsp/delays/DelayLineRecords.h"
#include "engine/processing/BasicProcessingElement.h"

#include <atomic>
#include <memory>

namespace zeq
{

// Render state of an FxDelay: the controls, the panning LFO and the driven line, shared with the
// state's render copies.
class FxDelayState : public ProcessingElementState
{
public:
    explicit FxDelayState(Element* owner) noexcept;
    FxDelayState(const FxDelayState& other) = default;

    void prepare(float sampleRate, int blockSize) override;
    // Empties the line; the LFO keeps its phase.
    void reset() override;
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    float delayTime = 1.0f; // seconds, or beats while synced
    float feedback = 0.0f;
    float cutoff = 0.0f;
    float speed = 0.5f; // hertz, or beats per LFO cycle while synced
    float mix = 1.0f;
    bool bypassDrive = false;
    LFOHelper lfo;
    std::shared_ptr<DrivenFilteredDelayLine> line;
    ScratchArena* arena = nullptr; // a render clone's: where its line lives
    float preparedRate = 0.0f;     // the rate its line was made for
};

// One delay line whose input saturates as much as the feedback filter is opened, and whose echo
// a sine LFO moves around the speakers (between left and right in stereo, over the surround
// layouts with a constant-power pan law).
class FxDelay : public BasicProcessingElement
{
public:
    explicit FxDelay(const String& name = String(""));
    ~FxDelay() override;

    static unsigned delayTimeId();
    static unsigned feedbackId();
    static unsigned cutoffId();
    static unsigned speedId();
    static unsigned mixId();
    static unsigned bypassDriveId();

    bool isSynced() const noexcept { return syncFlag.load(std::memory_order_relaxed); }
    float getLastTempo() const noexcept { return lastTempo.load(std::memory_order_relaxed); }
    void noteTempo(float bpm) noexcept { lastTempo.store(bpm, std::memory_order_relaxed); }
    // Converts the delay time and the LFO rate between seconds and hertz and note values in beats.
    void setSynced(bool on);
    // The delay in seconds and the LFO frequency for a state at the last tempo.
    float delaySeconds(const FxDelayState& s) const noexcept;
    float lfoFrequency(const FxDelayState& s) const noexcept;
    // Whether a bus of this many channels is processed.
    static bool processes(std::uint32_t channels) noexcept;

    unsigned toParameterId(unsigned index) const override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    std::atomic<bool> syncFlag{false};
    std::atomic<float> lastTempo{120.0f};
    ParameterInfo<float>* delayInfo = nullptr;
    ParameterInfo<float>* speedInfo = nullptr;
};

} // namespace zeq
