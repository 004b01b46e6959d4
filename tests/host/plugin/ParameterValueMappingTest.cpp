/*
 * Checks the conversion between the host's 0 to 1 scale and the plain values of int, float and
 * bool parameters, in both directions. Input from the host may be out of range, infinite or NaN,
 * and still has to give a value within the parameter's range. The float calls pass null as their
 * second argument and expect a linear mapping.
 */
#include "host/plugin/ParameterValueMapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using zeq::BoolParameterDescription;
using zeq::FloatParameterDescription;
using zeq::IntParameterDescription;

TEST(ParameterValueMapping, IntRounding)
{
    const IntParameterDescription d("Mode", 0, {0, 3});
    struct Case
    {
        float x;
        int v;
    };
    // The scaled value is rounded to the nearest step, with halves going up: 0.5 * 3 = 1.5 gives
    // 2, 0.17 * 3 = 0.51 gives 1, and 0.16 * 3 = 0.48 gives 0.
    for (auto c :
         {Case{0.5f, 2}, Case{0.49f, 1}, Case{0.17f, 1}, Case{0.0f, 0}, Case{1.0f, 3}, Case{0.16f, 0}})
        EXPECT_EQ(zeq::normalisedToInt(d, c.x), c.v) << c.x;
    EXPECT_FLOAT_EQ(zeq::intToNormalised(d, 2), 0.6666667f);
    // A range with a single value has a width of 0, so dividing by it must be avoided; the answer
    // is 0.
    EXPECT_EQ(zeq::intToNormalised(IntParameterDescription("One", 4, {4, 4}), 4), 0.0f);
}

TEST(ParameterValueMapping, HostValuesAreClamped)
{
    const IntParameterDescription i("Mode", 1, {1, 4});
    EXPECT_EQ(zeq::normalisedToInt(i, 7.0f), 4);
    EXPECT_EQ(zeq::normalisedToInt(i, -3.0f), 1);
    // NaN compares false with everything, so it needs a defined result: the lower end of the
    // range, here 1.
    EXPECT_EQ(zeq::normalisedToInt(i, std::numeric_limits<float>::quiet_NaN()), 1);

    const FloatParameterDescription f("Gain", 0.0f, {-12.0f, 12.0f});
    // The middle of the range is -12 + 0.5 * 24 = 0.
    EXPECT_FLOAT_EQ(zeq::normalisedToFloat(f, nullptr, 0.5f), 0.0f);
    EXPECT_FLOAT_EQ(zeq::normalisedToFloat(f, nullptr, 2.0f), 12.0f);
    EXPECT_FLOAT_EQ(zeq::normalisedToFloat(f, nullptr, -1.0f), -12.0f);
    EXPECT_FLOAT_EQ(zeq::normalisedToFloat(f, nullptr, std::numeric_limits<float>::infinity()), 12.0f);
    EXPECT_FLOAT_EQ(zeq::normalisedToFloat(f, nullptr, std::numeric_limits<float>::quiet_NaN()), -12.0f);
    // (6 + 12) / 24 = 0.75.
    EXPECT_FLOAT_EQ(zeq::floatToNormalised(f, nullptr, 6.0f), 0.75f);
    // A value outside the range reads as the nearest end, never beyond 0..1.
    EXPECT_FLOAT_EQ(zeq::floatToNormalised(f, nullptr, 40.0f), 1.0f);
    EXPECT_FLOAT_EQ(zeq::floatToNormalised(f, nullptr, -40.0f), 0.0f);

    // The threshold itself counts as off; only values above 0.5 switch on.
    EXPECT_FALSE(zeq::normalisedToBool(0.5f));
    EXPECT_TRUE(zeq::normalisedToBool(0.51f));
    EXPECT_TRUE(zeq::normalisedToBool(5.0f));
    EXPECT_FALSE(zeq::normalisedToBool(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(zeq::boolToNormalised(true), 1.0f);
    EXPECT_EQ(zeq::boolToNormalised(false), 0.0f);
}

TEST(ParameterValueMapping, FloatRoundTripAgainstLinearReference)
{
    const FloatParameterDescription f("Mix", 0.5f, {0.0f, 100.0f});
    for (int k = 0; k <= 20; ++k)
    {
        const float x = float(k) / 20.0f;
        const float v = zeq::normalisedToFloat(f, nullptr, x);
        // The range is 100 wide, so the tolerance of 1e-4 here matches the 1e-6 allowed on the
        // normalised scale below.
        EXPECT_NEAR(v, double(x) * 100.0, 1e-4) << x;
        EXPECT_NEAR(zeq::floatToNormalised(f, nullptr, v), x, 1e-6) << x;
    }
}
