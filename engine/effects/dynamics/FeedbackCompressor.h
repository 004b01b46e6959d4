#pragma once

#include "engine/dsp/dynamics/EnvelopeFollower.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/monitoring/SignalMonitoringLink.h"

#include <boost/shared_ptr.hpp>

#include <array>
#include <cstdint>
#include <mutex>

namespace zeq
{

// A compressor of the feedback kind: the gain computer finds, frame by frame, the reduction g
// that the detector would report if it measured the already reduced signal (g = curve(level - g),
// solved by Newton steps). The curve is a smooth soft-knee characteristic limited to the dynamic
// range; the detector is an instant-attack dB peak follower with a release. Two feeds carry the
// detector level and the reduction to a display.
class FeedbackCompressor : public BasicProcessingElement
{
public:
    static constexpr int maxNewtonRounds = 10;
    static constexpr float detectorFloorDb = -100.0f; // the level of 1e-5 and below

    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept : ProcessingElementState(owner) {}
        State(const State& other) noexcept = default;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        float threshold = -20.0f; // dB; a new element starts here, below the description's default
        float ratio = 4.0f;
        float knee = 10.0f;          // dB
        float dynamicRange = 100.0f; // dB
        float attack = 0.0f;         // ms
        float release = 100.0f;      // ms
        float makeup = 0.5f;
        float mix = 1.0f;
        float outputGain = 0.0f; // dB
        float inputGain = 0.0f;  // dB
        float lastReduction = 0.0f; // dB
        EnvelopeFollower detector{};
    };

    // The curve's constants for one set of values.
    struct Curve
    {
        float threshold = 0.0f;
        double s = 1.0;      // sqrt(R - 1)
        double w = 1.0;      // knee width / ln 10
        double range = 0.0;  // D
        double lag = 0.0;    // R x attack in samples
    };

    explicit FeedbackCompressor(const String& name = String(""));
    ~FeedbackCompressor() override;

    static unsigned thresholdId();
    static unsigned ratioId();
    static unsigned kneeId();
    static unsigned dynamicRangeId();
    static unsigned attackId();
    static unsigned releaseId();
    static unsigned makeupId();
    static unsigned mixId();
    static unsigned outputGainId();
    static unsigned inputGainId();

    static Curve curveFor(const State& state, float sampleRate) noexcept;
    // The static curve at z dB above the threshold.
    static double curve(const Curve& c, double z) noexcept;
    // curve(level - g) - g.
    static double feedbackResidual(const Curve& c, double level, double g) noexcept;
    // Turns n detector levels (dB) in place into reductions (dB), starting from last.
    static void computeGainReduction(const Curve& c, float* levels, std::uint32_t n, float& last) noexcept;
    // The automatic makeup in dB at the state's values.
    static double makeupDb(const State& state) noexcept;

    // Message thread: the feeds a display reads, created on first use; each runs while its holder
    // keeps it.
    boost::shared_ptr<SignalMonitoringFIFO> getLevelMonitor();
    boost::shared_ptr<SignalMonitoringFIFO> getGainReductionMonitor();

    unsigned toParameterId(unsigned index) const override;
    void prepare() override;
    bool processesWhenBypassed() override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
    void processSilent(RenderContext& context, ProcessingElementState& state, unsigned frames) override;

private:
    // A feed and the FIFO that replaced a held one at the last prepare, fed until its display
    // takes it.
    struct Feed
    {
        SignalMonitoringLink link;
        boost::shared_ptr<SignalMonitoringFIFO> replacement;
    };

    boost::shared_ptr<SignalMonitoringFIFO> monitor(Feed& feed);
    std::uint32_t feedCapacity() const noexcept;

    std::array<unsigned, 10> aliases{};
    std::mutex feedLock; // message side only: a display's request against a prepare
    std::uint32_t preparedCapacity = 0; // under feedLock: the feeds' size at the last prepare
    Feed levelFeed;
    Feed reductionFeed;
};

} // namespace zeq
