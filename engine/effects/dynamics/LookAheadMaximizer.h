#pragma once

#include "engine/dsp/delays/DelayLine.h"
#include "engine/dsp/dynamics/DualReleaseSmoother.h"
#include "engine/dsp/dynamics/MovingAverage.h"
#include "engine/dsp/dynamics/SlewLimiter.h"
#include "engine/dsp/dynamics/SlidingMax.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/monitoring/SignalMonitoringLink.h"
#include "utils/render/ArenaVector.h"

#include <boost/shared_ptr.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace zeq
{

// Registry ids of one maximiser's parameters, in registration order.
struct LookAheadMaximizerIds
{
    unsigned threshold = 0;
    unsigned attack = 0;
    unsigned lookahead = 0;
    unsigned release = 0;
    unsigned ceiling = 0;
    unsigned knee = 0;
    unsigned releaseBlend = 0;
    unsigned slewRate = 0;
};

// Registers the eight descriptions of one maximiser (each maximiser has its own).
LookAheadMaximizerIds registerLookAheadMaximizerDescriptions();

// Render state of a look-ahead maximiser. The blocks are built at prepare, for the longest
// look-ahead, so neither a block nor a Lookahead change allocates; a clone carries the eight
// values only and is prepared before it renders, taking its blocks from its arena.
class LookAheadMaximizerState : public ProcessingElementState
{
public:
    explicit LookAheadMaximizerState(Element* owner) noexcept : ProcessingElementState(owner) {}
    LookAheadMaximizerState(const LookAheadMaximizerState& other, ScratchArena* arena = nullptr) noexcept;

    void prepare(float sampleRate, int blockSize) override;
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    // The longest look-ahead in frames at a rate: 2 x trunc(fs x 20 ms x 0.0005), at least 2.
    static std::int32_t longestLookahead(float sampleRate) noexcept;
    // The look-ahead of Lookahead ms at a rate, 2 x trunc(fs x Lookahead x 0.0005), held inside
    // 2 .. longestLookahead (a value set outside 1 .. 20 ms goes no further).
    static std::int32_t lookaheadFrames(float lookaheadMs, float sampleRate) noexcept;
    // A new length resizes the window and the gain stages; nothing when it has not changed and
    // the update is not forced.
    void updateLookahead(bool force) noexcept;
    bool isBuilt() const noexcept { return peakHold.has_value(); }

    float threshold = -6.0f;
    float attack = 0.0f;
    float release = 10.0f;
    float ceiling = -0.1f;
    float knee = 0.0f;
    float releaseBlend = 0.1f;
    float slewRate = 20.0f;
    float lookahead = 2.0f;
    std::int32_t lookaheadLength = 0;
    std::int32_t lookaheadCapacity = 0;
    std::optional<SlidingMax> peakHold;
    std::array<std::optional<MovingAverage>, 2> gainSmoothers;
    DualReleaseSmoother releaseSmoother;
    SlewLimiter slew;
    ArenaVector<DelayLine> delayLines;
    // The stages' and lines' layout, of the last prepare.
    float preparedRate = 0.0f;
    int preparedBlock = 0;
};

// A look-ahead maximiser: everything below Threshold is raised by Ceiling - Threshold dB and
// every peak above it is brought down to Ceiling. A dB-domain gain computer with a soft knee, a
// limited fall, attack and a two-speed release is held over the look-ahead window and smoothed by
// two moving averages, while the audio waits in a delay line of the same length. Two feeds hand
// the detector level (dB) and the held level excess to an editor that asks for them.
class LookAheadMaximizer : public BasicProcessingElement
{
public:
    using State = LookAheadMaximizerState;

    ~LookAheadMaximizer() override;

    unsigned toParameterId(unsigned index) const override;
    void prepare() override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

    // Message thread: the editor's FIFOs, created on first use; the element keeps only weak
    // references, so a dropped FIFO stops the feed.
    boost::shared_ptr<SignalMonitoringFIFO> getInputLevelFeed();
    boost::shared_ptr<SignalMonitoringFIFO> getReductionFeed();

    const LookAheadMaximizerIds& parameterIds() const noexcept { return ids; }

protected:
    // generic: the ids "Param0".. reach, in order.
    LookAheadMaximizer(const char* typeKey, const String& name, const LookAheadMaximizerIds& ids,
                       std::span<const unsigned> generic);

    SignalMonitoringLink inputLevelFeed;
    SignalMonitoringLink reductionFeed;

private:
    std::uint32_t feedCapacity() const noexcept;

    LookAheadMaximizerIds ids;
    std::array<unsigned, 8> aliases{};
    std::size_t aliasCount = 0;
};

} // namespace zeq
