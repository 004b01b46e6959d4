#pragma once

// A std::vector whose storage starts on a 64-byte boundary, for buffers that vector kernels and
// the FFT read (their fast paths want aligned arrays). Allocation goes through the aligned heap
// helpers, so it is for preparation, not for the audio thread.

#include "utils/vector/Vector.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

namespace zeq
{

template <class T> struct AlignedAllocator
{
    using value_type = T;

    AlignedAllocator() noexcept = default;
    template <class U> AlignedAllocator(const AlignedAllocator<U>&) noexcept {}

    T* allocate(std::size_t n)
    {
        if (n > std::numeric_limits<std::uint32_t>::max() / sizeof(T))
            throw std::bad_alloc();
        auto* p = ippAllocBytes(static_cast<std::uint32_t>(n * sizeof(T)));
        if (p == nullptr)
            throw std::bad_alloc();
        return reinterpret_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { ippRelease(p); }

    template <class U> bool operator==(const AlignedAllocator<U>&) const noexcept { return true; }
};

template <class T> using AlignedVector = std::vector<T, AlignedAllocator<T>>;

} // namespace zeq
