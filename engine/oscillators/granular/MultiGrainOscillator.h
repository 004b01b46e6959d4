#pragma once

#include "engine/oscillators/granular/MultiGrainOscillatorState.h"
#include "engine/oscillators/granular/SampleCopyOscillator.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace zeq
{

// "MultiGrainOscillator" ("Multi Granular"): one sample played as up to eight streams of short,
// overlapping, windowed grains, each stream with its own read position, spread around a common
// centre in position, pitch and output time. The whole sample is held as 32-bit floats.
//
// The voices read that copy through the pointer their note took: loading, unloading and every
// edit of the sample stop this element's voices under the voice lock before the copy changes.
class MultiGrainOscillator : public SampleCopyOscillator
{
public:
    MultiGrainOscillator();
    ~MultiGrainOscillator() override;

    unsigned toParameterId(unsigned id) const override;
    void writeAttributes(tinyxml2::XMLElement& node, int& version) override;
    void triggerState(OscillatorState& state, RenderContext& context) override;
    void setPitch(OscillatorState& state, RenderContext& context, float pitch) override;
    unsigned render(RenderContext& context, OscillatorState& state, unsigned frames, float** outputs) override;
    std::size_t getVoiceArenaBytes() override;

    // Stream i of n sits at centre + factor x spread: 0 for the middle one of an odd count,
    // then +-1/k, +-2/k ... out to +-1.
    static double spreadFactor(int i, int n) noexcept;

    // Indexed by Window: null for "Triangle" (linear ramps), else a rising half-window of
    // 2^windowTableBits entries.
    static const std::array<const float*, 4>& windowTables();
    static constexpr int windowTableBits = 16;

    // The monitored voice's streams: how many, and where each reads (frames).
    int getDisplayCount() const noexcept { return displayCount.load(std::memory_order_relaxed); }
    double getDisplayPosition(int i) const noexcept;

    static unsigned directionId();
    static unsigned speedId();
    static unsigned positionId();
    static unsigned grainSizeId();
    static unsigned grainSymmetryId();
    static unsigned grainFadeId();
    static unsigned positionVariationId();
    static unsigned numVoicesId();
    static unsigned positionSpreadId();
    static unsigned densityId();
    static unsigned jitterId();
    static unsigned durationVariationId();
    static unsigned detuneId();
    static unsigned windowId();
    static unsigned loopModeId();
    static unsigned reverseId();
    static unsigned timeSpreadId();
    static unsigned pitchVariationId();
    static unsigned pitchCompModeId();

private:
    std::array<std::atomic<double>, 8> displayPositions{};
    std::atomic<int> displayCount{0};
};

} // namespace zeq
