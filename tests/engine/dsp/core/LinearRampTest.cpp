/*
 * Checks a linear ramp that moves from a start value to a target over a set number of samples and
 * then holds the target. Setting a target fixes the length and restarts from the value reached so
 * far; advancing and rendering both move the position, while peeking only looks ahead. The
 * expected values are worked out by hand from small lengths.
 */
#include "engine/dsp/core/LinearRamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace zeq
{
namespace
{

TEST(LinearRamp, AdvanceStepsAndStops)
{
    LinearRamp ramp(0.0f);
    ramp.setTarget(1.0f, 4);
    EXPECT_EQ(ramp.current(), 0.0f);
    const float expected[] = {0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 1.0f};
    for (float e : expected)
        EXPECT_FLOAT_EQ(ramp.advance(1), e);
    EXPECT_EQ(ramp.getPosition(), 4);
}

TEST(LinearRamp, RenderRunsThenHoldsTarget)
{
    LinearRamp ramp(0.0f);
    ramp.setTarget(1.0f, 4);
    // The fill value lies outside the ramp, so a sample that render left unwritten would show.
    std::vector<float> out(10, -9.0f);
    ramp.render(out.data(), 10);
    // Render writes the value before each step, so the start value 0 comes first, whereas
    // advance(1) returns the value after the step.
    const float expected[] = {0.0f, 0.25f, 0.5f, 0.75f, 1, 1, 1, 1, 1, 1};
    for (int i = 0; i < 10; ++i)
        EXPECT_FLOAT_EQ(out[i], expected[i]) << i;
    EXPECT_EQ(ramp.getPosition(), 4);

    // Rendering in two parts gives the same values.
    LinearRamp split(2.0f);
    split.setTarget(-2.0f, 8);
    std::vector<float> a(3), b(7);
    split.render(a.data(), 3);
    split.render(b.data(), 7);
    LinearRamp whole(2.0f);
    whole.setTarget(-2.0f, 8);
    std::vector<float> c(10);
    whole.render(c.data(), 10);
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(a[i], c[i]);
    // The step is -4 / 8 = -0.5, so the second part must pick up at 2 - 3 x 0.5 = 0.5.
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR(b[i], c[3 + i], 1e-6f);
}

TEST(LinearRamp, JumpsWithoutRamp)
{
    LinearRamp ramp(0.5f);
    ramp.setTarget(3.0f, 0);
    EXPECT_EQ(ramp.getLength(), 0);
    EXPECT_EQ(ramp.current(), 3.0f);
    // The ramp already stands at 3, so the requested 100 samples are dropped.
    ramp.setTarget(3.0f, 100);
    EXPECT_EQ(ramp.getLength(), 0);
    ramp.setTarget(std::numeric_limits<float>::quiet_NaN(), 10);
    EXPECT_EQ(ramp.getLength(), 0);
    std::vector<float> out(3);
    ramp.reset(1.0f);
    ramp.render(out.data(), 3);
    EXPECT_EQ(out[2], 1.0f);
}

TEST(LinearRamp, RetargetStartsFromReachedValue)
{
    LinearRamp ramp(0.0f);
    ramp.setTarget(1.0f, 8);
    ramp.advance(4);
    // Half of the first ramp is done, so the new one runs from 0.5 to 2; four of its eight steps
    // give 0.5 + 1.5 x 4 / 8 = 1.25.
    ramp.setTarget(2.0f, 8);
    EXPECT_FLOAT_EQ(ramp.getStart(), 0.5f);
    EXPECT_FLOAT_EQ(ramp.current(), 0.5f);
    EXPECT_FLOAT_EQ(ramp.advance(4), 1.25f);
}

TEST(LinearRamp, PeekDoesNotMove)
{
    LinearRamp ramp(0.0f);
    ramp.setTarget(1.0f, 4);
    ramp.advance(2);
    // Three more steps would reach 1.25; the result is held at the target.
    EXPECT_FLOAT_EQ(ramp.peek(3), 1.0f);
    EXPECT_FLOAT_EQ(ramp.peek(1), 0.75f);
    EXPECT_FLOAT_EQ(ramp.peek(0), 0.5f);
    EXPECT_EQ(ramp.getPosition(), 2);
    // A negative count does not move the ramp back.
    EXPECT_FLOAT_EQ(ramp.advance(-3), 0.5f);
}

} // namespace
} // namespace zeq
