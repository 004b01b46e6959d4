/*
 * Keeps one process-wide atomic tally; being relaxed, it orders no other memory, including the
 * written values.
 */
#include "engine/parameters/ParameterWrites.h"

#include <atomic>

namespace zeq
{

namespace
{
std::atomic<std::uint64_t> writes{0};
}

void countParameterWrite() noexcept
{
    writes.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t parameterWriteCount() noexcept
{
    return writes.load(std::memory_order_relaxed);
}

} // namespace zeq
