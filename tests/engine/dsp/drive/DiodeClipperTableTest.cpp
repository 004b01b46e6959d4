/*
 * Rebuilds a diode clipper's lookup table independently and compares it entry by entry with the
 * one in use. Rows stand for potentiometer positions and columns for input voltages from -20 to
 * 20. The other tests check the solver that finds the diode voltage, the mapping from a resonance
 * value to a row, and the reading between and beyond the columns. They share the table returned by
 * diodeClipperTable and only read it.
 */
#include "engine/dsp/drive/DiodeClipperTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zeq
{
namespace
{

// The table's construction written out once more, step by step.
double referenceEntry(int row, int column)
{
    // Rows 0 to 100 give t from 0 to 1. The taper has two straight pieces that meet at 0.85 for t
    // = 0.5: row 25 gives 0.425 and row 75 gives 0.925.
    const double t = row * 0.01;
    const double p = t < 0.5 ? 1.7 * t : 0.85 + 0.3 * (t - 0.5);
    // The two parts add up to 100000. Either may be zero at an end of the travel, yet d stays
    // positive there, so 1 / d is defined.
    const double ra = (1 - p) * 100000, rb = p * 100000;
    const double pp = ra * rb * 100, q = ra * 12000, r = ra * 10000000;
    const double d = (q + ra * rb) * 100000 + rb * 10000000 + r + 100 * q + pp;
    const double n = 1 / d, e = n * 10000000;
    const double c0 = e * q + n * pp * 100000;
    const double c1 = n * (100 * q + pp + r) - 12000 * e;
    const double c2 = -444.5213379469435 - n * pp * 100000 - e * q;
    const double c3 = 0.05420991926182238 - n * (pp + 100 * q + r) + 12000 * e;

    const double is = 5.04e-9, k = 21.952932911837024;
    const double u = 0.4 * column - 20;
    auto f = [&](double v) { return v - c3 * u - c2 * is * std::sinh(k * v); };
    // These are f at the two ends of the bracket, with is * sinh(k * 0.7), about 0.01189, written
    // as a constant.
    const double fLow = -0.7 - c3 * u - c2 * -0.011891232713778524;
    const double fHigh = 0.7 - c3 * u - c2 * 0.011891232713778524;
    double v;
    if (fLow == 0)
        v = -0.7;
    else if (fHigh == 0)
        v = 0.7;
    else
    {
        double l = -0.7, h = 0.7;
        for (;;)
        {
            // The midpoint is taken before the width test, so the result is the middle of the last
            // interval. The width 1.4 falls below 1e-6 after 21 halvings, which leaves an error of
            // at most about 5e-7.
            const double m = (l + h) / 2;
            if (std::fabs(h - l) <= 1e-6)
            {
                v = m;
                break;
            }
            const double fm = f(m);
            if (fm == 0)
            {
                v = m;
                break;
            }
            // The sign is compared with that at l, so the search does not depend on whether f
            // rises or falls.
            if ((fm > 0) == (f(l) > 0))
                l = m;
            else
                h = m;
        }
    }
    return c0 * is * std::sinh(k * v) + c1 * u;
}

TEST(DiodeClipperTable, MatchesItsConstructionEntryByEntry)
{
    // ASSERT_DOUBLE_EQ allows 4 units in the last place. Regrouping a formula on one side only can
    // change the rounding enough to fail.
    const DiodeClipperTable& table = diodeClipperTable();
    for (int r = 0; r < DiodeClipperTable::kRows; ++r)
        for (int i = 0; i < DiodeClipperTable::kColumns; ++i)
            ASSERT_DOUBLE_EQ(table.at(r, i), referenceEntry(r, i)) << "row " << r << " column " << i;
}

TEST(DiodeClipperTable, ZeroInputGivesZeroInEveryRow)
{
    const DiodeClipperTable& table = diodeClipperTable();
    // Column 50 is exactly 0 volts. The first midpoint of -0.7 and 0.7 is 0, where f is exactly 0,
    // so the search stops at once and no rounding is left.
    for (int r = 0; r < DiodeClipperTable::kRows; ++r)
        EXPECT_EQ(table.at(r, 50), 0.0) << r;
    EXPECT_EQ(solveDiodeVoltage(diodeClipperCircuit(0.3), 0.0), 0.0);
}

TEST(DiodeClipperTable, RowsSpanThePotentiometer)
{
    EXPECT_EQ(diodeClipperTaper(0), 0.0);
    EXPECT_DOUBLE_EQ(diodeClipperTaper(50), 0.85);
    EXPECT_DOUBLE_EQ(diodeClipperTaper(100), 1.0);
    EXPECT_DOUBLE_EQ(diodeClipperTaper(25), 0.425);
    EXPECT_DOUBLE_EQ(diodeClipperTaper(75), 0.925);
}

// The diode voltage solves the circuit equation within the bisection tolerance, and stays in
// the bracket.
TEST(DiodeClipperTable, SolvedVoltageSatisfiesTheDiodeEquation)
{
    for (double p : {0.0, 0.2, 0.85, 0.97, 1.0})
    {
        const DiodeClipperCircuit c = diodeClipperCircuit(p);
        for (double u : {-20.0, -3.2, 0.4, 7.6, 20.0})
        {
            const double v = solveDiodeVoltage(c, u);
            EXPECT_LE(std::fabs(v), 0.7);
            // F rises steeply through its root: check the sign change over the tolerance.
            auto f = [&](double x) { return x - c.c3 * u - c.c2 * 5.04e-9 * std::sinh(21.952932911837024 * x); };
            EXPECT_LE(f(v - 1e-6), 0.0) << p << " " << u;
            EXPECT_GE(f(v + 1e-6), 0.0) << p << " " << u;
        }
    }
}

// The table is kept as solved, also where it is not monotonic in the input voltage.
TEST(DiodeClipperTable, IsNotMonotonicEverywhere)
{
    const DiodeClipperTable& table = diodeClipperTable();
    int turns = 0;
    for (int r = 0; r < DiodeClipperTable::kRows; ++r)
    {
        bool rising = false, falling = false;
        for (int i = 1; i < DiodeClipperTable::kColumns; ++i)
        {
            rising = rising || table.at(r, i) > table.at(r, i - 1);
            falling = falling || table.at(r, i) < table.at(r, i - 1);
        }
        // A row counts once if it has both a rise and a fall somewhere along its columns.
        turns += rising && falling ? 1 : 0;
    }
    EXPECT_GT(turns, 0);
}

TEST(DiodeClipperTable, RowForResonanceInvertsTheTaper)
{
    EXPECT_EQ(diodeClipperRow(0.0f), 0);
    EXPECT_EQ(diodeClipperRow(-1.0f), 0);
    EXPECT_EQ(diodeClipperRow(std::nanf("")), 0);
    // Resonance is scaled by 0.98 first. Inverting the taper gives 0.5 + (0.98 - 0.85) / 0.3 =
    // 0.933, hence row 93; larger inputs reach further, up to the clamp at 100.
    EXPECT_EQ(diodeClipperRow(1.0f), 93);
    EXPECT_EQ(diodeClipperRow(5.0f), 100);
    for (int r : {3, 20, 49, 51, 80, 99})
    {
        // Half a row above row r's position.
        const double p = (diodeClipperTaper(r) + diodeClipperTaper(r + 1)) / 2;
        // Rows 49 and 51 lie on either side of the bend. Aiming midway between two rows keeps
        // float rounding from tipping the result into a neighbour.
        EXPECT_EQ(diodeClipperRow(static_cast<float>(p / 0.98)), r) << r;
    }
}

TEST(DiodeClipperTable, ReadInterpolatesAndExtrapolates)
{
    const double* row = diodeClipperTable().row(30);
    EXPECT_DOUBLE_EQ(diodeClipperRead(row, -20.0), row[0]);
    EXPECT_DOUBLE_EQ(diodeClipperRead(row, 0.4 * 37 - 20), row[37]);
    EXPECT_DOUBLE_EQ(diodeClipperRead(row, 0.4 * 37 - 20 + 0.1), row[37] + 0.25 * (row[38] - row[37]));
    // 24 V lies 4 V past the last column, which is 10 steps of 0.4 V, so the last segment's slope
    // is continued by 10 steps. At the other end, -22 V is 5 steps before the first.
    EXPECT_DOUBLE_EQ(diodeClipperRead(row, 24.0), row[100] + 10.0 * (row[100] - row[99]));
    EXPECT_DOUBLE_EQ(diodeClipperRead(row, -22.0), row[0] - 5.0 * (row[1] - row[0]));
    EXPECT_EQ(diodeClipperRead(row, std::nan("")), 0.0);
}

} // namespace
} // namespace zeq
