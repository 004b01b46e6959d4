#pragma once

#include "engine/elements/ElementState.h"
#include "engine/processing/ProcessingElement.h"

#include <memory>
#include <new>
#include <type_traits>
#include <typeinfo>

namespace zeq
{

// For a state whose copy takes no memory and whose prepare neither allocates nor clears a whole
// line: a restart becomes the prototype's copy prepared again in place, which is what a clone and
// its prepare make. The state's own prepare runs, not the virtual one (S is the exact class:
// restartable() checks it). A class whose copy may allocate in general passes false for
// nothrowCopy once it has checked that this copy does not.
template <typename S, bool nothrowCopy = true>
bool restartAsCopy(S& self, const ElementState& prototype) noexcept
{
    static_assert(!nothrowCopy || std::is_nothrow_copy_constructible_v<S>,
                  "a restart must not throw or allocate");
    const auto& from = static_cast<const S&>(prototype);
    const float rate = self.getSampleRate();
    const int block = self.getBlockSize();
    std::destroy_at(&self);
    S* again = std::launder(::new (static_cast<void*>(&self)) S(from));
    again->S::prepare(rate, block);
    return true;
}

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
