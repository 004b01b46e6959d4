#pragma once

#include <cstdint>

namespace zeq
{

// Where the random generators of a new reducer state take their seeds: the processor-time clock
// unless replaced (tests inject a fixed source; null restores the clock). Each new state asks
// once per generator, the jitter's first.
using ReducerSeedSource = std::uint32_t (*)();
void setReducerSeedSource(ReducerSeedSource source) noexcept;
ReducerSeedSource reducerSeedSource() noexcept;
std::uint32_t nextReducerSeed() noexcept;

// One step of the reducers' 32-bit linear congruential generators.
constexpr std::uint32_t nextReducerRandom(std::uint32_t seed) noexcept
{
    return seed * 1664525u + 1013904223u;
}

} // namespace zeq
