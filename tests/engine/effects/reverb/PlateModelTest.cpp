/*
 * Checks the plate reverb's model without rendering audio: its tables, the grid drawn from area
 * and aspect, the band spline, the damping laws and the mode lists. Small functions are compared
 * with typed or hand-worked numbers. The list tests prepare a plate in a rig, write the fields of
 * its shared state directly and call computeModes, which returns a new list for the fields as they
 * stand. Lists come back ordered by frequency, and several tests rely on that to read the lowest
 * and highest mode from the ends.
 */
#include "engine/effects/reverb/HermiteSpline.h"
#include "engine/effects/reverb/Plate.h"
#include "engine/effects/reverb/PlateModel.h"
#include "support/effectbench/EffectBench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

using namespace zeq;
using namespace zeqtest;

namespace
{

Plate::State& stateOf(BasicProcessingElement& e)
{
    return static_cast<Plate::State&>(*e.getProcessingSharedState());
}

// The sides lx and ly are in metres; nx and ny are the highest mode indices along them.
struct GridCase
{
    float area;
    float aspect;
    float lx, ly;
    int nx, ny;
};

TEST(PlateModel, SteelPlateSizeAndIndexLimits)
{
    // The sides are sqrt(area x aspect) and sqrt(area / aspect), and an index limit is the side
    // divided by 0.01 m, rounded down. Area 0.6 with aspect 0.05 gives sqrt(0.03) = 0.173 m and
    // sqrt(12) = 3.464 m, hence 17 and 346. Area 6 with aspect 20 would reach 1095 and is held at
    // 1000.
    const GridCase cases[] = {
        {2.0f, 2.0f, 2.0f, 1.0f, 200, 100},
        {0.6f, 0.05f, 0.17320508f, 3.4641016f, 17, 346},
        {6.0f, 20.0f, 10.954451f, 0.5477226f, 1000, 54}, // a side past 10 m is held at 1000 indices
        {1.0f, 1.0f, 1.0f, 1.0f, 100, 100},
    };
    for (const GridCase& c : cases)
    {
        const PlateGrid g = plateGrid(PlateMaterial::at(0), c.area, c.aspect);
        // Steel is the reference material, so its scale is 1 and its grid is in plain metres.
        EXPECT_NEAR(g.scale, 1.0, 1e-12);
        EXPECT_NEAR(g.lx, c.lx, 1e-5f) << c.area << " " << c.aspect;
        EXPECT_NEAR(g.ly, c.ly, 1e-5f);
        EXPECT_EQ(g.nx, c.nx) << c.area << " " << c.aspect;
        EXPECT_EQ(g.ny, c.ny) << c.area << " " << c.aspect;
        const auto size = Plate::plateSize(c.area, c.aspect);
        EXPECT_NEAR(size.first, c.lx, 1e-5f);
        EXPECT_NEAR(size.second, c.ly, 1e-5f);
    }
    // A thinner, lighter plate has a scale of its own, and so its own grid.
    const PlateGrid gold = plateGrid(PlateMaterial::at(1), 2.0f, 2.0f);
    // Length and step shrink by the same scale, so the step stays a two-hundredth of the 2 m side.
    EXPECT_LT(gold.scale, 1.0);
    EXPECT_NEAR(gold.u, 2.0 * gold.scale, 1e-6);
    EXPECT_NEAR(gold.step, 0.01 * gold.scale, 1e-12);
}

TEST(PlateModel, KnownMaterialsRowByRow)
{
    struct Row
    {
        const char* name;
        const char* symbol;
        double E, h, rho, nu, Rt, Ct, Fd, Fv, Fc;
    };
    const Row rows[] = {
        {"Aluminium", "Al", 7e10, 1e-5, 2700, 0.35, 0.009975, 0.000976, 30, 4500, 100000},
        {"Copper", "Cu", 1.2e11, 0.0005, 8960, 0.34, 0.005691, 0.001148, 1, 4500, 100000},
        {"Gold", "Au", 7.9e10, 1.8e-5, 19300, 0.4, 0.004727, 0.00127, 50, 666.6666666666666, 8000},
        {"Iron", "Fe", 2.11e11, 0.0005, 7874, 0.29, 0.004663, 0.0002151, 1, 4500, 100000},
        {"Platinum", "Pt", 1.68e11, 0.0005, 21450, 0.38, 0.003218, 0.0002513, 1, 4500, 100000},
        {"Lead", "Pb", 1.6e10, 0.0005, 11340, 0.44, 0.00679, 0.0002272, 30, 4500, 100000},
        {"Silver", "Ag", 8.3e10, 2.5e-5, 10490, 0.37, 0.008403, 0.001679, 30, 666.6666666666666, 8000},
        {"Steel", "", 2e11, 0.0005, 7850, 0.3, 0.0030448, 0.000267, 1, 4500, 100000},
        {"Titanium", "Ti", 1.16e11, 0.0005, 4506, 0.32, 0.002523, 8.97e-5, 1, 4500, 100000},
    };
    // Ties the rows above to the size of the table: a new material stops the build until it has a
    // row here.
    static_assert(PlateMaterial::knownCount == 9);
    for (int k = 0; k < PlateMaterial::knownCount; ++k)
    {
        const Row& r = rows[k];
        const PlateMaterial& m = PlateMaterial::known(k);
        EXPECT_EQ(m.name.toStdString(), r.name);
        EXPECT_EQ(m.symbol.toStdString(), r.symbol) << r.name;
        // Both arrays must list the constants in the same order. The number in a failure message
        // is the position, 0 for E up to 8 for Fc.
        const double got[] = {m.E, m.h, m.rho, m.nu, m.Rt, m.Ct, m.Fd, m.Fv, m.Fc};
        const double want[] = {r.E, r.h, r.rho, r.nu, r.Rt, r.Ct, r.Fd, r.Fv, r.Fc};
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(got[i], want[i]) << r.name << " constant " << i;
    }
    // An index outside the table is held at the nearest end instead of reading past it.
    EXPECT_EQ(PlateMaterial::known(-1).name.toStdString(), "Aluminium");
    EXPECT_EQ(PlateMaterial::known(9).name.toStdString(), "Titanium");

    // The plate's list: copies of Steel, Gold, Silver, Titanium and Aluminium, in that order.
    const int listed[] = {7, 2, 6, 8, 0};
    for (int k = 0; k < PlateMaterial::count; ++k)
    {
        const PlateMaterial& a = PlateMaterial::at(k);
        const PlateMaterial& b = PlateMaterial::known(listed[k]);
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.symbol, b.symbol);
        EXPECT_EQ(a.E, b.E);
        EXPECT_EQ(a.h, b.h);
        EXPECT_EQ(a.rho, b.rho);
        EXPECT_EQ(a.nu, b.nu);
        EXPECT_EQ(a.Rt, b.Rt);
        EXPECT_EQ(a.Ct, b.Ct);
        EXPECT_EQ(a.Fd, b.Fd);
        EXPECT_EQ(a.Fv, b.Fv);
        EXPECT_EQ(a.Fc, b.Fc);
    }
    // The shorter list holds its index at the last entry in the same way.
    EXPECT_EQ(PlateMaterial::at(5).name.toStdString(), "Aluminium");
}

