#pragma once

#include "engine/processing/ProcessingElement.h"

namespace zeq
{

class ParameterOwner;
template <typename T> class ParameterInfo;

// The render state of a container that places its signal with a "Gain" and a "Pan" (the aux
// effect, the synth containers), and the two parameters bound to it.
class GainPanState : public ProcessingElementState
{
public:
    using ProcessingElementState::ProcessingElementState;
    GainPanState(const GainPanState& other) noexcept = default;

    ElementState* clone(ScratchArena& arena) const override;
    // Values only: a restart takes them as a clone does.
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    // The registered gain and pan parameters of owner on the two fields.
    static ParameterInfo<float>* bindGain(ParameterOwner& owner, unsigned id);
    static ParameterInfo<float>* bindPan(ParameterOwner& owner, unsigned id);

    void restartValuesFrom(const GainPanState& other) noexcept
    {
        ProcessingElementState::restartValuesFrom(other);
        gain = other.gain;
        pan = other.pan;
    }

    float gain = 1.0f;
    float pan = 0.0f;
};

} // namespace zeq
