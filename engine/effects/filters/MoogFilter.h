#pragma once

#include "engine/effects/filters/KeyTrackedFilter.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/ArenaVector.h"

#include <array>
#include <cstdint>

namespace zeq
{

// Render state of a MoogFilter: the values, the note, the ladder's coefficients and per channel
// of bus 0 the last stage input after feedback (stage 0) and the four stage outputs.
class MoogFilterState : public ProcessingElementState
{
public:
    explicit MoogFilterState(Element* owner) noexcept : ProcessingElementState(owner) {}
    // Copies the values and the note; the stage vectors start empty in arena (the heap when null)
    // until prepare sizes them.
    MoogFilterState(const MoogFilterState& other, ScratchArena* arena = nullptr) noexcept;

    void prepare(float sampleRate, int blockSize) override;
    void reset() override;
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    // Recomputes p, k and the feedback; clears dirty.
    void design() noexcept;

    float freq = 1000.0f;
    float q = 0.0f;
    float keyTracking = 0.0f;
    float note = 60.0f;
    float feedback = 0.0f;
    float p = 0.0f;
    float k = -1.0f;
    std::array<ArenaVector<float>, 5> stages;
    bool dirty = true;
};

// "LowPass 24": four one-pole stages in series with negative feedback from the last to the
// input, tuned by an empirical cutoff and resonance compensation. Its parameters are the three
// shared filter parameters.
class MoogFilter : public KeyTrackedFilter<MoogFilter, 3>
{
public:
    using State = MoogFilterState;

    explicit MoogFilter(const String& name = String(""));
    ~MoogFilter() override;

    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
};

} // namespace zeq
