#pragma once

// The room's inner loops at any vector width, for the kernel sources of each SIMD level. Every
// function is a template on the architecture, so the builds for different instruction sets never
// share a symbol.

#include "engine/effects/reverb/BoxVerbLoops.h"

#include <xsimd/xsimd.hpp>

namespace zeq::boxverb
{

template <class A> using Floats = xsimd::batch<float, A>;

// The ramp's value at i of n, as RampSpan::at computes it.
template <class A> inline float rampValue(const RampSpan& g, std::uint32_t i, std::uint32_t n) noexcept
{
    return g.first + (g.last - g.first) * static_cast<float>(i) / static_cast<float>(n);
}

// The ramp's values at i .. i + W - 1 of n, as RampSpan::at computes each.
template <class A> inline Floats<A> rampAt(const RampSpan& g, std::uint32_t i, std::uint32_t n) noexcept
{
    using I = xsimd::batch<std::int32_t, A>;
    static constexpr std::int32_t sequence[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    const Floats<A> index = xsimd::batch_cast<float>(I(static_cast<std::int32_t>(i)) + I::load_unaligned(sequence));
    return Floats<A>(g.first) + Floats<A>(g.last - g.first) * index / Floats<A>(static_cast<float>(n));
}

template <class A> void scale(float* b, RampSpan g, std::uint32_t n)
{
    constexpr std::uint32_t W = Floats<A>::size;
    std::uint32_t i = 0;
    if (g.first != g.last)
    {
        for (; i + W <= n; i += W)
            (Floats<A>::load_unaligned(b + i) * rampAt<A>(g, i, n)).store_unaligned(b + i);
        for (; i < n; ++i)
            b[i] *= rampValue<A>(g, i, n);
        return;
    }
    const Floats<A> gain(g.first);
    for (; i + W <= n; i += W)
        (Floats<A>::load_unaligned(b + i) * gain).store_unaligned(b + i);
    for (; i < n; ++i)
        b[i] *= g.first;
}

template <class A> void addScaled(float* out, const float* in, RampSpan g, std::uint32_t n)
{
    constexpr std::uint32_t W = Floats<A>::size;
    std::uint32_t i = 0;
    if (g.first != g.last)
    {
        for (; i + W <= n; i += W)
            (Floats<A>::load_unaligned(out + i) + Floats<A>::load_unaligned(in + i) * rampAt<A>(g, i, n))
                .store_unaligned(out + i);
        for (; i < n; ++i)
            out[i] += in[i] * rampValue<A>(g, i, n);
        return;
    }
    if (g.first == 0.0f)
        return;
    const Floats<A> gain(g.first);
    for (; i + W <= n; i += W)
        (Floats<A>::load_unaligned(out + i) + Floats<A>::load_unaligned(in + i) * gain).store_unaligned(out + i);
    for (; i < n; ++i)
        out[i] += in[i] * g.first;
}

// The tap's three steps in one pass; Own says whether it also feeds the lines of its input.
template <class A, bool Own>
void tapPass(float* y, float* own, const float* b, RampSpan g, float early, std::uint32_t n)
{
    constexpr std::uint32_t W = Floats<A>::size;
    const bool moving = g.first != g.last;
    const Floats<A> gain(g.first), e(early);
    std::uint32_t i = 0;
    for (; i + W <= n; i += W)
    {
        const Floats<A> v = Floats<A>::load_unaligned(b + i) * (moving ? rampAt<A>(g, i, n) : gain);
        (Floats<A>::load_unaligned(y + i) + v * e).store_unaligned(y + i);
        if constexpr (Own)
            (Floats<A>::load_unaligned(own + i) + v).store_unaligned(own + i);
    }
    for (; i < n; ++i)
    {
        const float v = b[i] * (moving ? rampValue<A>(g, i, n) : g.first);
        y[i] += v * early;
        if constexpr (Own)
            own[i] += v;
    }
}

template <class A> void tap(float* y, float* own, float* b, RampSpan g, float early, std::uint32_t n)
{
    // A still early gain of 0 leaves the output alone, as the separate passes did.
    if (early == 0.0f)
    {
        scale<A>(b, g, n);
        if (own != nullptr)
            for (std::uint32_t i = 0; i < n; ++i)
                own[i] += b[i];
        return;
    }
    if (own != nullptr)
        tapPass<A, true>(y, own, b, g, early, n);
    else
        tapPass<A, false>(y, own, b, g, early, n);
}

template <class A> void rotate(float* x, float* y, float c, float s, std::uint32_t n)
{
    constexpr std::uint32_t W = Floats<A>::size;
    const Floats<A> cv(c), sv(s);
    std::uint32_t i = 0;
    for (; i + W <= n; i += W)
    {
        const Floats<A> u = Floats<A>::load_unaligned(x + i);
        const Floats<A> v = Floats<A>::load_unaligned(y + i);
        (u * cv - v * sv).store_unaligned(x + i);
        (u * sv + v * cv).store_unaligned(y + i);
    }
    for (; i < n; ++i)
    {
        const float u = x[i];
        const float v = y[i];
        x[i] = u * c - v * s;
        y[i] = u * s + v * c;
    }
}

template <class A> constexpr Loops loopsOf(LinearReadRun read) noexcept
{
    return Loops{read, &scale<A>, &addScaled<A>, &tap<A>, &rotate<A>};
}

} // namespace zeq::boxverb
