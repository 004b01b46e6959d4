#pragma once

#include "engine/processing/modulation/LFOBase.h"

#include <vector>

namespace zeq
{

class ParametricLFOState : public LFOStateBase
{
public:
    explicit ParametricLFOState(Element* owner) noexcept : LFOStateBase(owner) {}
    ParametricLFOState(const ParametricLFOState& other) noexcept = default;

    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    float shape = 0.0f;
    float pulseWidth = 0.5f;
    float symmetry = 0.0f;
    float swing = 0.0f;
    // Position in cycles, over a pair of cycles: 0 .. 2.
    float accumulator = 0.0f;
};

// The shape of the parametric LFO's one waveform.
struct ParametricShape
{
    float phase = 0.0f;      // "Phase", cycles, -1..1
    float shape = 0.0f;      // "Shape": flat (-1), straight (0), near square (1)
    float symmetry = 0.0f;   // "Symmetry": where the peak sits; ramps at -1 and 1
    float pulseWidth = 0.5f; // "PulseWidth": where the zero crossing sits
    float swing = 0.0f;      // "Swing": every other cycle longer, 0..2

    // The waveform at x cycles (x >= 0), in -1..1.
    float at(float x) const noexcept;
};

// An LFO with one waveform bent continuously by its shape, pulse width, symmetry and swing.
class ParametricLFO : public LFOBase
{
public:
    explicit ParametricLFO(const String& elementName = String(""));
    ~ParametricLFO() override;

    static unsigned freqId();
    static unsigned phaseId();
    static unsigned depthId();
    static unsigned shapeId();
    static unsigned pulseWidthId();
    static unsigned symmetryId();
    static unsigned swingId();
    static unsigned bipolarId();
    static unsigned triggerModeId();

    unsigned toParameterId(unsigned index) const override;
    using LFOBase::renderControl;
    void renderControl(RenderContext& context, ControlSignalSourceState& state, int frames,
                       bool wholeSpan) override;
};

} // namespace zeq
