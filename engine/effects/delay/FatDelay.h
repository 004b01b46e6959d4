#pragma once

#include "engine/dsp/delays/DelayLineRecords.h"
#include "engine/effects/TempoSyncSwitch.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <memory>
#include <vector>

namespace zeq
{

// Render state of a FatDelay: the controls and two filtered lines per channel, shared with the
// state's render copies.
class FatDelayState : public ProcessingElementState
{
public:
    explicit FatDelayState(Element* owner) noexcept;
    FatDelayState(const FatDelayState& other) = default;

    void prepare(float sampleRate, int blockSize) override;
    void reset() override;
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    float delayTime = 0.1f;
    float feedback = 0.0f;
    float diffusion = 1.0f;
    float cutoff = 0.0f;
    float mix = 1.0f;
    using LinePairs = std::vector<std::array<std::shared_ptr<FilteredDelayLine>, 2>,
                                  ArenaAllocator<std::array<std::shared_ptr<FilteredDelayLine>, 2>>>;
    LinePairs lines;
    ScratchArena* arena = nullptr; // a render clone's: where its lines live
    float preparedRate = 0.0f;     // the rate its lines were made for
};

// A thickened stereo echo: four filtered lines, all fed with the sum of left and right, at four
// delay times that "Diffusion" spreads apart; two sound on the left, two on the right. Each line
// feeds back only into itself.
class FatDelay : public BasicProcessingElement
{
public:
    explicit FatDelay(const String& name = String(""));
    ~FatDelay() override;

    static unsigned delayTimeId();
    static unsigned feedbackId();
    static unsigned diffusionId();
    static unsigned cutoffId();
    static unsigned mixId();

    TempoSyncSwitch& getSync() noexcept { return sync; }
    // Whether a bus of this many channels is processed (channels 0 and 1 only).
    static bool processes(std::uint32_t channels) noexcept;
    // The delays in samples of lines A, B (channel 0) and C, D (channel 1).
    std::array<double, 4> lineDelays(const FatDelayState& s, float sampleRate) const noexcept;
    // Fits the four lines of channels 0 and 1 to their delays and gives them the cutoff.
    void fitLines(FatDelayState& s, float sampleRate) const;

    unsigned toParameterId(unsigned index) const override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    TempoSyncSwitch sync{TempoSyncSwitch::Kind::DelaySeconds};
};

} // namespace zeq
