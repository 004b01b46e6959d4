#pragma once

#include "utils/render/ArenaAllocator.h"
#include "utils/vector/PlacedPtr.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <memory>
#include <memory_resource>
#include <new>
#include <utility>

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

template <typename T> using ArenaUniquePtr = PlacedPtr<T>;

// An object owned alone, in the arena when there is one (null when a fixed arena is full), else
// on the heap.
template <typename T, typename... Args> ArenaUniquePtr<T> makeUniqueIn(ScratchArena* arena, Args&&... args)
{
    if (arena == nullptr)
        return ArenaUniquePtr<T>(new T(std::forward<Args>(args)...));
    static_assert(alignof(T) <= ScratchArena::alignment, "arena pieces are 16-byte aligned");
    void* memory = arena->allocate(sizeof(T));
    if (memory == nullptr)
        return ArenaUniquePtr<T>();
    return ArenaUniquePtr<T>(new (memory) T(std::forward<Args>(args)...), PlacedDelete(true));
}

// A memory resource that takes from the arena and gives nothing back singly, placed in the arena
// itself: for the holders below the arena's layer that keep their memory through one.
class ArenaResource final : public std::pmr::memory_resource
{
public:
    explicit ArenaResource(ScratchArena& storage) noexcept : arena(storage) {}

    static std::pmr::memory_resource* in(ScratchArena& storage) noexcept
    {
        void* memory = storage.allocate(sizeof(ArenaResource));
        return memory != nullptr ? new (memory) ArenaResource(storage) : nullptr;
    }

private:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override
    {
        if (alignment > ScratchArena::alignment)
            throw std::bad_alloc();
        void* p = arena.allocate(bytes);
        if (p == nullptr)
            throw std::bad_alloc(); // a fixed arena that is full
        return p;
    }
    void do_deallocate(void*, std::size_t, std::size_t) override {}
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

    ScratchArena& arena;
};

} // namespace zeq