TEST(PlateModel, QualityLevelsRowByRow)
{
    struct Row
    {
        const char* name;
        std::int64_t modes;
    };
    const Row rows[] = {{"Low", 3000},      {"Medium", 6000},    {"High", 9000},
                        {"Very High", 12000}, {"Pristine", 15000}, {"Insane", 20000}};
    static_assert(PlateQuality::count == 6);
    for (int k = 0; k < PlateQuality::count; ++k)
    {
        // The index stored in a level must equal its place in the table.
        EXPECT_EQ(PlateQuality::at(k).name.toStdString(), rows[k].name);
        EXPECT_EQ(PlateQuality::at(k).maxModes, rows[k].modes) << rows[k].name;
        EXPECT_EQ(PlateQuality::at(k).index, k) << rows[k].name;
    }
}

TEST(PlateModel, MaterialAndQualityTables)
{
    const char* symbols[] = {"", "Au", "Ag", "Ti", "Al"};
    const char* names[] = {"Steel", "Gold", "Silver", "Titanium", "Aluminium"};
    for (int k = 0; k < PlateMaterial::count; ++k)
    {
        EXPECT_EQ(PlateMaterial::at(k).symbol.toStdString(), symbols[k]);
        EXPECT_EQ(Plate::material(k).name.toStdString(), names[k]);
    }
    // Spot checks, each of a different constant, so that a swapped column shows even where names
    // and symbols are right.
    EXPECT_DOUBLE_EQ(PlateMaterial::at(0).E, 2e11);
    EXPECT_DOUBLE_EQ(PlateMaterial::at(1).h, 1.8e-5);
    EXPECT_DOUBLE_EQ(PlateMaterial::at(2).Ct, 0.001679);
    EXPECT_DOUBLE_EQ(PlateMaterial::at(3).rho, 4506);
    EXPECT_DOUBLE_EQ(PlateMaterial::at(4).Rt, 0.009975);
    EXPECT_DOUBLE_EQ(PlateMaterial::at(1).Fv, 666.6666666666666);
    const std::int64_t counts[] = {3000, 6000, 9000, 12000, 15000, 20000};
    for (int k = 0; k < PlateQuality::count; ++k)
    {
        EXPECT_EQ(PlateQuality::at(k).maxModes, counts[k]);
        EXPECT_EQ(PlateQuality::at(k).index, k);
    }
    EXPECT_EQ(PlateQuality::at(3).name.toStdString(), "Very High");
    // The stiffness term of steel: E h^2 / (12 (1 - nu^2) rho).
    EXPECT_NEAR(plateStiffness(PlateMaterial::at(0)), 2e11 * 0.0005 * 0.0005 / (12.0 * 0.91 * 7850.0), 1e-12);
}

