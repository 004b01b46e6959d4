/*
 * Checks the two lookup tables behind band-limited edges: an impulse and the step that is its
 * running sum. Both are laid out as tap * 64 + phase, so neighbouring entries lie 1/64 sample
 * apart and entries 64 apart belong to successive samples. A final row after the 32 taps lets
 * interpolation read one entry past the last phase. The tests cover layout, shape, normalisation
 * and the interpolating lookup.
 */
#include "engine/synth/MinBlepTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{

using zeq::minBlepTable;
using zeq::minBlepTableSize;
using zeq::minBlitTable;

TEST(MinBlepTables, HoldThirtyThreeRowsOfSixtyFourPhases)
{
    EXPECT_EQ(minBlepTableSize, 2112u);
    EXPECT_EQ(zeq::minBlepPhases * (zeq::minBlepTaps + 1), minBlepTableSize);
}

TEST(MinBlepTables, ImpulsePeaksAtOneAtTwoAndAHalfSamples)
{
    EXPECT_DOUBLE_EQ(minBlitTable[160], 1.0);
    const auto peak = std::max_element(minBlitTable, minBlitTable + minBlepTableSize);
    // Entry 160 is 2 * 64 + 32, tap 2 at half a sample. max_element returns the first maximum, so
    // an equal value earlier would fail too.
    EXPECT_EQ(peak - minBlitTable, 160);
    for (std::size_t i = 2048; i < minBlepTableSize; ++i)
        EXPECT_EQ(minBlitTable[i], 0.0) << i;
    EXPECT_LT(std::fabs(minBlitTable[2047]), 3e-6);
}

struct Entry
{
    std::size_t index;
    double value;
    // Allowed absolute difference, not a relative one.
    double tolerance;
};

// The legacy bit reducer's telling entries, within the tolerance of a table made here.
TEST(MinBlepTables, ImpulseMatchesTheTellingEntries)
{
    for (const Entry& e :
         {Entry{0, -2.634475e-05, 0.002}, Entry{64, 0.1797046, 0.03}, Entry{128, 0.8250528, 0.03},
          Entry{160, 1.0, 1e-12}, Entry{192, 0.7851376, 0.03}, Entry{256, -0.3164929, 0.03}})
        EXPECT_NEAR(minBlitTable[e.index], e.value, e.tolerance) << "entry " << e.index;
    const auto smallest = std::min_element(minBlitTable, minBlitTable + 2048);
    // Entry 282 is 4 * 64 + 26, about 4.4 samples in.
    EXPECT_NEAR(static_cast<double>(smallest - minBlitTable), 282.0, 4.0);
    EXPECT_NEAR(*smallest, -0.4791364, 0.03);
}

TEST(MinBlepTables, TapsAtEveryPhaseSumAlike)
{
    for (std::size_t j = 0; j < zeq::minBlepPhases; ++j)
    {
        double sum = 0.0;
        for (std::size_t i = 0; i < zeq::minBlepTaps; ++i)
            sum += minBlitTable[64 * i + j];
        // If this sum varied with the phase, the impulse's overall weight would depend on where
        // between two samples it falls.
        EXPECT_NEAR(sum, 1.462, 0.01) << "phase " << j;
    }
}

TEST(MinBlepTables, StepIsTheNormalisedRunningSumOfTheImpulse)
{
    double total = 0.0;
    for (std::size_t i = 0; i < 2048; ++i)
        total += minBlitTable[i];
    double running = 0.0;
    for (std::size_t i = 0; i < 2048; ++i)
    {
        // The entry itself is added before the comparison, so entry 0 of the step is already
        // minBlitTable[0] / total.
        running += minBlitTable[i];
        ASSERT_NEAR(minBlepTable[i], running / total, 1e-9) << i;
    }
    EXPECT_NEAR(minBlepTable[2047], 1.0, 1e-6);
    // The extra row repeats the final value, so a lookup past entry 2047 stays level.
    for (std::size_t i = 2048; i < minBlepTableSize; ++i)
        EXPECT_DOUBLE_EQ(minBlepTable[i], minBlepTable[2047]) << i;
}

TEST(MinBlepTables, StepMatchesTheTellingEntries)
{
    for (const Entry& e :
         {Entry{64, 0.03808732, 0.01}, Entry{128, 0.3722691, 0.02}, Entry{192, 1.010317, 0.02},
          Entry{256, 1.162047, 0.01}, Entry{512, 0.9387022, 0.02}})
        EXPECT_NEAR(minBlepTable[e.index], e.value, e.tolerance) << "entry " << e.index;
    const auto highest = std::max_element(minBlepTable, minBlepTable + 2048);
    // The step peaks where the impulse turns negative: entry 235 is 3 * 64 + 43, between the
    // impulse's positive entry 192 and negative entry 256.
    EXPECT_NEAR(static_cast<double>(highest - minBlepTable), 235.0, 3.0);
    EXPECT_NEAR(*highest, 1.199838, 0.01);
}

TEST(MinBlepTables, LookupInterpolatesBetweenPhases)
{
    EXPECT_FLOAT_EQ(zeq::minBlepLookup(minBlitTable, 2, 0.5f), static_cast<float>(minBlitTable[160]));
    // This is position 3 * 64 + 16 + 0.5 = 208.5, halfway between entries 208 and 209.
    const float between = zeq::minBlepLookup(minBlepTable, 3, 0.25f + 0.5f / 64.0f);
    EXPECT_FLOAT_EQ(between, static_cast<float>(0.5 * (minBlepTable[208] + minBlepTable[209])));
    // The last phase of the last tap reads the final row.
    EXPECT_NEAR(zeq::minBlepLookup(minBlepTable, 31, 0.9999f), minBlepTable[2047], 1e-6);
}

} // namespace
