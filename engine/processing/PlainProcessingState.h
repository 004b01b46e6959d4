#pragma once

#include "engine/processing/ProcessingElement.h"

#include <typeinfo>

namespace zeq
{

// The state of an element that renders with the base's values alone (a display, a container):
// restartable, where the base state is not.
class PlainProcessingState : public ProcessingElementState
{
public:
    using ProcessingElementState::ProcessingElementState;
    PlainProcessingState(const PlainProcessingState& other) noexcept = default;

    ElementState* clone(ScratchArena& arena) const override
    {
        return new (arena) PlainProcessingState(*this);
    }
    bool restartable() const override { return typeid(*this) == typeid(PlainProcessingState); }
    bool restartFrom(const ElementState& prototype) override
    {
        restartValuesFrom(static_cast<const ProcessingElementState&>(prototype));
        return true;
    }
};

} // namespace zeq
