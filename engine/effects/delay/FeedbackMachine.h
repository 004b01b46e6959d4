#pragma once

#include "engine/containers/EffectRack.h"
#include "engine/dsp/core/LinearRamp.h"
#include "engine/dsp/delays/DelayLine.h"

#include <array>
#include <cstdint>
#include <memory>

namespace zeq
{

class Bus;

// An effect rack whose chains run inside a feedback loop: every channel's loop line is read
// "DelayTime" seconds back, the chains process what it returns, their sum is the wet signal and,
// scaled by "Feedback" and added to the dry input, goes back into the line. Whatever the chains
// hold is applied again on every pass. The loop runs in sub-blocks of at most 64 frames and its
// delay is never shorter than 64 samples, so the chains always read what an earlier sub-block
// wrote; the loop signal is held to -2..2 whatever the chains do.
class FeedbackMachine : public EffectRack
{
public:
    static constexpr std::uint32_t maxChannels = 12;
    static constexpr std::uint32_t subBlock = 64;

    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept;
        // Shares the loop lines; copies the ramps and the values. A render clone's own lines come
        // from its arena when it is prepared.
        State(const State& other) = default;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        std::array<std::shared_ptr<DelayLine>, maxChannels> loopLines;
        std::array<LinearRamp, maxChannels> delayRamps;
        LinearRamp feedbackRamp;
        LinearRamp dryRamp;
        LinearRamp wetRamp;
        float feedback = 0.5f;
        float mix = 0.5f;
        float delayTime = 0.005f; // seconds
        std::int32_t interpolation = DelayLine::Linear;
        ScratchArena* arena = nullptr; // a render clone's: where its loop lines live
        float preparedRate = 0.0f;     // the rate and block size its lines were made for
        int preparedBlock = 0;
    };

    explicit FeedbackMachine(const String& typeName = String("FeedbackMachine"), const String& name = String(""));
    ~FeedbackMachine() override;

    static unsigned delayTimeId();
    static unsigned feedbackId();
    static unsigned mixId();

    // max(fs x delay time, 64) samples.
    static float loopDelay(float delayTime, float sampleRate) noexcept;
    // What the loop holds of a signal: -2..2, 2 for what is not a number.
    static float boundLoop(float v) noexcept { return v >= -2.0f ? (v <= 2.0f ? v : 2.0f) : (v < -2.0f ? -2.0f : 2.0f); }

    Bus* getFeedbackBus() const noexcept { return feedbackBus.get(); }

    unsigned toParameterId(unsigned index) const override;
    void prepare() override;
    void reset() override;
    std::int32_t getTailLength() override;
    void setBus(unsigned index, Bus* bus) override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    std::unique_ptr<Bus> feedbackBus;
};

} // namespace zeq