TEST(PlateModel, BandPositionsAndEditorHelpers)
{
    // Bands lie an octave apart with 1000 Hz at 6, so a position is 6 + log2(f / 1000), held to 0
    // to 11. 1 Hz would lie at -3.97 and 100 kHz at 12.64.
    EXPECT_FLOAT_EQ(plateBandPosition(1000.0f), 6.0f);
    EXPECT_FLOAT_EQ(plateBandPosition(1.0f), 0.0f);
    EXPECT_FLOAT_EQ(plateBandPosition(100000.0f), 11.0f);
    EXPECT_FLOAT_EQ(Plate::bandFrequency(0), 15.625f);
    EXPECT_FLOAT_EQ(Plate::bandFrequency(11), 32000.0f);
    // 1400 Hz lies at 6.49 and 1500 Hz at 6.58, so the change to band 7 falls between them. 18 kHz
    // belongs to the last band although its position is 10.17, so this is not a plain rounding of
    // plateBandPosition.
    EXPECT_EQ(Plate::bandIndex(20.0f), 0);
    EXPECT_EQ(Plate::bandIndex(18000.0f), 11);
    EXPECT_EQ(Plate::bandIndex(1000.0f), 6);
    EXPECT_EQ(Plate::bandIndex(1400.0f), 6);
    EXPECT_EQ(Plate::bandIndex(1500.0f), 7);
    // The sides 3 and 1.5 give the area 4.5 and the ratio 2, the reverse of plateSize.
    const auto aa = Plate::areaAndAspect(3.0f, 1.5f);
    EXPECT_FLOAT_EQ(aa.first, 4.5f);
    EXPECT_FLOAT_EQ(aa.second, 2.0f);
}

TEST(PlateModel, SplineFlatForEqualValues)
{
    HermiteSpline s(12, true);
    for (std::size_t k = 0; k < 12; ++k)
        s.setValue(k, 0.75f);
    // Tangents are refreshed after the last value is set and before the curve is read; the spline
    // tests here all keep this order.
    s.updateTangents();
    for (std::size_t k = 0; k < 12; ++k)
        EXPECT_EQ(s.tangent(k), 0.0f);
    for (float x = 0.0f; x <= 11.0f; x += 0.1f)
        EXPECT_FLOAT_EQ(s.evaluate(x), 0.75f);
}

