#pragma once

#include "engine/elements/Element.h"
#include "engine/parameters/ParameterInfo.h"

namespace zeq
{

// Parameter bindings onto one field of an effect's render state. The setter stores the value as
// given (no range limiting on this path) and, when the state has a dirty flag named, sets it so
// the next process recomputes what depends on the value.
namespace statefields
{

template <class State, typename T, T State::*Field> T get(void*, const ElementState& state)
{
    return static_cast<const State&>(state).*Field;
}

template <class State, typename T, T State::*Field> void set(void*, ElementState& state, ParameterArg<T> value)
{
    static_cast<State&>(state).*Field = value;
}

template <class State, typename T, T State::*Field, bool State::*Dirty>
void setDirty(void*, ElementState& state, ParameterArg<T> value)
{
    State& s = static_cast<State&>(state);
    s.*Field = value;
    s.*Dirty = true;
}

} // namespace statefields

// A binding of the registered parameter id to State::*Field.
template <class State, typename T, T State::*Field>
ParameterInfo<T>* bindStateField(Element& element, unsigned id)
{
    return new ParameterInfo<T>(element, id, ParameterGetter<T>(&element, &statefields::get<State, T, Field>),
                                ParameterSetter<T>(&element, &statefields::set<State, T, Field>));
}

// The same, also setting State::*Dirty.
template <class State, typename T, T State::*Field, bool State::*Dirty>
ParameterInfo<T>* bindStateFieldDirty(Element& element, unsigned id)
{
    return new ParameterInfo<T>(element, id, ParameterGetter<T>(&element, &statefields::get<State, T, Field>),
                                ParameterSetter<T>(&element, &statefields::setDirty<State, T, Field, Dirty>));
}

} // namespace zeq
