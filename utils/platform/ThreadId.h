#pragma once

#include <cstdint>

#include <pthread.h>

namespace zeq
{

// The calling thread, as a number never 0: cheap, lock-free and allocation-free on any thread
// (no thread-local, whose first read in a loaded module may allocate).
inline std::uint64_t currentThreadId() noexcept
{
    return static_cast<std::uint64_t>(pthread_self());
}

} // namespace zeq
