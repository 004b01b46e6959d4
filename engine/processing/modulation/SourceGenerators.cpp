/*
 * Holds the longer bodies of the Gaussian and MT19937 generators. Each works only on its own
 * fields and, for the Gaussian, the uniform generator passed in, so equal starting states give
 * equal sequences.
 */
#include "engine/processing/modulation/SourceGenerators.h"

#include <cmath>

namespace zeq
{

// ----- PolarNormal -------------------------------------------------------------------------------------

float PolarNormal::standard(MinStdRandom& uniform) noexcept
{
    // Uses no uniform draws, so calls alternate between consuming pairs and consuming none.
    if (hasSpare)
    {
        hasSpare = false;
        return spare;
    }
    for (;;)
    {
        float a = uniform.uniform() * 2.0f - 1.0f;
        float b = uniform.uniform() * 2.0f - 1.0f;
        float s = a * a + b * b;
        // Keeps points inside the unit circle; refusing zeros keeps the logarithm and division
        // finite.
        if (s >= 1.0f || a == 0.0f || b == 0.0f)
            continue;
        float correction = 0.0f;
        if (s <= 1e-4f)
        {
            // Tiny pairs lose their precision in the square: scale both up by a power of two
            // and take that power out of the logarithm again.
            int exponent = 0;
            std::frexp(std::fabs(a) > std::fabs(b) ? a : b, &exponent);
            a = std::ldexp(a, -exponent);
            b = std::ldexp(b, -exponent);
            s = a * a + b * b;
            // The factor is 2 ln 2, as s scales with the square. For a = b = 2^-10 the exponent is
            // -9, s becomes 0.5, and ln 0.5 - 12.48 = -13.17, the logarithm of the original 2^-19.
            correction = static_cast<float>(exponent) * 1.3862944f;
        }
        const float scale = std::sqrt(-2.0f * (std::log(s) + correction) / s);
        spare = b * scale;
        hasSpare = true;
        return a * scale;
    }
}

// ----- Mt19937 -------------------------------------------------------------------------------------------

void Mt19937::seed(std::uint32_t value) noexcept
{
    words[0] = value;
    for (int i = 1; i < stateSize; ++i)
        words[i] = 1812433253u * (words[i - 1] ^ (words[i - 1] >> 30)) + static_cast<std::uint32_t>(i);
    // Makes the next draw twist first.
    index = stateSize;
}

void Mt19937::twist() noexcept
{
    constexpr std::uint32_t upper = 0x80000000u;
    constexpr std::uint32_t lower = 0x7fffffffu;
    constexpr std::uint32_t matrix = 0x9908b0dfu;
    // Works in place and in ascending order: from i = 227 on, the word 397 ahead wraps to one
    // already renewed.
    for (int i = 0; i < stateSize; ++i)
    {
        const std::uint32_t y = (words[i] & upper) | (words[(i + 1) % stateSize] & lower);
        words[i] = words[(i + 397) % stateSize] ^ (y >> 1) ^ ((y & 1u) != 0 ? matrix : 0u);
    }
    index = 0;
}

std::uint32_t Mt19937::next() noexcept
{
    if (index >= stateSize)
        twist();
    std::uint32_t y = words[index++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}

double Mt19937::nextDouble() noexcept
{
    return doubleFromTwoWords(*this);
}

} // namespace zeq
