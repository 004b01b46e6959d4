#pragma once

#include "engine/dsp/delays/DelayLine.h"
#include "engine/effects/misc/SwellGainComputer.h"
#include "engine/processing/ProcessingElement.h"
#include "utils/render/StateVector.h"

#include <vector>

namespace zeq
{

// An automatic volume swell: every rise of the input level is faded in at 60 dB per rise time,
// every fall passes at once. One gain, from the loudest channel at each frame, goes to every
// channel of the input delayed by 10 ms, so that the gain has fallen before the attack it
// belongs to arrives. A plain processing element: it renders every block, silent or not, and
// its tail never ends.
class Swell : public ProcessingElement
{
public:
    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept : ProcessingElementState(owner) {}
        // Copies the base and the rise time; the gain computer and the delay lines come from
        // prepare.
        State(const State& other) : ProcessingElementState(other), riseTime(other.riseTime) {}

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        float riseTime = 0.2f;
        SwellGainComputer gainComputer;
        StateVector<DelayLine> lines;
        ScratchArena* arena = nullptr; // a render clone's: where its stages and lines live
        // The lines' layout, of the last prepare.
        float preparedRate = 0.0f;
        int preparedBlock = 0;
    };

    explicit Swell(const String& name = String(""));
    ~Swell() override;

    static unsigned riseTimeId();
    // The look-ahead in samples at a rate: 10 ms rounded to a whole sample, in single precision.
    static std::uint32_t lookAheadFrames(float sampleRate) noexcept;
    // The longest delay the lines are made for: 20 ms rounded up.
    static std::uint32_t longestDelayFrames(float sampleRate) noexcept;

    unsigned toParameterId(unsigned index) const override;
    void processSpan(RenderContext& context, ProcessingElementState& state, unsigned frames) override;

private:
    unsigned alias = 0;
};

} // namespace zeq
