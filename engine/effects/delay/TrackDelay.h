#pragma once

#include "engine/dsp/core/LinearRamp.h"
#include "engine/dsp/delays/DelayLine.h"
#include "engine/effects/TempoSyncSwitch.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/StateVector.h"

#include <cstdint>
#include <vector>

namespace zeq
{

// Shifts every channel of the bus later by up to 5 s, with no dry signal and no feedback, to line
// a track up with others. A new delay time glides: the read position moves at most one sample of
// delay per frame and takes at least 100 ms, so it never stands still or runs backwards.
class TrackDelay : public BasicProcessingElement
{
public:
    static constexpr float longestDelay = 5.0f;

    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept;
        State(const State& other) = default;

        // Sizes one 5 s line per channel and sets the ramps to the delay without a glide.
        void prepare(float sampleRate, int blockSize) override;
        // Silences the lines; the ramps stay where they are, so no glide follows.
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        float delayTime = 0.0f; // seconds, or beats while synced
        StateVector<DelayLine> lines;
        StateVector<LinearRamp> ramps;
        ScratchArena* arena = nullptr; // a render clone's: where its lines live
        float preparedRate = 0.0f;     // the rate and block size its lines were made for
        int preparedBlock = 0;
    };

    explicit TrackDelay(const String& name = String(""));
    ~TrackDelay() override;

    static unsigned delayTimeId();

    TempoSyncSwitch& getSync() noexcept { return sync; }
    // The delay in whole frames (held as a float) for a "DelayTime" value at the switch's state.
    float delayFrames(float value, float sampleRate) const noexcept;
    // max(trunc(0.1 fs), trunc(|from - to| + 1)) frames.
    static std::int32_t glideLength(float from, float to, float sampleRate) noexcept;

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    TempoSyncSwitch sync{TempoSyncSwitch::Kind::DelaySeconds};
};

} // namespace zeq
