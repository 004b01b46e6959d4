#pragma once

#include "engine/elements/ElementState.h"

#include <memory>
#include <new>
#include <type_traits>

namespace zeq
{

// For a state whose copy takes no memory and whose prepare neither allocates nor clears a whole
// line: a restart becomes the prototype's copy prepared again in place, which is what a clone and
// its prepare make. The state's own prepare runs, not the virtual one (S is the exact class:
// restartable() checks it).
template <typename S> bool restartAsCopy(S& self, const ElementState& prototype) noexcept
{
    static_assert(std::is_nothrow_copy_constructible_v<S>, "a restart must not throw or allocate");
    const auto& from = static_cast<const S&>(prototype);
    const float rate = self.getSampleRate();
    const int block = self.getBlockSize();
    std::destroy_at(&self);
    S* again = std::launder(::new (static_cast<void*>(&self)) S(from));
    again->S::prepare(rate, block);
    return true;
}

} // namespace zeq
