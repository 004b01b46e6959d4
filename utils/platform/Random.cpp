/*
 * Steps one shared generator state atomically for all threads.
 */
#include "utils/platform/Random.h"

#include <atomic>

namespace zeq
{

namespace
{
std::atomic<std::uint32_t> sharedRandState{1};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
} // namespace

int rand() noexcept
{
    std::uint32_t current = sharedRandState.load(std::memory_order_relaxed);
    std::uint32_t next;
    do
    {
        // A failed exchange reloads current, so next is computed afresh. From state 1, next is
        // 2745024 and the result is 41.
        next = current * 214013u + 2531011u;
    } while (!sharedRandState.compare_exchange_weak(current, next, std::memory_order_relaxed));
    return static_cast<int>((next >> 16) & 0x7fffu);
}

void srand(std::uint32_t seed) noexcept
{
    sharedRandState.store(seed, std::memory_order_relaxed);
}

} // namespace zeq
