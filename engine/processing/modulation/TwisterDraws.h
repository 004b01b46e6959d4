#pragma once

#include <cmath>
#include <cstdint>

namespace zeq
{

// The random draws the effects take from the 32-bit words of an MT19937 (or any source with
// next() giving 32-bit words), written out so that they give the same values on every machine and
// library: the standard distributions compute differently from one library to the next.

// A uniform value in [low, high): low + (high - low) x k / 2^32 in double precision from one word
// k, drawn again while the result is not below high (rounding can reach it). An empty or
// reversed range has no value below high: one word is drawn and low returned, rather than
// drawing for ever.
template <class WordSource> double drawUniform(WordSource& source, double low, double high) noexcept
{
    if (!(low < high))
    {
        source.next();
        return low;
    }
    for (;;)
    {
        const double k = static_cast<double>(source.next());
        const double value = low + (high - low) * k / 4294967296.0;
        if (value < high)
            return value;
    }
}

// A uniform value in [0, 1) in single precision: the word converted to a float times 2^-32,
// drawn again while it reaches 1 (the words from 2^32 - 128 up round to 2^32).
template <class WordSource> float drawUnitFloat(WordSource& source) noexcept
{
    for (;;)
    {
        const float value = static_cast<float>(source.next()) * (1.0f / 4294967296.0f);
        if (value < 1.0f)
            return value;
    }
}

// The triangular distribution over [a, c] peaking at b, from u = k x 2^-32 (double precision,
// drawn again while u >= 1): a + sqrt(u d1 d2) when u <= d1 / d2, else
// c - sqrt(c - b) sqrt(d2 u - d1), with d1 = b - a and d2 = c - a. A distribution of zero width
// still takes its word and gives 0.
template <class WordSource> double drawTriangular(WordSource& source, double a, double b, double c) noexcept
{
    double u = 0.0;
    do
        u = static_cast<double>(source.next()) * (1.0 / 4294967296.0);
    while (u >= 1.0);
    const double d1 = b - a;
    const double d2 = c - a;
    if (d2 == 0.0)
        return 0.0;
    if (u <= d1 / d2)
        return a + std::sqrt(u * d1 * d2);
    return c - std::sqrt(c - b) * std::sqrt(d2 * u - d1);
}

} // namespace zeq
