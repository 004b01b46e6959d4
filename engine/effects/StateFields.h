#pragma once

#include "engine/elements/Element.h"
#include "engine/parameters/StateBindings.h"
#include "engine/parameters/ParameterInfo.h"

namespace zeq
{

// Parameter bindings onto one field of an effect's render state, the same bindings the players
// use. The setter stores the value as given (no range limiting on this path) and, when the state
// has a dirty flag named, sets it so the next process recomputes what depends on the value.
namespace statefields
{

template <class State, typename T, T State::*Field> T get(void*, const ElementState& state)
{
    return static_cast<const State&>(state).*Field;
}

template <class State, auto Dirty> void markDirty(State& state) noexcept
{
    state.*Dirty = true;
}

} // namespace statefields

// A binding of the registered parameter id to State::*Field.
template <class State, typename T, T State::*Field>
ParameterInfo<T>* bindStateField(Element& element, unsigned id)
{
    return bindStateField<T, Field>(element, id);
}

// The same, also setting the state's bool Dirty (a member of State or of a base).
template <class State, typename T, T State::*Field, auto Dirty>
ParameterInfo<T>* bindStateFieldDirty(Element& element, unsigned id)
{
    return bindStateFieldThen<T, Field, &statefields::markDirty<State, Dirty>>(element, id);
}

} // namespace zeq
