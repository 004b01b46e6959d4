#pragma once

#include "engine/effects/dynamics/PortHamiltonianCircuit.h"
#include "utils/simd/SimdBatch.h"

#include <cstdint>

namespace zeq
{

// Two circuits of one shape (two channels) solved together, one per vector lane: the same damped
// Newton iteration as PortHamiltonianCircuit::solve, each lane stopping on its own test, with the
// Jacobian's inverse in closed form lane by lane instead of one matrix at a time. A lane's result
// does not depend on its partner, so a single circuit runs as both lanes with the second discarded.
namespace circuitlanes
{

using Lanes = simd::Doubles<simd::BaselineArch>;
using LaneMask = simd::DoubleMask<simd::BaselineArch>;

inline Lanes pair(double low, double high) noexcept
{
    return Lanes(_mm_setr_pd(low, high));
}

inline double low(Lanes v) noexcept
{
    return _mm_cvtsd_f64(v);
}

inline double high(Lanes v) noexcept
{
    return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v));
}

// 0 in a lane whose values are all finite, NaN in one holding an infinity or a NaN.
template <std::size_t N> inline Lanes nonFinite(const Lanes (&v)[N]) noexcept
{
    const Lanes zero(0.0);
    Lanes sum = v[0] * zero;
#pragma GCC unroll 32
    for (std::size_t i = 1; i < N; ++i)
        sum += v[i] * zero;
    return sum;
}

// m's inverse (row by row, m[r * 4 + c]) from its 2 x 2 minors, and per lane whether |det m| is
// above bound with determinant and inverse finite.
[[gnu::always_inline]] inline LaneMask inverse4(const Lanes (&m)[16], Lanes (&inv)[16], double bound) noexcept
{
    const auto at = [&](int r, int c) -> const Lanes&
    {
        return m[r * 4 + c];
    };
    const Lanes s0 = at(0, 0) * at(1, 1) - at(1, 0) * at(0, 1);
    const Lanes s1 = at(0, 0) * at(1, 2) - at(1, 0) * at(0, 2);
    const Lanes s2 = at(0, 0) * at(1, 3) - at(1, 0) * at(0, 3);
    const Lanes s3 = at(0, 1) * at(1, 2) - at(1, 1) * at(0, 2);
    const Lanes s4 = at(0, 1) * at(1, 3) - at(1, 1) * at(0, 3);
    const Lanes s5 = at(0, 2) * at(1, 3) - at(1, 2) * at(0, 3);
    const Lanes c5 = at(2, 2) * at(3, 3) - at(3, 2) * at(2, 3);
    const Lanes c4 = at(2, 1) * at(3, 3) - at(3, 1) * at(2, 3);
    const Lanes c3 = at(2, 1) * at(3, 2) - at(3, 1) * at(2, 2);
    const Lanes c2 = at(2, 0) * at(3, 3) - at(3, 0) * at(2, 3);
    const Lanes c1 = at(2, 0) * at(3, 2) - at(3, 0) * at(2, 2);
    const Lanes c0 = at(2, 0) * at(3, 1) - at(3, 0) * at(2, 1);
    const Lanes det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    const Lanes r = Lanes(1.0) / det;
    inv[0] = (at(1, 1) * c5 - at(1, 2) * c4 + at(1, 3) * c3) * r;
    inv[1] = (at(0, 2) * c4 - at(0, 1) * c5 - at(0, 3) * c3) * r;
    inv[2] = (at(3, 1) * s5 - at(3, 2) * s4 + at(3, 3) * s3) * r;
    inv[3] = (at(2, 2) * s4 - at(2, 1) * s5 - at(2, 3) * s3) * r;
    inv[4] = (at(1, 2) * c2 - at(1, 0) * c5 - at(1, 3) * c1) * r;
    inv[5] = (at(0, 0) * c5 - at(0, 2) * c2 + at(0, 3) * c1) * r;
    inv[6] = (at(3, 2) * s2 - at(3, 0) * s5 - at(3, 3) * s1) * r;
    inv[7] = (at(2, 0) * s5 - at(2, 2) * s2 + at(2, 3) * s1) * r;
    inv[8] = (at(1, 0) * c4 - at(1, 1) * c2 + at(1, 3) * c0) * r;
    inv[9] = (at(0, 1) * c2 - at(0, 0) * c4 - at(0, 3) * c0) * r;
    inv[10] = (at(3, 0) * s4 - at(3, 1) * s2 + at(3, 3) * s0) * r;
    inv[11] = (at(2, 1) * s2 - at(2, 0) * s4 - at(2, 3) * s0) * r;
    inv[12] = (at(1, 1) * c1 - at(1, 0) * c3 - at(1, 2) * c0) * r;
    inv[13] = (at(0, 0) * c3 - at(0, 1) * c1 + at(0, 2) * c0) * r;
    inv[14] = (at(3, 1) * s1 - at(3, 0) * s3 - at(3, 2) * s0) * r;
    inv[15] = (at(2, 0) * s3 - at(2, 1) * s1 + at(2, 2) * s0) * r;
    const Lanes check = nonFinite(inv) + det * Lanes(0.0);
    return (xsimd::abs(det) > Lanes(bound)) & (check == Lanes(0.0));
}

