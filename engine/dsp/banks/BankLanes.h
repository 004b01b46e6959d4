#pragma once

// The oscillator bank's frame step at any vector width, for the kernel sources of each SIMD level.
// Every function is a template on the architecture, so the builds for different instruction sets
// never share a symbol.

#include "engine/dsp/banks/BankKernels.h"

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

} // namespace zeq::bankkernels
