#pragma once

#include <cstdint>

namespace zeq
{

// The 15-bit linear congruential generator the engine's random code was tuned for
// (results 0..32767). The C library's rand is not used: its range differs here and it
// takes a lock.
class Rand15
{
public:
    static constexpr int maxValue = 0x7fff;

    constexpr explicit Rand15(std::uint32_t seed = 1) noexcept : state(seed) {}

    constexpr void seed(std::uint32_t newSeed) noexcept { state = newSeed; }

    constexpr int next() noexcept
    {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7fffu);
    }

    constexpr std::uint32_t getState() const noexcept { return state; }

private:
    std::uint32_t state;
};

inline constexpr int RAND15_MAX = Rand15::maxValue;

// One process-wide generator that stands in for rand/srand. Lock-free (a compare-exchange
// on one atomic word), so it is safe on the audio thread and from several threads.
// Starts with seed 1.
int rand() noexcept;
void srand(std::uint32_t seed) noexcept;

} // namespace zeq