TEST(PlateModel, SplineMonotoneBetweenUnequalValues)
{
    // Steps and plateaus that a plain Catmull-Rom curve overshoots.
    const float values[12] = {0, 0, 0, 1, 1, 1, 0.2f, 0.2f, 5, 5.1f, 5.1f, -3};
    HermiteSpline s(12, true);
    HermiteSpline plain(12, false);
    for (std::size_t k = 0; k < 12; ++k)
    {
        s.setValue(k, values[k]);
        plain.setValue(k, values[k]);
    }
    s.updateTangents();
    plain.updateTangents();
    bool plainOvershoots = false;
    for (std::size_t k = 0; k + 1 < 12; ++k)
    {
        // Staying between the two neighbouring values rules out overshoot; the comparison with the
        // previous point also rules out ripples inside that range. On a plateau both limits
        // coincide, so the curve has to be flat.
        const float lo = std::min(values[k], values[k + 1]);
        const float hi = std::max(values[k], values[k + 1]);
        float previous = values[k];
        EXPECT_FLOAT_EQ(s.evaluate(static_cast<float>(k)), values[k]);
        for (int step = 1; step <= 50; ++step)
        {
            const float x = static_cast<float>(k) + static_cast<float>(step) / 50.0f;
            const float y = s.evaluate(x);
            EXPECT_GE(y, lo - 1e-6f) << x;
            EXPECT_LE(y, hi + 1e-6f) << x;
            if (values[k + 1] >= values[k])
                EXPECT_GE(y, previous - 1e-6f) << x;
            else
                EXPECT_LE(y, previous + 1e-6f) << x;
            previous = y;
            const float p = plain.evaluate(x);
            if (p < lo - 1e-4f || p > hi + 1e-4f)
                plainOvershoots = true;
        }
    }
    EXPECT_TRUE(plainOvershoots); // the data would show a non-monotone curve
    // The right end has no interval after it, so reading exactly at 11 is checked by itself.
    EXPECT_NEAR(s.evaluate(11.0f), -3.0f, 1e-5f);
}

TEST(PlateModel, DampingMechanisms)
{
    const PlateMaterial& steel = PlateMaterial::at(0);
    // The damper: ln 1000 / Decay at low frequencies, less above its corner.
    EXPECT_NEAR(plateDamperDamping(0.0f, steel, 1000.0f, 2.0f), 6.907755278982138 / 2.0 * 0.1, 1e-9);
    EXPECT_LT(plateDamperDamping(10000.0f, steel, 1000.0f, 2.0f), plateDamperDamping(100.0f, steel, 1000.0f, 2.0f));
    // Octave bands: a flat curve of T / (T + 1) gives ln 1000 / T everywhere; a curve of 1 gives 10000 s.
    HermiteSpline bands(12, true);
    // A stored value v stands for the time v / (1 - v): 4 / 5 gives 0.8 / 0.2 = 4 s. This keeps
    // long times within 0 to 1.
    for (std::size_t k = 0; k < 12; ++k)
        bands.setValue(k, 4.0f / 5.0f);
    bands.updateTangents();
    for (float f : {20.0f, 440.0f, 12000.0f})
        EXPECT_NEAR(plateBandDamping(f, bands), 6.907755278982138 / 4.0, 1e-5);
    // At 1 the division would have no finite result, so the time is held at 10000 s and the
    // damping comes to about 0.0007.
    for (std::size_t k = 0; k < 12; ++k)
        bands.setValue(k, 1.0f);
    bands.updateTangents();
    EXPECT_NEAR(plateBandDamping(1000.0f, bands), 6.907755278982138 / 10000.0, 1e-9);
    // Radiation stays finite at the critical frequency through its guards.
    const double k2 = plateStiffness(steel);
    const float critical = static_cast<float>(18398.311421423103 / k2);
    EXPECT_TRUE(std::isfinite(plateRadiationDamping(critical, steel, 1.0f, 1.0f, 2.0f, 1.0f)));
    EXPECT_GT(plateViscousDamping(1000.0, steel, 1.0, 1.0), 0.0);
    // A last argument of 0 must remove the viscous share exactly, not leave a small rest.
    EXPECT_EQ(plateViscousDamping(1000.0, steel, 1.0, 0.0), 0.0);
}

TEST(PlateModel, SwitchedOffMechanismsNeverMakeTheRateNaN)
{
    auto e = std::make_unique<Plate>();
    // The fields are written straight into the state, which lets the test set times of zero.
    Plate::State& s = stateOf(*e);
    // Decay 0 and band times of 0 are infinite rates; switched off they must not count at all.
    s.Decay = 0.0f;
    s.EnablePorousDamp = false;
    for (auto& v : s.BandDecay)
        v = 0.0f;
    s.EnableBandDamp = false;
    // Called for its effect on the spline; the returned list is dropped. Without it dampingRate
    // would work from the curve of the earlier band values.
    s.computeModes(); // rebuilds the band curve
    const float rate = s.dampingRate(1000.0f, 2.0f, 1.0f);
    EXPECT_TRUE(std::isfinite(rate));
    EXPECT_GT(rate, 0.0f);
    // Switching the damper back on must give infinity. That proves the zero decay really is an
    // infinite rate, and that the finite result above came from the switch. Multiplying by a
    // factor of 0 would not do: infinity x 0 is NaN.
    s.EnablePorousDamp = true;
    EXPECT_TRUE(std::isinf(s.dampingRate(1000.0f, 2.0f, 1.0f)));
}

