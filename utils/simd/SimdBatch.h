#pragma once

// Vector types for the lane-parallel kernels. Included by sources compiled for one level
// (files ending in Avx2.cpp are compiled for AVX2, all others for the baseline): every helper
// here is a template on the architecture, so the compilations never share a symbol.
//
// The AVX2 kernels use no FMA, and no source contracts a * b + c: every level then computes the
// same bits as the scalar code written in the same order.

#include <xsimd/xsimd.hpp>

#include <cstdint>
#include <immintrin.h>
#include <type_traits>

namespace zeq::simd
{

// SSE2: what every x86-64 processor runs.
using BaselineArch = xsimd::sse2;
// AVX2: four double lanes.
using Avx2Arch = xsimd::avx2;

template <class A> using Doubles = xsimd::batch<double, A>;
template <class A> using DoubleMask = xsimd::batch_bool<double, A>;

template <class A> inline constexpr std::size_t laneCount = Doubles<A>::size;

// Each lane rounded to single precision and widened again, as a float variable would hold it.
template <class A> inline Doubles<A> roundToFloat(Doubles<A> x) noexcept
{
    if constexpr (std::is_base_of_v<xsimd::avx, A>)
        return Doubles<A>(_mm256_cvtps_pd(_mm256_cvtpd_ps(x)));
    else
        return Doubles<A>(_mm_cvtps_pd(_mm_cvtpd_ps(x)));
}

// floor(x) for 0 <= x <= 2^52, exactly. AVX has a rounding instruction; SSE2 has none (a
// general floor there is done in software), but below 2^52 adding and taking away 2^52 rounds to
// the nearest whole number, which one comparison turns into the floor.
template <class A> inline Doubles<A> floorNonNegative(Doubles<A> x) noexcept
{
    if constexpr (std::is_base_of_v<xsimd::avx, A>)
        return Doubles<A>(_mm256_round_pd(x, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
    else
    {
        const Doubles<A> big(4503599627370496.0);
        const Doubles<A> nearest = (x + big) - big;
        return xsimd::select(nearest > x, nearest - Doubles<A>(1.0), nearest);
    }
}

// tanh for every lane by the vector library's own algorithm and constants, to the same bits, but
// with nothing in it that depends on the range of a conversion: the library's exp turns its
// argument into integers through a scalar copy (undefined for NaN and beyond the integer range,
// and an out-of-line function that code built for one level would share with another). Here the
// argument is kept within +-20 (tanh is +-1 to the last bit beyond 19.07), where the power of two
// that scales exp comes exactly from the bits of its whole-number exponent; a NaN lane comes back
// as NaN.
template <class A> inline Doubles<A> tanhLanes(Doubles<A> in) noexcept
{
    using V = Doubles<A>;
    using Bits = xsimd::batch<std::int64_t, A>;
    using Reduction = xsimd::kernel::detail::exp_reduction<double, A, xsimd::kernel::detail::exp_tag>;
    const DoubleMask<A> nan = xsimd::isnan(in);
    const V self = xsimd::select(nan, V(0.0), xsimd::min(xsimd::max(in, V(-20.0)), V(20.0)));
    const V one(1.0);
    const V x = xsimd::abs(self);
    const DoubleMask<A> small = x < (V(5.0) / V(8.0));
    const V sign = xsimd::bitofsign(self);
    V z = one;
    if (xsimd::any(small))
        z = xsimd::kernel::detail::tanh_kernel<V>::tanh(x);
    // exp(2|x|) for 0 <= 2|x| <= 40, reduced as the library reduces it; its exponent k is a whole
    // number from 0 to 58, so k + 1.5 * 2^52 holds k in its low bits.
    V hi, lo, r;
    const V k = Reduction::reduce(x + x, hi, lo, r);
    const V c = Reduction::finalize(r, Reduction::approx(r), hi, lo);
    const V shifter(6755399441055744.0);
    const Bits whole = xsimd::bitwise_cast<Bits>(k + shifter) - xsimd::bitwise_cast<Bits>(shifter);
    const V twoToK = xsimd::bitwise_cast<V>((whole + Bits(1023)) << 52);
    const V big = xsimd::fma(V(-2.0), one / (one + c * twoToK), one);
    return xsimd::select(nan, in, xsimd::select(small, z, big) ^ sign);
}

template <class A> inline Doubles<A> loadLanes(const double* p) noexcept
{
    return Doubles<A>::load_aligned(p);
}

template <class A> inline void storeLanes(double* p, Doubles<A> v) noexcept
{
    v.store_aligned(p);
}

} // namespace zeq::simd
