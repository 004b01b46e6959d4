#pragma once

#include "engine/elements/ElementState.h"

#include <new>
#include <typeinfo>
#include <utility>

namespace zeq
{

// The restart of a source state that holds values only (no memory, lines or tables of its own):
// the copy a voice's clone takes, made in the place of the state made ahead, then the state's own
// prepare, which works out a few numbers from the rate. What a voice takes from its prototype is
// the copy constructor's alone, so a restarted voice starts as a fresh one by construction.
// Extra arguments go to the copy constructor.
template <class State, class... Extra>
bool restartAsClone(State& state, const ElementState& prototype, Extra&&... extra)
{
    if (typeid(state) != typeid(State) || typeid(prototype) != typeid(State))
        return false;
    const auto& from = static_cast<const State&>(prototype);
    state.~State();
    State* restarted = ::new (static_cast<void*>(&state)) State(from, std::forward<Extra>(extra)...);
    restarted->prepare(restarted->getSampleRate(), restarted->getBlockSize());
    return true;
}

} // namespace zeq
