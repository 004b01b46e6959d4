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

template <class State> void dropTail(State& state)
{
    static_cast<BasicProcessingElement*>(state.element)->invalidateTail();
}

template <class State, bool State::*Dirty> void markDirtyDropTail(State& state)
{
    state.*Dirty = true;
    dropTail(state);
}

template <class State, typename T, T State::*Field>
ParameterInfo<T>* bindTail(BasicProcessingElement& element, unsigned id)
{
    return bindStateFieldThen<T, Field, &dropTail<State>>(element, id);
}

template <class State, typename T, T State::*Field, bool State::*Dirty>
ParameterInfo<T>* bindDirtyTail(BasicProcessingElement& element, unsigned id)
{
    return bindStateFieldThen<T, Field, &markDirtyDropTail<State, Dirty>>(element, id);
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
