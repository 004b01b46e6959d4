#pragma once

#include "engine/effects/eq/SharedFilterCore.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstdint>

namespace zeq
{

// Render state of an FxFilter: a low-pass core and a high-pass core on the bipolar table
// mapping. A clone shares its source's cores until its own prepare replaces them.
class FxFilterState : public ProcessingElementState
{
public:
    // Both cores made with their controls at 0 and prepared for one channel at 44100 Hz.
    explicit FxFilterState(Element* owner);
    // The controls and the cores of other, shared; arena is where this state lives (null on
    // the heap), and where its prepare takes its new cores from.
    FxFilterState(const FxFilterState& other, ScratchArena* arena) noexcept;

    // Each core replaced by a new one for the channel count of bus 0 and the rate, its controls
    // kept: histories and crossfade start over. A state in an arena takes the new cores from it
    // and never from the heap; when the arena has no room the state passes its input unchanged.
    void prepare(float sampleRate, int blockSize) override;
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    // The controls, kept here as well so they survive a core that could not be made.
    float lowFreq = 0.0f;
    float lowQ = 0.0f;
    float highFreq = 0.0f;
    float highQ = 0.0f;
    SharedFilterCore lowFilter;
    SharedFilterCore highFilter;
    ScratchArena* arena = nullptr;
};

// The legacy band-limiting filter: a low-pass followed by a high-pass, each off at 0.
class FxFilter : public BasicProcessingElement
{
public:
    explicit FxFilter(const String& name = String(""));
    ~FxFilter() override;

    // The table mapping both cores run with.
    static constexpr int tableMapping = 2;

    // Registry ids of "LowFreq", "HighFreq", "LowQ", "HighQ".
    static unsigned lowFreqId();
    static unsigned highFreqId();
    static unsigned lowQId();
    static unsigned highQId();

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    std::array<unsigned, 4> aliases{};
};

} // namespace zeq
