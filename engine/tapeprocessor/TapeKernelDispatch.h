#pragma once

#include "engine/tape/TapeMachine.h"

#include <type_traits>
#include <utility>

namespace zeq
{

// A channel that is one tape machine is its own primary machine; a channel of several says
// which one's settings choose the instance (tapePrimaryMachine of its own type).
template <TapeLayout L> const TapeMachine<L>& tapePrimaryMachine(const TapeMachine<L>& machine) noexcept
{
    return machine;
}

// Runs the kernel instance of the first channel's noise-reduction encoder and decoder (the
// setters write every channel alike), chosen once per block so that the per-sample code tests
// neither: kernel.template operator()<E, D>(). False, and nothing run, without a channel or for a
// type outside 0..3.
template <class Channels, class Kernel> bool runTapeKernelInstance(const Channels& channels, Kernel&& kernel)
{
    if (channels.empty())
        return false;
    const auto& machine = tapePrimaryMachine(channels.front());
    using Machine = std::remove_cvref_t<decltype(machine)>;
    return Machine::dispatch(machine.encoderType, machine.decoderType, std::forward<Kernel>(kernel));
}

} // namespace zeq
