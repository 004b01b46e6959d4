#pragma once

#include "utils/render/ArenaAllocator.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <memory>

namespace zeq
{

// An object held through a shared pointer, with its control block in the arena when there is one
// (a render clone's, so that preparing it takes no heap memory), else on the heap.
template <typename T, typename... Args> std::shared_ptr<T> makeSharedIn(ScratchArena* arena, const Args&... args)
{
    if (arena == nullptr)
        return std::make_shared<T>(args...);
    return std::allocate_shared<T>(ArenaAllocator<T>(arena), args...);
}

// The same for the records held through boost's pointers.
template <typename T, typename... Args>
boost::shared_ptr<T> makeBoostSharedIn(ScratchArena* arena, const Args&... args)
{
    if (arena == nullptr)
        return boost::make_shared<T>(args...);
    return boost::allocate_shared<T>(ArenaAllocator<T>(arena), args...);
}

} // namespace zeq
