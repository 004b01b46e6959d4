#pragma once

#include <memory>

namespace zeq
{

// The deleter of an object that is either on the heap (deleted) or placed in memory its owner
// takes back as a whole, such as a render clone's arena (destroyed only).
struct PlacedDelete
{
    PlacedDelete() noexcept = default;
    explicit PlacedDelete(bool placedObject) noexcept : placed(placedObject) {}
    template <typename T> PlacedDelete(const std::default_delete<T>&) noexcept {}

    template <typename T> void operator()(T* object) const noexcept
    {
        if (placed)
            object->~T();
        else
            delete object;
    }

    bool placed = false;
};

template <typename T> using PlacedPtr = std::unique_ptr<T, PlacedDelete>;

} // namespace zeq
