#pragma once

// Vector types for the lane-parallel kernels. Included by sources compiled for one level
// (files ending in Avx2.cpp are compiled for AVX2, all others for the baseline): every helper
// here is a template on the architecture, so the compilations never share a symbol.
//
// The AVX2 kernels use no FMA, and no source contracts a * b + c: every level then computes the
// same bits as the scalar code written in the same order.

#include <xsimd/xsimd.hpp>

#include <cmath>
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
    {
        z = xsimd::kernel::detail::tanh_kernel<V>::tanh(x);
        // Every lane small: the exponential branch would be computed only to be discarded.
        if (xsimd::all(small))
            return xsimd::select(nan, in, z ^ sign);
    }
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

// The cosine for |x| below 2^29 radians, to about an ulp: x less its nearest whole quarter turns q
// in three exact steps (pi/2 split so that q times each part is exact), then the series of cos or
// sin to the 16th power on the remaining eighth of a turn, chosen and signed by q mod 4. Plain
// multiplies and adds in a fixed order, so every level and the scalar form give the same bits (the
// vector library's cosine is several times slower, and leaves a level's bits to its own reduction).
namespace detail
{
inline constexpr double quarterTurn1 = 1.57079625129699707031e+00;
inline constexpr double quarterTurn2 = 7.54978941586159635336e-08;
inline constexpr double quarterTurn3 = 5.39030285815811905290e-15;
inline constexpr double quartersPerRadian = 0.63661977236758134308;
// 1.5 * 2^52: adding and taking it away rounds to the nearest whole number below 2^51.
inline constexpr double roundingShift = 6755399441055744.0;

// Both series in powers of z = r^2, summed in pairs (Estrin's scheme): a few dependent steps
// instead of one per power.
template <class V> inline V cosSeries(V z) noexcept
{
    const V z2 = z * z;
    const V z4 = z2 * z2;
    const V p01 = V(1.0) + V(-0.5) * z;
    const V p23 = V(1.0 / 24.0) + V(-1.0 / 720.0) * z;
    const V p45 = V(1.0 / 40320.0) + V(-1.0 / 3628800.0) * z;
    const V p67 = V(1.0 / 479001600.0) + V(-1.0 / 87178291200.0) * z;
    const V high = (p45 + p67 * z2) + V(1.0 / 20922789888000.0) * z4;
    return (p01 + p23 * z2) + high * z4;
}

template <class V> inline V sinSeries(V r, V z) noexcept
{
    const V z2 = z * z;
    const V z4 = z2 * z2;
    const V p12 = V(-1.0 / 6.0) + V(1.0 / 120.0) * z;
    const V p34 = V(-1.0 / 5040.0) + V(1.0 / 362880.0) * z;
    const V p56 = V(-1.0 / 39916800.0) + V(1.0 / 6227020800.0) * z;
    const V high = p56 + V(-1.0 / 1307674368000.0) * z2;
    const V t = (p12 + p34 * z2) + high * z4;
    return r + (t * z) * r;
}
} // namespace detail

inline double cosine(double x) noexcept
{
    using namespace detail;
    const double q = (x * quartersPerRadian + roundingShift) - roundingShift;
    const double r = ((x - q * quarterTurn1) - q * quarterTurn2) - q * quarterTurn3;
    const double z = r * r;
    const double m = q - 4.0 * std::floor(q * 0.25);
    const double v = (m == 1.0 || m == 3.0) ? sinSeries(r, z) : cosSeries(z);
    return (m == 1.0 || m == 2.0) ? -v : v;
}

template <class A> inline Doubles<A> cosineLanes(Doubles<A> x) noexcept
{
    using namespace detail;
    using V = Doubles<A>;
    const V shift(roundingShift);
    const V q = (x * V(quartersPerRadian) + shift) - shift;
    const V r = ((x - q * V(quarterTurn1)) - q * V(quarterTurn2)) - q * V(quarterTurn3);
    const V z = r * r;
    // q mod 4 without a floor: q less 4 times q / 4 rounded to the nearest whole number is -2..2
    // (a tie goes either way, and -2 and 2 are the same quarter).
    const V quarter = q * V(0.25);
    const V m = q - V(4.0) * ((quarter + shift) - shift);
    const DoubleMask<A> odd = (m == V(1.0)) | (m == V(-1.0));
    const DoubleMask<A> negative = (m == V(1.0)) | (xsimd::abs(m) == V(2.0));
    const V v = xsimd::select(odd, sinSeries(r, z), cosSeries(z));
    return xsimd::select(negative, -v, v);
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