// The element first, so that the rig goes before it.
std::unique_ptr<BenchRig> preparedPlate(std::unique_ptr<Plate>& e)
{
    // The caller owns both objects and declares the element before the rig, since locals are
    // destroyed in reverse order. The rate of 48 kHz matters to the tests: it puts the upper limit
    // of the modes at 24 kHz.
    e = std::make_unique<Plate>();
    return std::make_unique<BenchRig>(*e, 48000.0f, 2, 256);
}

TEST(PlateModel, AnisotropyZeroGivesEqualLists)
{
    std::unique_ptr<Plate> e;
    auto rig = preparedPlate(e);
    Plate::State& s = stateOf(*e);
    s.Anisotropy = 0.0f;
    const auto a = s.computeModes();
    const auto b = s.computeModes();
    ASSERT_EQ(a->size(), b->size());
    // Guards against a comparison that passes because the lists are nearly empty.
    ASSERT_GT(a->size(), 1000u);
    for (std::size_t k = 0; k < a->size(); ++k)
    {
        EXPECT_EQ((*a)[k].omega, (*b)[k].omega);
        EXPECT_EQ((*a)[k].gOut[1], (*b)[k].gOut[1]);
    }
    // With anisotropy the frequencies are drawn anew in each call, so two lists from the same
    // settings must differ. The comparison goes by position and stops at the shorter list, since
    // the lengths need not agree.
    s.Anisotropy = 1.0f;
    const auto c = s.computeModes();
    const auto d = s.computeModes();
    std::size_t same = 0;
    for (std::size_t k = 0; k < std::min(c->size(), d->size()); ++k)
        same += (*c)[k].omega == (*d)[k].omega ? 1 : 0;
    EXPECT_LT(same, c->size() / 10);
}

TEST(PlateModel, FrequenciesFollowTheStiffnessLawWithoutTension)
{
    std::unique_ptr<Plate> e;
    auto rig = preparedPlate(e);
    Plate::State& s = stateOf(*e);
    s.Anisotropy = 0.0f;
    s.Tension = 0.0f;
    const auto list = s.computeModes();
    ASSERT_FALSE(list->empty());
    // Without tension, mode (i, j) has the frequency k2 x pi^2 x ((i / lx)^2 + (j / ly)^2). For
    // (1, 1) on sides of 2 m and 1 m the bracket is 0.25 + 1 = 1.25.
    const double k2 = plateStiffness(PlateMaterial::at(0));
    const double pi2 = 9.869604401089358;
    // The lowest mode is (1, 1) of the 2 m x 1 m plate, the list ordered by frequency.
    EXPECT_NEAR(list->front().omega, k2 * pi2 * (0.25 + 1.0), 1e-9);
    for (std::size_t k = 1; k < list->size(); ++k)
        EXPECT_LE((*list)[k - 1].omega, (*list)[k].omega);
    // The factor is 1 / (2 pi) and turns radians per second into hertz; 24000 is half the rig's
    // rate.
    EXPECT_LT(list->back().omega * 0.15915494309189535, 24000.0);
    // Tension raises the low modes most.
    s.Tension = 2000.0f;
    const auto tense = s.computeModes();
    EXPECT_GT(tense->front().omega / list->front().omega, 1.5);
}

