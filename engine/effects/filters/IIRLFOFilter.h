#pragma once

#include "engine/effects/filters/KeyTrackedFilter.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/ArenaVector.h"

#include <array>
#include <cstdint>

namespace zeq
{

// Render state of an IIRLFOFilter: the values, the note, the pole radius and angle with the DC
// normalisation, and per channel of bus 0 the output and the scaled difference term.
class IIRLFOFilterState : public ProcessingElementState
{
public:
    explicit IIRLFOFilterState(Element* owner) noexcept : ProcessingElementState(owner) {}
    // Copies the values and the note; the channel vectors start empty in arena (the heap when
    // null) until prepare sizes them.
    IIRLFOFilterState(const IIRLFOFilterState& other, ScratchArena* arena = nullptr) noexcept;

    void prepare(float sampleRate, int blockSize) override;
    void reset() override;
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    // Recomputes w, r, r2 and gain; clears dirty.
    void design() noexcept;

    float freq = 1000.0f;
    float q = 0.0f;
    float keyTracking = 0.0f;
    float note = 60.0f;
    float w = 0.0f;
    float r = 0.0f;
    float r2 = 0.0f;
    float gain = 1.0f;
    ArenaVector<float> outputs;
    ArenaVector<float> velocities;
    bool dirty = true;
};

// "LowPass 12": a resonant two-pole low-pass with unity gain at DC whose resonance draws the
// poles towards the unit circle. Its parameters are the three shared filter parameters.
class IIRLFOFilter : public KeyTrackedFilter<IIRLFOFilter, 3>
{
public:
    using State = IIRLFOFilterState;

    explicit IIRLFOFilter(const String& name = String(""));
    ~IIRLFOFilter() override;

    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
};

} // namespace zeq
