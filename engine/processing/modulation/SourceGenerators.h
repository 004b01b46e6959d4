#pragma once

#include <cstdint>

namespace zeq
{

// The random generators of the modulation sources. Each is a plain value with no locks and no
// allocation, so a state can hold its own and clone it; every one gives the same sequence for
// the same seed on every machine.

// 32-bit linear congruential generator: word = word x 1664525 + 1013904223 (mod 2^32).
struct Lcg32
{
    static constexpr std::uint32_t step(std::uint32_t word) noexcept { return word * 1664525u + 1013904223u; }
    // The next word as a fraction in [0, 1).
    static float fraction(std::uint32_t word) noexcept
    {
        return static_cast<float>(static_cast<double>(word) * (1.0 / 4294967296.0));
    }
};

// The minimal-standard Lehmer generator: word = word x 48271 (mod 2^31 - 1), never 0.
struct MinStdRandom
{
    static constexpr std::uint32_t modulus = 2147483647u;

    std::uint32_t word = 1;

    // A seed folded into 1 .. 2^31 - 2.
    static std::uint32_t fold(std::uint64_t seed) noexcept
    {
        const auto w = static_cast<std::uint32_t>(seed % modulus);
        return w == 0 ? 1u : w;
    }
    std::uint32_t next() noexcept
    {
        word = static_cast<std::uint32_t>(static_cast<std::uint64_t>(word) * 48271u % modulus);
        return word;
    }
    // (word - 1) / 2^31 in single precision: [0, 1).
    float uniform() noexcept { return static_cast<float>(next() - 1u) * (1.0f / 2147483648.0f); }
};

// Gaussian deviates by the Marsaglia polar method over a MinStdRandom, the second deviate of a
// pair kept for the next draw.
struct PolarNormal
{
    float mean = 0.0f;
    float deviation = 1.0f;
    bool hasSpare = false;
    float spare = 0.0f;

    void reset(float newMean, float newDeviation) noexcept
    {
        mean = newMean;
        deviation = newDeviation;
        hasSpare = false;
        spare = 0.0f;
    }
    // A standard normal deviate.
    float standard(MinStdRandom& uniform) noexcept;
    // mean + deviation x a standard normal deviate.
    float next(MinStdRandom& uniform) noexcept { return mean + deviation * standard(uniform); }
};

// MT19937 (32-bit) with its standard seeding, in 32-bit words so that a state holding one stays
// small.
class Mt19937
{
public:
    static constexpr int stateSize = 624;
    static constexpr std::uint32_t defaultSeed = 5489u;

    explicit Mt19937(std::uint32_t seed = defaultSeed) noexcept { this->seed(seed); }

    void seed(std::uint32_t value) noexcept;
    std::uint32_t next() noexcept;
    // (x1 + x2 x 2^32) / 2^64 of two successive outputs x1, x2, in [0, 1).
    double nextDouble() noexcept;
    // The same real: the standard library's canonical form of two outputs.
    double canonical() noexcept { return nextDouble(); }
    // A uniform real in [low, high).
    double uniform(double low, double high) noexcept { return canonical() * (high - low) + low; }

private:
    void twist() noexcept;

    std::uint32_t words[stateSize];
    int index = stateSize;
};

// The generator under the name the effects use for it.
using MersenneTwister = Mt19937;

// (x1 + x2 x 2^32) / 2^64 of the next two words of a source; the sum of two all-ones words
// rounds to 2^64, so the result is held just below 1.
template <class WordSource> double doubleFromTwoWords(WordSource& source) noexcept
{
    const double low = static_cast<double>(source.next());
    const double high = static_cast<double>(source.next());
    const double value = (low + high * 4294967296.0) / 18446744073709551616.0;
    return value >= 1.0 ? 0x1.fffffffffffffp-1 : value; // the double just below 1
}

} // namespace zeq
