#pragma once

#include "utils/simd/SimdBatch.h"

namespace zeq
{

// A triode's grid and plate currents from its grid-cathode and plate-cathode voltages, with the
// partial derivatives a Newton solve needs. One section, or two sections sharing grid, cathode and
// plate whose first sees a limited grid voltage (the softer onset of a double triode strapped in
// parallel). The law keeps its last results.
struct TriodeModel
{
    static constexpr double G = 4.54345952e-06;
    static constexpr double kp = 0.00197353683;
    static constexpr double kvb = 7505.33232;
    static constexpr double mu = 110.793612;
    static constexpr double Gg = 1.17090013e-05;
    static constexpr double Vg0 = 3.33333422;
    static constexpr double wg = 0.00390299992;
    static constexpr double c3 = -0.01481481;
    static constexpr double c2 = -0.65888889;
    static constexpr double c1 = 0.93422222;
    static constexpr double c0 = -0.00164352;

    // The grid law's value at 0 V, taken off so that no grid current flows there.
    static const double gridOffset;

    double Ig = 0.0;
    double Ip = 0.0;
    double dIgdVgk = 0.0;
    double dIpdVgk = 0.0;
    double dIgdVpk = 0.0; // the grid current does not depend on the plate
    double dIpdVpk = 0.0;

    // Currents and, when asked, partials in one pass (the square roots shared).
    void evaluate(double vgk, double vpk, bool withPartials) noexcept;
    void evaluateTwoSection(double vgk, double vpk, bool withPartials) noexcept;
    // evaluate() on two triodes at once (one per vector lane), to the same bits.
    static void evaluatePair(TriodeModel& first, double vgk1, double vpk1, TriodeModel& second, double vgk2,
                             double vpk2, bool withPartials) noexcept;

    // One section in each of two lanes (two channels), each lane with the bits of evaluate().
    using Lanes = simd::Doubles<simd::BaselineArch>;
    struct SectionLanes
    {
        Lanes ig, ip, gg, pg, pp; // currents; dIg/dVgk, dIp/dVgk, dIp/dVpk
    };
    // Inline: it runs several times in every iteration of the solves.
    [[gnu::always_inline]] static SectionLanes sectionLanes(Lanes vgk, Lanes vpk, bool withPartials) noexcept;
    // The same with 1 / sqrt(vpk^2 + kvb) given: sections on one plate work it out once.
    [[gnu::always_inline]] static Lanes plateRootLanes(Lanes vpk) noexcept;
    [[gnu::always_inline]] static SectionLanes sectionLanes(Lanes vgk, Lanes vpk, Lanes invRoot,
                                                            bool withPartials) noexcept;
    // The limited grid voltage and its slope, lane by lane.
    static Lanes limitGridLanes(Lanes vgk) noexcept;
    static Lanes limitGridSlopeLanes(Lanes vgk) noexcept;

    void currents(double vgk, double vpk) noexcept;
    void partials(double vgk, double vpk) noexcept;
    void currentsTwoSection(double vgk, double vpk) noexcept;
    void partialsTwoSection(double vgk, double vpk) noexcept;

    // The limited grid voltage of the first section and its slope: the voltage itself below
    // -0.05 V, a flatter line above 0.25 V, and a cubic joining both with matching slopes.
    static double limitGrid(double vgk) noexcept;
    static double limitGridSlope(double vgk) noexcept;

    static double gridCurrent(double vgk) noexcept;
    static double plateCurrent(double vgk, double vpk) noexcept;
};

// Two sections at once, one per lane: the same operations in the same order as section(), so
// each lane holds the bits section() gives.
inline TriodeModel::SectionLanes TriodeModel::sectionLanes(Lanes vgk, Lanes vpk, bool withPartials) noexcept
{
    return sectionLanes(vgk, vpk, plateRootLanes(vpk), withPartials);
}

inline TriodeModel::Lanes TriodeModel::plateRootLanes(Lanes vpk) noexcept
{
    const Lanes q = vpk * vpk + Lanes(TriodeModel::kvb);
    return Lanes(1.0) / xsimd::sqrt(q);
}

inline TriodeModel::SectionLanes TriodeModel::sectionLanes(Lanes vgk, Lanes vpk, Lanes invRoot,
                                                           bool withPartials) noexcept
{
    using T = TriodeModel;
    constexpr double invKp = 1.0 / T::kp;
    constexpr double invWg = 1.0 / T::wg;
    const Lanes one(1.0), half(0.5);
    const Lanes e = (Lanes(1.0 / T::mu) + vgk * invRoot) * Lanes(invKp);
    const Lanes re = xsimd::sqrt(e * e + one);
    const Lanes y = (vgk - Lanes(T::Vg0)) * Lanes(invWg);
    const Lanes ry = xsimd::sqrt(y * y + one);
    const Lanes se = half * (e + re);
    SectionLanes s;
    s.ig = Lanes(T::Gg) * (half * (y + ry) - Lanes(T::gridOffset));
    s.ip = Lanes(T::G) * vpk * se;
    if (withPartials)
    {
        const Lanes de = half * (e / re + one);
        s.gg = Lanes(T::Gg) * Lanes(invWg) * half * (y / ry + one);
        const Lanes common = Lanes(T::G) * de * Lanes(invKp) * invRoot;
        s.pg = vpk * common;
        s.pp = Lanes(T::G) * se - common * vgk * vpk * vpk * invRoot * invRoot;
    }
    else
    {
        s.gg = s.pg = s.pp = Lanes(0.0);
    }
    return s;
}

} // namespace zeq
