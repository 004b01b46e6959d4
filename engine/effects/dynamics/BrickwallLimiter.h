#pragma once

#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/ArenaVector.h"

#include <array>
#include <cstdint>

namespace zeq
{

// Render state of the studio limiter: the values with what they give, the peak envelope and the
// smoothed gain, and per channel of bus 0 the two delay stages (64 and 200 frames) with the
// running minima of the target gain over the second one. A clone copies all of it, into its
// arena.
class BrickwallLimiterState : public ProcessingElementState
{
public:
    static constexpr std::uint32_t inputLength = 64;
    static constexpr std::uint32_t delayLength = 200;
    // Frames between a sample's arrival and its output: 63 + 199.
    static constexpr std::int32_t delayFrames = 262;

    explicit BrickwallLimiterState(Element* owner) noexcept : ProcessingElementState(owner) {}
    BrickwallLimiterState(const BrickwallLimiterState& other, ScratchArena* arena = nullptr) noexcept;

    void prepare(float sampleRate, int blockSize) override;
    void reset() override;
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    // thresholdGain and marginGain together; marginGain alone; the release pair (computed only
    // while the element is prepared).
    void updateThresholdGains() noexcept;
    void updateMarginGain() noexcept;
    void updateRelease() noexcept;

    float mix = 1.0f;
    float threshold = 0.0f;
    float margin = 0.0f;
    float release = 100.0f;
    float thresholdGain = 1.0f;
    float releaseCoef = 0.0f;
    float releaseStep = 1.0f;
    float marginGain = 1.0f;
    float envelope = 0.0f;
    float envelopeDecay = 0.0f;
    float gain = 1.0f;
    ArenaVector<std::array<float, inputLength>> inputRings;
    ArenaVector<std::array<float, delayLength>> delayRings;
    std::array<float, delayLength> minHistory{};
    std::uint32_t inputIndex = 0;
    std::uint32_t delayIndex = 0;
};

// "Studio Limiter": a peak limiter with a fixed look-ahead of 262 frames. Every peak above
// Threshold is brought down to it before it comes out, the signal is raised by Margin - Threshold
// dB so that output peaks sit at Margin, and the gain recovers with the Release time. The
// look-ahead is not reported as latency. Other effects build their own and drive them through
// the ordinary element interface.
class BrickwallLimiter : public BasicProcessingElement
{
public:
    explicit BrickwallLimiter(const String& name = String(""));
    ~BrickwallLimiter() override;

    // Registry ids of "Threshold", "Margin", "Release", "Mix".
    static const std::array<unsigned, 4>& ids();

    unsigned toParameterId(unsigned index) const override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    // The Release time in frames plus the look-ahead, so the delayed frames all come out before
    // the silent processing takes over.
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
};

} // namespace zeq
