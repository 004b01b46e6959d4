/*
 * Checks applyCurve against worked numbers. The function bends a position x in 0..1 by an exponent
 * k taken from the curve setting, then maps it onto lo..hi. The listed cases feed one
 * parameterized test, and separate tests cover the settings where k would run to infinity or below
 * zero and the inputs that are not numbers.
 */
#include "engine/synth/Curves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

// The expected values fit k = -log2((1 - curve) / 2). With x 0.5, curve 0.5 and the reversed range
// 1..0, k is 2, 0.5 squared is 0.25, and 1 + 0.25 * (0 - 1) gives 0.75.
struct CurveCase
{
    float x, curve, lo, hi, expected;
};

class ApplyCurve : public ::testing::TestWithParam<CurveCase>
{
};

TEST_P(ApplyCurve, GivesTheCurvedValue)
{
    const CurveCase c = GetParam();
    EXPECT_NEAR(zeq::applyCurve(c.x, c.curve, c.lo, c.hi), c.expected, 1e-5f)
        << "x " << c.x << " curve " << c.curve << " range " << c.lo << ".." << c.hi;
}

// Curve 0 is linear (k = 1), 0.5 squares (k = 2), -0.5 takes x^0.41504, -1 gives k = 0.
INSTANTIATE_TEST_SUITE_P(
    Unipolar, ApplyCurve,
    ::testing::Values(CurveCase{0.25f, 0.0f, 0.0f, 1.0f, 0.25f}, CurveCase{0.25f, 0.0f, 10.0f, 20.0f, 12.5f},
                      CurveCase{0.5f, 0.5f, 0.0f, 1.0f, 0.25f}, CurveCase{0.5f, 0.5f, 1.0f, 0.0f, 0.75f},
                      CurveCase{0.5f, -0.5f, 0.0f, 1.0f, 0.75f}, CurveCase{0.3f, -1.0f, 0.0f, 1.0f, 1.0f},
                      CurveCase{0.0f, 0.0f, 2.0f, 5.0f, 2.0f}, CurveCase{1.0f, 0.9f, 2.0f, 5.0f, 5.0f},
                      CurveCase{-3.0f, 0.0f, 0.0f, 1.0f, 0.0f}, CurveCase{7.0f, 0.5f, 0.0f, 4.0f, 4.0f}));

// lo = -hi: the curve acts on 2x - 1, its sign kept.
INSTANTIATE_TEST_SUITE_P(
    Bipolar, ApplyCurve,
    ::testing::Values(CurveCase{0.75f, 0.5f, -1.0f, 1.0f, 0.25f}, CurveCase{0.25f, 0.5f, -1.0f, 1.0f, -0.25f},
                      CurveCase{0.5f, 0.5f, -1.0f, 1.0f, 0.0f}, CurveCase{1.0f, 0.5f, -1.0f, 1.0f, 1.0f},
                      CurveCase{0.0f, 0.5f, -1.0f, 1.0f, -1.0f}, CurveCase{0.75f, 0.5f, -2.0f, 2.0f, 0.5f},
                      CurveCase{0.75f, 0.0f, -2.0f, 2.0f, 1.0f}));

TEST(ApplyCurveEdges, CurveOneIsHeldBelowOneAndStaysFinite)
{
    const float atOne = zeq::applyCurve(0.5f, 1.0f, 0.0f, 1.0f);
    EXPECT_TRUE(std::isfinite(atOne));
    EXPECT_GT(atOne, 0.0f);
    // k = -log2(0.0001 / 2) = 14.29.
    EXPECT_NEAR(atOne, std::pow(0.5f, 14.287712f), 1e-7f);
    // A curve beyond 1 is held at the same limit, so it gives the very same value as 1.
    EXPECT_FLOAT_EQ(zeq::applyCurve(0.5f, 5.0f, 0.0f, 1.0f), atOne);
    EXPECT_FLOAT_EQ(zeq::applyCurve(1.0f, 1.0f, 0.0f, 1.0f), 1.0f);
    EXPECT_TRUE(std::isfinite(zeq::applyCurve(0.999f, 1.0f, -1.0f, 1.0f)));
}

TEST(ApplyCurveEdges, CurveBelowMinusOneIsHeldThere)
{
    // Unheld, -4 would give a negative k and raise 0.3 above 1; held at -1, k is 0.
    EXPECT_FLOAT_EQ(zeq::applyCurve(0.3f, -4.0f, 0.0f, 1.0f), zeq::applyCurve(0.3f, -1.0f, 0.0f, 1.0f));
}

TEST(ApplyCurveEdges, NanInputsGiveDefinedValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN position lands on lo, and a NaN curve below counts as linear.
    EXPECT_FLOAT_EQ(zeq::applyCurve(nan, 0.0f, 3.0f, 7.0f), 3.0f);
    EXPECT_FLOAT_EQ(zeq::applyCurve(0.5f, nan, 0.0f, 1.0f), 0.5f);
}

} // namespace
