/*
 * Holds one function pointer for the whole program that supplies generator seeds. It is called
 * anew for each request, so a replacement affects only seeds drawn later.
 */
#include "engine/effects/lofi/ReducerSeeds.h"

#include <atomic>
#include <ctime>

namespace zeq
{

namespace
{

std::uint32_t processorTime() noexcept
{
    return static_cast<std::uint32_t>(std::clock());
}

std::atomic<ReducerSeedSource> seedSource{&processorTime};

} // namespace

void setReducerSeedSource(ReducerSeedSource source) noexcept
{
    // Relaxed order is enough because only the pointer itself is exchanged.
    seedSource.store(source != nullptr ? source : &processorTime, std::memory_order_relaxed);
}

ReducerSeedSource reducerSeedSource() noexcept
{
    return seedSource.load(std::memory_order_relaxed);
}

std::uint32_t nextReducerSeed() noexcept
{
    return seedSource.load(std::memory_order_relaxed)();
}

} // namespace zeq
