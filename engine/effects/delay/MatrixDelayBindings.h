#pragma once

#include "engine/effects/StateFields.h"
#include "engine/effects/delay/MatrixDelayChannel.h"
#include "engine/processing/BasicProcessingElement.h"

namespace zeq
{

// Bindings of the width-and-rotation delays whose values enter the tail length: the setter
// stores the value, optionally marks a flag, and invalidates the element's cached tail.
namespace matrixdelay
{

template <class State, typename T, T State::*Field>
void setTail(void* element, ElementState& state, ParameterArg<T> value)
{
    static_cast<State&>(state).*Field = value;
    static_cast<BasicProcessingElement*>(element)->invalidateTail();
}

template <class State, typename T, T State::*Field, bool State::*Dirty>
void setDirtyTail(void* element, ElementState& state, ParameterArg<T> value)
{
    State& s = static_cast<State&>(state);
    s.*Field = value;
    s.*Dirty = true;
    static_cast<BasicProcessingElement*>(element)->invalidateTail();
}

template <class State, typename T, T State::*Field>
ParameterInfo<T>* bindTail(BasicProcessingElement& element, unsigned id)
{
    return new ParameterInfo<T>(element, id, ParameterGetter<T>(&element, &statefields::get<State, T, Field>),
                                ParameterSetter<T>(static_cast<void*>(&element), &setTail<State, T, Field>));
}

template <class State, typename T, T State::*Field, bool State::*Dirty>
ParameterInfo<T>* bindDirtyTail(BasicProcessingElement& element, unsigned id)
{
    return new ParameterInfo<T>(element, id, ParameterGetter<T>(&element, &statefields::get<State, T, Field>),
                                ParameterSetter<T>(static_cast<void*>(&element),
                                                   &setDirtyTail<State, T, Field, Dirty>));
}

// The Interpolation list, set on every channel of the state.
template <class State> void setInterpolation(void*, ElementState& state, int value)
{
    State& s = static_cast<State&>(state);
    s.interpolation = MatrixDelayChannel::interpolationOf(value);
    for (MatrixDelayChannel& c : s.channels)
        c.setInterpolation(s.interpolation);
}

template <class State> int getInterpolation(void*, const ElementState& state)
{
    return static_cast<const State&>(state).interpolation;
}

template <class State> ParameterInfo<int>* bindInterpolation(BasicProcessingElement& element, unsigned id)
{
    return new ParameterInfo<int>(element, id, ParameterGetter<int>(&element, &getInterpolation<State>),
                                  ParameterSetter<int>(&element, &setInterpolation<State>));
}

} // namespace matrixdelay

} // namespace zeq
