/*
 * Computes a triode's grid and plate currents and their slopes from closed formulas, for one
 * section or for two in parallel. section() is the scalar form that shares its square roots;
 * evaluate() uses it, while evaluatePair() and evaluateTwoSection() use the vector form,
 * sectionLanes(), with one section per lane. The separate currents and partials functions compute
 * the same law in two steps. Results are left in the object's fields and overwritten by the next
 * call. A call without partials leaves the old ones in place, so they may belong to other voltages
 * than the currents do.
 */
#include "engine/effects/dynamics/TriodeModel.h"

#include "utils/simd/SimdBatch.h"

#include <cmath>

namespace zeq
{

namespace
{

// A smooth positive part and its slope.
inline double softPositive(double y) noexcept
{
    // Tends to 0 for large negative y and to y for large positive y, with 0.5 at y = 0.
    return 0.5 * (y + std::sqrt(y * y + 1.0));
}

inline double softPositiveSlope(double y) noexcept
{
    // The exact derivative of softPositive(): it rises from 0 to 1 and is 0.5 at y = 0.
    return 0.5 * (y / std::sqrt(y * y + 1.0) + 1.0);
}

struct SectionPartials
{
    double gg, pg, pp; // dIg/dVgk, dIp/dVgk, dIp/dVpk
};

SectionPartials sectionPartials(double vgk, double vpk) noexcept
{
    using T = TriodeModel;
    // kvb keeps q positive, so the root is at least about 86.6 and the divisions below hold even
    // at a plate voltage of 0.
    const double q = vpk * vpk + T::kvb;
    const double root = std::sqrt(q);
    const double e = (1.0 / T::mu + vgk / root) / T::kp;
    const double se = softPositive(e);
    const double de = softPositiveSlope(e);
    SectionPartials p;
    p.gg = T::Gg / T::wg * softPositiveSlope((vgk - T::Vg0) / T::wg);
    p.pg = T::G * vpk * de / (T::kp * root);
    // Product rule on G * vpk * softPositive(e): the first term comes from the factor vpk, the
    // second from e, which falls as the root grows with vpk when vgk is positive.
    p.pp = T::G * (se - de * vgk * vpk * vpk / (T::kp * q * root));
    return p;
}

// Both currents of one section and, when asked, their partials.
struct Section
{
    double ig, ip, gg, pg, pp;
};

Section section(double vgk, double vpk, bool withPartials) noexcept
{
    // Reciprocals taken once: this runs several times per sample and channel.
    using T = TriodeModel;
    // Multiplying by reciprocals can round differently from the divisions in plateCurrent().
    // sectionLanes() repeats these operations in this order to give equal bits, so a change to
    // either must be made in both.
    constexpr double invKp = 1.0 / T::kp;
    constexpr double invWg = 1.0 / T::wg;
    const double q = vpk * vpk + T::kvb;
    const double invRoot = 1.0 / std::sqrt(q);
    const double e = (1.0 / T::mu + vgk * invRoot) * invKp;
    const double re = std::sqrt(e * e + 1.0);
    const double y = (vgk - T::Vg0) * invWg;
    const double ry = std::sqrt(y * y + 1.0);
    const double se = 0.5 * (e + re);
    Section s;
    // The offset is small, about 0.00029, but it sets the zero point: at 0 V the grid current
    // vanishes, and below 0 V it is very slightly negative.
    s.ig = T::Gg * (0.5 * (y + ry) - T::gridOffset);
    s.ip = T::G * vpk * se;
    if (withPartials)
    {
        const double de = 0.5 * (e / re + 1.0);
        s.gg = T::Gg * invWg * 0.5 * (y / ry + 1.0);
        const double common = T::G * de * invKp * invRoot;
        s.pg = vpk * common;
        s.pp = T::G * se - common * vgk * vpk * vpk * invRoot * invRoot;
    }
    else
    {
        s.gg = s.pg = s.pp = 0.0;
    }
    return s;
}

using Lanes = TriodeModel::Lanes;

inline Lanes pair(double low, double high) noexcept
{
    // _mm_setr_pd puts its first argument in the low lane, which is index 0 after store_aligned().
    return Lanes(_mm_setr_pd(low, high));
}

} // namespace

// Set at load.
const double TriodeModel::gridOffset = softPositive(-TriodeModel::Vg0 / TriodeModel::wg);

TriodeModel::Lanes TriodeModel::limitGridLanes(Lanes vgk) noexcept
{
    // The lanes may fall into different branches of limitGrid(), so each is worked out by the
    // scalar function. The 16-byte alignment is what store_aligned() requires.
    alignas(16) double v[2];
    vgk.store_aligned(v);
    return pair(limitGrid(v[0]), limitGrid(v[1]));
}

TriodeModel::Lanes TriodeModel::limitGridSlopeLanes(Lanes vgk) noexcept
{
    alignas(16) double v[2];
    vgk.store_aligned(v);
    return pair(limitGridSlope(v[0]), limitGridSlope(v[1]));
}

void TriodeModel::evaluatePair(TriodeModel& first, double vgk1, double vpk1, TriodeModel& second, double vgk2,
                               double vpk2, bool withPartials) noexcept
{
    alignas(16) double ig[2], ip[2], gg[2], pg[2], pp[2];
    const SectionLanes s = sectionLanes(pair(vgk1, vgk2), pair(vpk1, vpk2), withPartials);
    s.ig.store_aligned(ig);
    s.ip.store_aligned(ip);
    first.Ig = ig[0];
    first.Ip = ip[0];
    second.Ig = ig[1];
    second.Ip = ip[1];
    if (withPartials)
    {
        s.gg.store_aligned(gg);
        s.pg.store_aligned(pg);
        s.pp.store_aligned(pp);
        first.dIgdVgk = gg[0];
        first.dIpdVgk = pg[0];
        first.dIgdVpk = 0.0;
        first.dIpdVpk = pp[0];
        second.dIgdVgk = gg[1];
        second.dIpdVgk = pg[1];
        second.dIgdVpk = 0.0;
        second.dIpdVpk = pp[1];
    }
}

void TriodeModel::evaluate(double vgk, double vpk, bool withPartials) noexcept
{
    const Section s = section(vgk, vpk, withPartials);
    Ig = s.ig;
    Ip = s.ip;
    if (withPartials)
    {
        dIgdVgk = s.gg;
        dIpdVgk = s.pg;
        dIgdVpk = 0.0;
        dIpdVpk = s.pp;
    }
}

void TriodeModel::evaluateTwoSection(double vgk, double vpk, bool withPartials) noexcept
{
    // The limited section in the low lane, the plain one in the high lane.
    const double limited = limitGrid(vgk);
    // Both sections share the plate voltage, so it is spread over the two lanes and only the grid
    // voltages differ.
    const SectionLanes s = sectionLanes(pair(limited, vgk), Lanes(vpk), withPartials);
    alignas(16) double ig[2], ip[2];
    s.ig.store_aligned(ig);
    s.ip.store_aligned(ip);
    Ig = ig[0] + ig[1];
    Ip = ip[0] + ip[1];
    if (withPartials)
    {
        alignas(16) double gg[2], pg[2], pp[2];
        s.gg.store_aligned(gg);
        s.pg.store_aligned(pg);
        s.pp.store_aligned(pp);
        const double slope = limitGridSlope(vgk);
        // Chain rule: the first section sees limitGrid(vgk), so its slopes by vgk are scaled by
        // that function's own slope. The plate partial needs no such factor, as the limited
        // voltage does not depend on vpk.
        dIgdVgk = gg[0] * slope + gg[1];
        dIpdVgk = pg[0] * slope + pg[1];
        dIgdVpk = 0.0;
        dIpdVpk = pp[0] + pp[1];
    }
}

double TriodeModel::gridCurrent(double vgk) noexcept
{
    // Works the offset out again instead of reading gridOffset, so this function does not depend
    // on that constant having been set at load.
    return Gg * (softPositive((vgk - Vg0) / wg) - softPositive(-Vg0 / wg));
}

double TriodeModel::plateCurrent(double vgk, double vpk) noexcept
{
    const double e = (1.0 / mu + vgk / std::sqrt(vpk * vpk + kvb)) / kp;
    return G * vpk * softPositive(e);
}

double TriodeModel::limitGrid(double vgk) noexcept
{
    if (vgk < -0.05)
        return vgk;
    if (vgk > 0.25)
        return 0.602 * vgk + 0.04;
    // The cubic meets both lines: at -0.05 it gives -0.05, and at 0.25 it gives 0.1905, the same
    // as 0.602 * 0.25 + 0.04. Changing a coefficient or a limit alone would put a step into the
    // currents.
    return ((c3 * vgk + c2) * vgk + c1) * vgk + c0;
}

double TriodeModel::limitGridSlope(double vgk) noexcept
{
    if (vgk < -0.05)
        return 1.0;
    if (vgk > 0.25)
        return 0.602;
    // Gives 1.0 at -0.05 and 0.602 at 0.25, so the slope has no jump for a Newton solve to trip
    // over.
    return (3.0 * c3 * vgk + 2.0 * c2) * vgk + c1;
}

// Leaves the partials untouched; for a matching set, partials() has to be called with the same
// voltages.
void TriodeModel::currents(double vgk, double vpk) noexcept
{
    Ig = gridCurrent(vgk);
    Ip = plateCurrent(vgk, vpk);
}

void TriodeModel::partials(double vgk, double vpk) noexcept
{
    const SectionPartials p = sectionPartials(vgk, vpk);
    dIgdVgk = p.gg;
    dIpdVgk = p.pg;
    dIgdVpk = 0.0;
    dIpdVpk = p.pp;
}

void TriodeModel::currentsTwoSection(double vgk, double vpk) noexcept
{
    const double limited = limitGrid(vgk);
    Ig = gridCurrent(limited) + gridCurrent(vgk);
    Ip = plateCurrent(limited, vpk) + plateCurrent(vgk, vpk);
}

void TriodeModel::partialsTwoSection(double vgk, double vpk) noexcept
{
    const double limited = limitGrid(vgk);
    const double slope = limitGridSlope(vgk);
    const SectionPartials first = sectionPartials(limited, vpk);
    const SectionPartials second = sectionPartials(vgk, vpk);
    dIgdVgk = first.gg * slope + second.gg;
    dIpdVgk = first.pg * slope + second.pg;
    dIgdVpk = 0.0;
    dIpdVpk = first.pp + second.pp;
}

} // namespace zeq