TEST(PlateModel, PickUpOnANodalLineGetsNoGain)
{
    // Half the width is a nodal line of every mode with an even i.
    const PlateGrid g = plateGrid(PlateMaterial::at(0), 2.0f, 2.0f);
    const double pi = 3.141592653589793;
    for (int i : {2, 4, 10, 98})
        for (int j : {1, 3, 7})
        {
            // U and P are the wave numbers of i and j half-waves along the sides. At half the
            // width the sine's argument is i x pi / 2, a multiple of pi for even i. Single
            // precision misses that zero slightly, hence the tolerance.
            const float U = static_cast<float>(i * pi / g.u);
            const float P = static_cast<float>(j * pi / g.v);
            EXPECT_NEAR(plateModeShape(static_cast<float>(0.5 * g.u), static_cast<float>(0.37 * g.v), U, P,
                                       static_cast<float>(g.step), false),
                        0.0f, 2e-4f)
                << i << " " << j;
        }
    // In a list, a pick-up at the centre hears only the modes odd in both indices: about a quarter.
    std::unique_ptr<Plate> e;
    auto rig = preparedPlate(e);
    Plate::State& s = stateOf(*e);
    // Pick-up positions are fractions of the sides, so 0.5 and 0.5 is the centre.
    s.LeftMicrophoneX = 0.5f;
    s.LeftMicrophoneY = 0.5f;
    s.Quality = 5; // no truncation, which would favour the heard modes
    const auto list = s.computeModes();
    std::size_t silentLeft = 0;
    std::size_t silentRight = 0;
    for (const PlateMode& m : *list)
    {
        silentLeft += std::fabs(m.gOut[0]) < 1e-3 ? 1 : 0;
        silentRight += std::fabs(m.gOut[1]) < 1e-3 ? 1 : 0;
    }
    // One mode in four is odd in both indices, so about 0.75 of the list should be silent on the
    // left. The right pick-up stays at its default place and must hear nearly all of them.
    const double share = static_cast<double>(silentLeft) / static_cast<double>(list->size());
    EXPECT_GT(share, 0.7);
    EXPECT_LT(share, 0.8);
    EXPECT_LT(silentRight, list->size() / 20);
}

TEST(PlateModel, TruncationKeepsTheLargestEnergies)
{
    std::unique_ptr<Plate> e;
    auto rig = preparedPlate(e);
    Plate::State& s = stateOf(*e);
    // The two lists are matched by frequency further down, so both calls must produce identical
    // frequencies. Random shifts between the calls would make kept modes look dropped.
    s.Anisotropy = 0.0f;
    s.Quality = 5;
    const auto all = s.computeModes();
    s.Quality = 0;
    const auto kept = s.computeModes();
    ASSERT_GT(all->size(), 3000u);
    ASSERT_EQ(kept->size(), 3000u);
    auto energy = [](const PlateMode& m)
    {
        // Strength at both inputs times strength at both outputs: a mode that is not driven, or
        // not picked up on either side, ranks at zero however strong its other half is.
        return (m.gIn[0] * m.gIn[0] + m.gIn[1] * m.gIn[1]) * (m.gOut[0] * m.gOut[0] + m.gOut[1] * m.gOut[1]);
    };
    std::multiset<double> keptOmegas;
    double smallestKept = 1e300;
    for (const PlateMode& m : *kept)
    {
        keptOmegas.insert(m.omega);
        smallestKept = std::min(smallestKept, energy(m));
    }
    double largestDropped = 0.0;
    // A mode of the full list whose frequency is absent from the short one was dropped. The
    // strongest of these may not exceed the weakest kept.
    for (const PlateMode& m : *all)
        if (keptOmegas.find(m.omega) == keptOmegas.end())
            largestDropped = std::max(largestDropped, energy(m));
    EXPECT_GE(smallestKept, largestDropped);
    EXPECT_GT(smallestKept, 0.0);
    // Choosing by energy must not leave the list in energy order.
    for (std::size_t k = 1; k < kept->size(); ++k)
        EXPECT_LE((*kept)[k - 1].omega, (*kept)[k].omega);
}

TEST(PlateModel, LowCutoffDropsHighModes)
{
    std::unique_ptr<Plate> e;
    auto rig = preparedPlate(e);
    Plate::State& s = stateOf(*e);
    s.ModesCutoff = 4000.0f;
    // The highest level keeps truncation by energy from removing modes near the top, so the end of
    // the list shows the cutoff alone.
    s.Quality = 5;
    const auto list = s.computeModes();
    ASSERT_FALSE(list->empty());
    // The -60 dB threshold drops modes above about 2.37 times the corner.
    EXPECT_LT(list->back().omega * 0.15915494309189535, 2.38 * 4000.0);
    // The lower limit shows that the list really reaches up to the threshold: with a corner of
    // 4000 Hz it must end between 8800 and 9520 Hz, well below the limit set by the rate.
    EXPECT_GT(list->back().omega * 0.15915494309189535, 2.2 * 4000.0);
}

} // namespace
