#pragma once

// The bytes a piece of code asks the heap for on the calling thread, through AllocationCounter's
// hooks (the sanitizers' in their builds, support/MallocCounter.cpp's counting malloc in the
// optimised one): the sum of every request and the largest single one.
#include "support/AllocationCounter.h"

#include <algorithm>
#include <atomic>
#include <cstddef>

namespace zeqtest
{

class AllocatedBytes
{
public:
    AllocatedBytes()
    {
        total() = 0;
        largest() = 0;
        AllocationCounter::clear();
        AllocationCounter::tracer().store(&onAllocation);
    }
    ~AllocatedBytes() { AllocationCounter::tracer().store(nullptr); }
    AllocatedBytes(const AllocatedBytes&) = delete;
    AllocatedBytes& operator=(const AllocatedBytes&) = delete;

    // Runs f with counting on; false when this program counts nothing.
    template <class F> bool measure(F&& f)
    {
        if (!AllocationCounter::available())
            return false;
        {
            AllocationCounter::Scope scope;
            f();
        }
        return true;
    }

    std::size_t sum() const noexcept { return total(); }
    std::size_t biggest() const noexcept { return largest(); }

private:
    static void onAllocation(std::size_t bytes)
    {
        total() += bytes;
        largest() = std::max(largest(), bytes);
    }
    static std::size_t& total() noexcept
    {
        static std::size_t n = 0;
        return n;
    }
    static std::size_t& largest() noexcept
    {
        static std::size_t n = 0;
        return n;
    }
};

} // namespace zeqtest
