#include "engine/effects/dynamics/TriodeModel.h"

#include <cmath>

namespace zeq
{

namespace
{

// A smooth positive part and its slope.
inline double softPositive(double y) noexcept
{
    return 0.5 * (y + std::sqrt(y * y + 1.0));
}

inline double softPositiveSlope(double y) noexcept
{
    return 0.5 * (y / std::sqrt(y * y + 1.0) + 1.0);
}

struct SectionPartials
{
    double gg, pg, pp; // dIg/dVgk, dIp/dVgk, dIp/dVpk
};

SectionPartials sectionPartials(double vgk, double vpk) noexcept
{
    using T = TriodeModel;
    const double q = vpk * vpk + T::kvb;
    const double root = std::sqrt(q);
    const double e = (1.0 / T::mu + vgk / root) / T::kp;
    const double se = softPositive(e);
    const double de = softPositiveSlope(e);
    SectionPartials p;
    p.gg = T::Gg / T::wg * softPositiveSlope((vgk - T::Vg0) / T::wg);
    p.pg = T::G * vpk * de / (T::kp * root);
    p.pp = T::G * (se - de * vgk * vpk * vpk / (T::kp * q * root));
    return p;
}

} // namespace

double TriodeModel::gridCurrent(double vgk) noexcept
{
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
    return ((c3 * vgk + c2) * vgk + c1) * vgk + c0;
}

double TriodeModel::limitGridSlope(double vgk) noexcept
{
    if (vgk < -0.05)
        return 1.0;
    if (vgk > 0.25)
        return 0.602;
    return (3.0 * c3 * vgk + 2.0 * c2) * vgk + c1;
}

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
