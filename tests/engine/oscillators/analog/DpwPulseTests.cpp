#include "engine/oscillators/analog/DpwPulse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using zeq::DpwPulse;
using zeq::DpwSaw;

TEST(DpwPulse, TwoSawsAFixedWidthApart)
{
    const DpwPulse pulse(440.0f, 0.1f, 44100.0f, 0.3f);
    EXPECT_EQ(pulse.getWidth(), 0.3f);
    EXPECT_EQ(pulse.getLeading().getPhase(), 0.1f);
    EXPECT_EQ(pulse.getTrailing().getPhase(), 0.1f + 0.3f);
    for (const DpwSaw* saw : {&pulse.getLeading(), &pulse.getTrailing()})
    {
        EXPECT_EQ(saw->getIncrement(), 440.0f / 44100.0f);
        EXPECT_EQ(saw->getScale(), (0.25f / 440.0f) * 44100.0f);
    }
}

TEST(DpwPulse, SquareStartsWithTheParabolasThenSitsAtPlusAndMinusOne)
{
    DpwPulse pulse(440.0f, 0.0f, 44100.0f, 0.5f);
    EXPECT_NEAR(pulse.tick(), 12.028, 1e-3);
    EXPECT_NEAR(pulse.tick(), 11.528, 1e-3);
}

// Steady levels 2 - 2w for the width's share of each period and -2w for the rest; only the
// samples next to an edge lie between.
TEST(DpwPulse, SteadyLevelsFollowTheWidth)
{
    struct Case
    {
        float width, high, low;
    };
    for (const Case c : {Case{0.5f, 1.0f, -1.0f}, Case{0.25f, 1.5f, -0.5f}, Case{0.75f, 0.5f, -1.5f},
                         Case{0.1f, 1.8f, -0.2f}})
    {
        SCOPED_TRACE(c.width);
        DpwPulse pulse(440.0f, 0.0f, 44100.0f, c.width);
        pulse.tick();
        pulse.tick();
        const int count = 44100;
        int high = 0, low = 0, between = 0;
        double sum = 0.0;
        for (int n = 0; n < count; ++n)
        {
            const float v = pulse.tick();
            sum += v;
            if (std::abs(v - c.high) < 2e-3f)
                ++high;
            else if (std::abs(v - c.low) < 2e-3f)
                ++low;
            else
            {
                ++between;
                EXPECT_GT(v, c.low - 0.01f) << "sample " << n;
                EXPECT_LT(v, c.high + 0.01f) << "sample " << n;
            }
        }
        // The samples between the levels stand half for each side.
        EXPECT_NEAR((high + 0.5 * between) / count, c.width, 0.012);
        // Two edges per period, each with at most two samples between the levels.
        EXPECT_LE(between, 4 * 441);
        EXPECT_NEAR(sum / count, 0.0, 0.01);
        EXPECT_EQ(high + low + between, count);
    }
}

// Phase + width of 1 or more is kept as it is; the first tick wraps it into the cycle.
TEST(DpwPulse, TrailingSawStartsUnwrapped)
{
    DpwPulse pulse(440.0f, 0.7f, 44100.0f, 0.5f);
    EXPECT_EQ(pulse.getTrailing().getPhase(), 0.7f + 0.5f);
    DpwSaw leading(440.0f, 0.7f, 44100.0f);
    DpwSaw trailing(440.0f, 0.2f, 44100.0f);
    const float first = pulse.tick();
    EXPECT_NEAR(pulse.getTrailing().getPhase(), 0.2f + 440.0f / 44100.0f, 1e-6);
    EXPECT_NEAR(first, leading.tick() - trailing.tick(), 1e-4);
    for (int n = 1; n < 500; ++n)
        EXPECT_NEAR(pulse.tick(), leading.tick() - trailing.tick(), 1e-4) << "sample " << n;
}

TEST(DpwPulse, ProcessWritesSuccessiveTicksAndNothingForNoCount)
{
    DpwPulse a(523.0f, 0.0f, 48000.0f, 0.4f);
    DpwPulse b(523.0f, 0.0f, 48000.0f, 0.4f);
    std::vector<float> block(100, -5.0f);
    a.process(block.data(), 99);
    for (size_t i = 0; i < 99; ++i)
        EXPECT_EQ(block[i], b.tick()) << i;
    EXPECT_EQ(block[99], -5.0f);
    const std::vector<float> before = block;
    a.process(block.data(), 0);
    a.process(block.data(), -10);
    EXPECT_EQ(block, before);
    EXPECT_EQ(a.tick(), b.tick());
}
