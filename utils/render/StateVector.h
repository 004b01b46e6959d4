#pragma once

#include "utils/render/ArenaAllocator.h"

#include <vector>

namespace zeq
{

// A render state's vector: in the arena of a render clone (a voice's), else on the heap. A copy
// draws from the same place as its source, so a clone made from a state without an arena takes
// nothing from its own until its vectors are bound to it (bindToArena).
template <typename T> using StateVector = std::vector<T, ArenaAllocator<T>>;

} // namespace zeq