// The unknowns, the ports' outputs and their partials of both lanes as the law sees them. Only
// the partials that Pattern marks (bit r * 4 + c for dz_r/dw_c) enter the Jacobian.
struct PortLanes
{
    Lanes w[4];
    Lanes z[4];
    Lanes p[16];
};

// One sample of a and b (b may be a itself: then only a is written). law(PortLanes&, partials)
// fills z, and p when asked, from w.
template <std::uint16_t Pattern, int NX, int NL, class Law>
void solvePair(PortHamiltonianCircuit<NX, NL>& a, PortHamiltonianCircuit<NX, NL>& b, Lanes u0, Lanes u1,
               Law&& law, int maxIterations, bool freshJacobian, bool measureFullStep) noexcept
{
    using Circuit = PortHamiltonianCircuit<NX, NL>;
    constexpr int columns = Circuit::columns;
    const bool both = &a != &b;

    // v = [x ; u ; z]: the x and u columns of K v are summed once.
    Lanes values[columns];
#pragma GCC unroll 32
    for (int c = 0; c < NX; ++c)
        values[c] = pair(a.x(c), b.x(c));
    values[NX] = u0;
    values[NX + 1] = u1;
    Lanes fixed[4];
    Lanes kz[16]; // row by row
#pragma GCC unroll 32
    for (int r = 0; r < 4; ++r)
    {
        Lanes sum = pair(a.K(r, 0), b.K(r, 0)) * values[0];
#pragma GCC unroll 32
        for (int c = 1; c < NX + 2; ++c)
            sum += pair(a.K(r, c), b.K(r, c)) * values[c];
        fixed[r] = sum;
#pragma GCC unroll 32
        for (int c = 0; c < 4; ++c)
            kz[r * 4 + c] = pair(a.K(r, NX + 2 + c), b.K(r, NX + 2 + c));
    }

    PortLanes ports;
#pragma GCC unroll 32
    for (int i = 0; i < 4; ++i)
    {
        ports.w[i] = pair(a.w(i), b.w(i));
        ports.p[i] = ports.p[i + 4] = ports.p[i + 8] = ports.p[i + 12] = Lanes(0.0);
    }
    Lanes z[4] = {Lanes(0.0), Lanes(0.0), Lanes(0.0), Lanes(0.0)};
    Lanes last[4] = {Lanes(1.0), Lanes(0.0), Lanes(0.0), Lanes(0.0)};
    Lanes inverse[16];
#pragma GCC unroll 32
    for (Lanes& e : inverse)
        e = Lanes(0.0);
    LaneMask invertible(false);
    LaneMask active(true);
    Lanes count(0.0);
    const Lanes convergenceSquared(Circuit::convergenceSquared), tenth(0.1), one(1.0);
    for (int n = 0; n < maxIterations && xsimd::any(active); ++n)
    {
        const bool partials = freshJacobian || n == 0;
        law(ports, partials);
#pragma GCC unroll 32
        for (int i = 0; i < 4; ++i)
            z[i] = xsimd::select(active, ports.z[i], z[i]);
        Lanes residual[4];
#pragma GCC unroll 32
        for (int r = 0; r < 4; ++r)
        {
            Lanes kv = fixed[r];
#pragma GCC unroll 32
            for (int c = 0; c < 4; ++c)
                kv += kz[r * 4 + c] * ports.z[c];
            residual[r] = ports.w[r] - kv;
        }
        if (partials)
        {
            // J = I - Kz P over the partials the law can give, each sum from its first term (a sum
            // from 0 differs only in the sign of a zero, which I less it no longer shows).
            Lanes j[16];
#pragma GCC unroll 32
            for (int r = 0; r < 4; ++r)
#pragma GCC unroll 32
                for (int c = 0; c < 4; ++c)
                {
                    Lanes sum(0.0);
                    bool started = false;
#pragma GCC unroll 32
                    for (int k = 0; k < 4; ++k)
                        if ((Pattern >> (k * 4 + c)) & 1u)
                        {
                            const Lanes term = kz[r * 4 + k] * ports.p[k * 4 + c];
                            sum = started ? Lanes(sum + term) : term;
                            started = true;
                        }
                    j[r * 4 + c] = (r == c ? one : Lanes(0.0)) - sum;
                }
            invertible = inverse4(j, inverse, Circuit::singularBound);
        }
        Lanes s[4];
#pragma GCC unroll 32
        for (int r = 0; r < 4; ++r)
            s[r] = inverse[r * 4] * residual[0] + inverse[r * 4 + 1] * residual[1] +
                   inverse[r * 4 + 2] * residual[2] + inverse[r * 4 + 3] * residual[3];
        count = xsimd::select(active, count + one, count);
        const LaneMask moving = active & invertible & (nonFinite(s) == Lanes(0.0));
#pragma GCC unroll 32
        for (int i = 0; i < 4; ++i)
        {
            ports.w[i] = xsimd::select(moving, ports.w[i] - tenth * s[i], ports.w[i]);
            const Lanes measured = measureFullStep ? s[i] : Lanes(tenth * s[i]);
            last[i] = xsimd::select(moving, measured, xsimd::select(active, Lanes(0.0), last[i]));
        }
        // The root is monotonic and rounds correctly: root > convergence just where the square
        // exceeds its bound, so the test takes no root.
        const Lanes squares =
            last[0] * last[0] + last[1] * last[1] + last[2] * last[2] + last[3] * last[3];
        active = moving & (squares > convergenceSquared);
    }

#pragma GCC unroll 32
    for (int i = 0; i < 4; ++i)
        values[NX + 2 + i] = z[i];
    Lanes change[NX];
#pragma GCC unroll 32
    for (int r = 0; r < NX; ++r)
    {
        Lanes sum = pair(a.D(r, 0), b.D(r, 0)) * values[0];
#pragma GCC unroll 32
        for (int c = 1; c < columns; ++c)
            sum += pair(a.D(r, c), b.D(r, c)) * values[c];
        change[r] = sum;
    }
    const Lanes changeCheck = nonFinite(change);
    const auto store = [&](Circuit& circuit, auto lane, double badChange)
    {
        circuit.iterations = static_cast<int>(lane(count));
#pragma GCC unroll 32
        for (int i = 0; i < 4; ++i)
        {
            circuit.w(i) = lane(ports.w[i]);
            circuit.step(i) = lane(last[i]);
        }
#pragma GCC unroll 32
        for (int c = 0; c < columns; ++c)
            circuit.v(c) = lane(values[c]);
        if (badChange == 0.0)
        {
#pragma GCC unroll 32
            for (int r = 0; r < NX; ++r)
            {
                circuit.dx(r) = lane(change[r]);
                circuit.x(r) += circuit.dx(r);
            }
        }
        else
        {
            circuit.dx.setZero();
        }
    };
    store(
        a, [](Lanes v) { return low(v); }, low(changeCheck));
    if (both)
        store(
            b, [](Lanes v) { return high(v); }, high(changeCheck));
}

} // namespace circuitlanes

} // namespace zeq
