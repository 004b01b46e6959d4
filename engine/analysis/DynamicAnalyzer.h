#pragma once

#include "engine/analysis/LevelHistogram.h"
#include "engine/processing/BasicProcessingElement.h"

#include <atomic>
#include <vector>

namespace zeq
{

// Measures how the level of its first channel is distributed: every sample goes into a
// histogram bin (one per decibel of "RangeDecibels" below 0 dBFS), and every 100 ms the
// latest counts fold into a smoothed distribution whose memory is "Decay" seconds. The audio
// passes through unchanged.
class DynamicAnalyzer : public BasicProcessingElement
{
public:
    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner);
        State(const State& other);
        ~State() override;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        // A state of the same element with a fresh histogram.
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        LevelHistogram histogram;
    };

    explicit DynamicAnalyzer(const String& name = String());
    ~DynamicAnalyzer() override;

    static void registerParameterDescriptions();
    static unsigned decayId();
    static unsigned rangeDecibelsId();

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

    // Any thread: once the element is prepared, replaces out with the current distribution
    // (one share per bin, lowest level first); before that out is left as it is.
    void getHistogram(std::vector<float>& out) const;

    float getDecay() const noexcept { return decay.load(std::memory_order_relaxed); }
    float getRangeDecibels() const noexcept { return rangeDecibels.load(std::memory_order_relaxed); }

    // Bins for a range: one per decibel, rounded up, within what the histogram holds.
    static std::uint32_t binCountFor(float range) noexcept;

private:
    std::atomic<float> decay{10.0f};
    std::atomic<float> rangeDecibels{96.0f};
};

} // namespace zeq
