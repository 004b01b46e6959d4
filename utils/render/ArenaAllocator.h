#pragma once

#include "utils/render/ScratchArena.h"

#include <cstddef>
#include <limits>
#include <new>
#include <type_traits>

namespace zeq
{

// Allocator of the engine's per-state vectors. Bound to a scratch arena, it takes storage from
// the arena and never frees it singly (the arena reclaims it when its mark is restored or it
// goes); unbound, it uses the heap and frees normally. Two allocators are equal when they draw
// from the same place, so a container may hand storage between them only then.
template <typename T> class ArenaAllocator
{
public:
    using value_type = T;
    // A container moved into another takes the source's storage and its allocator with it.
    using propagate_on_container_move_assignment = std::true_type;

    ArenaAllocator() noexcept = default;
    explicit ArenaAllocator(ScratchArena* storage) noexcept : arena(storage) {}
    template <typename U> ArenaAllocator(const ArenaAllocator<U>& other) noexcept : arena(other.getArena()) {}

    // Throws std::bad_alloc when the request cannot be met (a fixed arena that is full included).
    T* allocate(std::size_t n)
    {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T))
            throw std::bad_alloc();
        if (arena == nullptr)
            return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(alignof(T))));
        void* p = arena->allocate(n * sizeof(T));
        if (p == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }

    void deallocate(T* p, std::size_t) noexcept
    {
        if (arena == nullptr && p != nullptr)
            ::operator delete(p, std::align_val_t(alignof(T)));
    }

    ScratchArena* getArena() const noexcept { return arena; }
    bool isBound() const noexcept { return arena != nullptr; }

    template <typename U> bool operator==(const ArenaAllocator<U>& other) const noexcept
    {
        return arena == other.getArena();
    }

    static_assert(alignof(T) <= ScratchArena::alignment, "arena pieces are 16-byte aligned");

private:
    ScratchArena* arena = nullptr;
};

// Binds an empty container to the arena when one is given (a render clone's), so that what it
// holds from then on is taken there; without an arena it stays as it is.
template <typename Container> void bindToArena(Container& container, ScratchArena* arena)
{
    if (arena != nullptr)
        container = Container(typename Container::allocator_type(arena));
}

} // namespace zeq
