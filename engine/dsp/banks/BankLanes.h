#pragma once

// The oscillator bank's frame step at any vector width, for the kernel sources of each SIMD level.
// Every function is a template on the architecture, so the builds for different instruction sets
// never share a symbol.

#include "engine/dsp/banks/BankKernels.h"
#include "utils/simd/SimdBatch.h"

#include <xsimd/xsimd.hpp>

namespace zeq::bankkernels
{

// One step of partial k's recursion; returns the new value.
template <class A> inline float partialStep(const OscillatorLanes& l, std::uint32_t k)
{
    const float y = l.coefficient[k] * l.current[k] - l.previous[k];
    l.previous[k] = l.current[k];
    l.current[k] = y;
    return y;
}

// Advances every partial one frame and returns the frame's output: whole vectors first, then the
// remaining partials one at a time. Gliding, each gain moves by its step after its frame.
template <class A, bool Glide> inline float oscillatorFrame(const OscillatorLanes& l)
{
    using Batch = xsimd::batch<float, A>;
    constexpr std::uint32_t width = Batch::size;
    const std::uint32_t wide = l.count - l.count % width;
    Batch acc(0.0f);
    for (std::uint32_t k = 0; k < wide; k += width)
    {
        const Batch c = Batch::load_unaligned(l.coefficient + k);
        const Batch cur = Batch::load_unaligned(l.current + k);
        const Batch prev = Batch::load_unaligned(l.previous + k);
        const Batch g = Batch::load_unaligned(l.gain + k);
        const Batch y = c * cur - prev;
        cur.store_unaligned(l.previous + k);
        y.store_unaligned(l.current + k);
        acc += g * y;
        if (Glide)
            (g + Batch::load_unaligned(l.gainStep + k)).store_unaligned(l.gain + k);
    }
    float sum = xsimd::hadd(acc);
    for (std::uint32_t k = wide; k < l.count; ++k)
    {
        sum += l.gain[k] * partialStep<A>(l, k);
        if (Glide)
            l.gain[k] += l.gainStep[k];
    }
    return sum;
}

// Puts each recursion back on its phase: the current value from the phase held in single
// precision, the previous one a step of the frequency back. A template like the rest: each
// level's kernel keeps its own copy, compiled with its own instructions.
template <class A>
inline void restartScalar(const double* phase, const double* frequency, float* current, float* previous,
                          std::uint32_t count)
{
    constexpr double twoPi = 6.283185307179586;
    for (std::uint32_t k = 0; k < count; ++k)
    {
        current[k] = static_cast<float>(simd::cosine(static_cast<double>(static_cast<float>(phase[k]))));
        previous[k] = static_cast<float>(simd::cosine(phase[k] - twoPi * frequency[k]));
    }
}

template <class A>
inline void restartLanes(const double* phase, const double* frequency, float* current, float* previous,
                         std::uint32_t count)
{
    using V = simd::Doubles<A>;
    constexpr std::uint32_t n = V::size;
    const V twoPi(6.283185307179586);
    std::uint32_t k = 0;
    for (; k + n <= count; k += n)
    {
        const V p = V::load_unaligned(phase + k);
        alignas(32) double c[n], b[n];
        simd::cosineLanes<A>(simd::roundToFloat<A>(p)).store_aligned(c);
        simd::cosineLanes<A>(p - twoPi * V::load_unaligned(frequency + k)).store_aligned(b);
        for (std::uint32_t j = 0; j < n; ++j)
        {
            current[k + j] = static_cast<float>(c[j]);
            previous[k + j] = static_cast<float>(b[j]);
        }
    }
    restartScalar<A>(phase + k, frequency + k, current + k, previous + k, count - k);
}

} // namespace zeq::bankkernels
