#pragma once

#include "utils/render/ArenaAllocator.h"
#include "utils/render/ScratchArena.h"

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace zeq
{

// A vector whose storage comes from a scratch arena when it has one, else from the heap. Render
// states cloned into an arena hold their per-channel records in it, so a clone and its
// preparation take no heap memory; the element's own states, built without an arena, use the
// heap. Arena storage is never freed on its own: it goes with the arena.
template <typename T> class ArenaVector
{
public:
    ArenaVector() noexcept = default;
    explicit ArenaVector(ScratchArena* storage) noexcept : allocator(storage) {}
    ArenaVector(const ArenaVector&) = delete;
    ArenaVector& operator=(const ArenaVector&) = delete;
    ArenaVector(ArenaVector&& other) noexcept
        : allocator(other.allocator), items(other.items), count(other.count), capacity(other.capacity)
    {
        other.items = nullptr;
        other.count = 0;
        other.capacity = 0;
    }
    ArenaVector& operator=(ArenaVector&&) = delete;
    ~ArenaVector() { release(); }

    // Keeps the first elements and constructs the new ones from args (value-initialised without
    // any: zero for numbers). Growing moves the elements into max(n, 1.5 x capacity) new slots.
    template <typename... Args> void resize(std::size_t n, const Args&... args)
    {
        if (n > capacity)
            grow(n > capacity + capacity / 2 ? n : capacity + capacity / 2);
        for (std::size_t i = count; i < n; ++i)
            ::new (static_cast<void*>(items + i)) T(args...);
        for (std::size_t i = n; i < count; ++i)
            items[i].~T();
        count = n;
    }

    // Sets every element to value.
    void fill(const T& value)
    {
        for (std::size_t i = 0; i < count; ++i)
            items[i] = value;
    }

    std::size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    T* data() noexcept { return items; }
    const T* data() const noexcept { return items; }
    T& operator[](std::size_t i) noexcept { return items[i]; }
    const T& operator[](std::size_t i) const noexcept { return items[i]; }
    T* begin() noexcept { return items; }
    T* end() noexcept { return items + count; }
    const T* begin() const noexcept { return items; }
    const T* end() const noexcept { return items + count; }
    ScratchArena* getArena() const noexcept { return allocator.getArena(); }

private:
    void grow(std::size_t slots)
    {
        T* fresh = allocator.allocate(slots);
        for (std::size_t i = 0; i < count; ++i)
        {
            ::new (static_cast<void*>(fresh + i)) T(std::move(items[i]));
            items[i].~T();
        }
        freeStorage();
        items = fresh;
        capacity = slots;
    }

    void release() noexcept
    {
        for (std::size_t i = 0; i < count; ++i)
            items[i].~T();
        count = 0;
        freeStorage();
        items = nullptr;
        capacity = 0;
    }

    void freeStorage() noexcept
    {
        allocator.deallocate(items, capacity);
    }

    ArenaAllocator<T> allocator;
    T* items = nullptr;
    std::size_t count = 0;
    std::size_t capacity = 0;
};

} // namespace zeq
