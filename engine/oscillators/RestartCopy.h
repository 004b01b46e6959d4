#pragma once

#include <memory>
#include <type_traits>

namespace zeq
{

// The restart of a voice state that holds nothing in a voice's arena, whose destructor gives back
// what it holds without waiting (as the voice's end does for a fresh state) and whose prepare only
// sets values from the rate: the state made ahead is rebuilt in place as the prototype's copy, as a
// clone makes it, and prepared again, so no field can be left behind. The caller's restartable()
// has checked that the state is exactly of class State; the prototype is read only.
template <class State> bool restartAsCopy(State& state, const State& prototype) noexcept
{
    static_assert(std::is_nothrow_copy_constructible_v<State>, "a restart cannot throw");
    const float sampleRate = state.getSampleRate();
    const int blockSize = state.getBlockSize();
    std::destroy_at(&state);
    State* copy = std::construct_at(&state, prototype);
    copy->State::prepare(sampleRate, blockSize);
    return true;
}

} // namespace zeq
