#pragma once

// Vector types for the lane-parallel kernels. Included by sources compiled for one level
// (files ending in Avx2.cpp are compiled for AVX2, all others for the baseline): every helper
// here is a template on the architecture, so the compilations never share a symbol.
//
// The AVX2 kernels use no FMA, and no source contracts a * b + c: every level then computes the
// same bits as the scalar code written in the same order.

#include <xsimd/xsimd.hpp>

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

template <class A> inline Doubles<A> loadLanes(const double* p) noexcept
{
    return Doubles<A>::load_aligned(p);
}

template <class A> inline void storeLanes(double* p, Doubles<A> v) noexcept
{
    v.store_aligned(p);
}

} // namespace zeq::simd
