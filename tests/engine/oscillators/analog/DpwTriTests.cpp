/*
 * Checks a triangle oscillator against worked-out values, both at start-up and once it has
 * settled. A tick moves the phase by twice the frequency over the rate, so two wraps, with a sign
 * flip at each, make one period of the output. The output also depends on two remembered values
 * that start at zero, which is why the first sample is smaller than the one a period later. Block
 * processing is held to the same sequence as single ticks.
 */
#include "engine/oscillators/analog/DpwTri.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using zeq::DpwTri;

TEST(DpwTri, ConstructionDerivesIncrementAndScaleAtTwiceTheFrequency)
{
    const DpwTri tri(440.0f, 0.0f, 44100.0f);
    EXPECT_EQ(tri.getIncrement(), 2.0f * 440.0f / 44100.0f);
    // Exact equality relies on this order of operations: dividing before multiplying by the rate
    // can round differently from the reverse.
    EXPECT_EQ(tri.getScale(), (0.125f / 440.0f) * 44100.0f);
    EXPECT_NEAR(tri.getScale(), 12.52841, 1e-4);
    EXPECT_EQ(tri.getSign(), 1.0f);
    EXPECT_EQ(tri.getPrevious(), 0.0f);
    EXPECT_EQ(tri.getBeforePrevious(), 0.0f);
}

// At an eighth of the rate the phase lands on exactly 1 every fourth tick: the sign flips there,
// and the output repeats every 8 samples.
TEST(DpwTri, AtAnEighthOfTheRateRepeatsEveryEightSamples)
{
    const float expected[] = {0.375f, 0.5f, 0.0f, -0.5f, -0.75f, -0.5f, 0.0f, 0.5f, 0.75f, 0.5f, 0.0f, -0.5f};
    for (const float rate : {44100.0f, 48000.0f, 96000.0f})
    {
        SCOPED_TRACE(rate);
        DpwTri tri(rate / 8.0f, 0.0f, rate);
        ASSERT_EQ(tri.getIncrement(), 0.25f);
        std::vector<float> out;
        for (int n = 0; n < 400; ++n)
            out.push_back(tri.tick());
        for (size_t n = 0; n < std::size(expected); ++n)
            EXPECT_NEAR(out[n], expected[n], 1e-5) << "sample " << n;
        // Starts at 9 because sample 0 is 0.375 while sample 8 is 0.75: at this frequency the zero
        // history shows in the first sample alone.
        for (size_t n = 9; n < out.size(); ++n)
            EXPECT_NEAR(out[n], out[n - 8], 1e-5) << "sample " << n;
    }
}

TEST(DpwTri, SignFlipsOnEveryWrap)
{
    DpwTri tri(6000.0f, 0.0f, 48000.0f);
    // The increment is 2 * 6000 / 48000 = 0.25, so the fourth tick reaches exactly 1, which must
    // already count as a wrap.
    const float signs[] = {1, 1, 1, -1, -1, -1, -1, 1, 1, 1, 1, -1};
    for (size_t n = 0; n < std::size(signs); ++n)
    {
        tri.tick();
        EXPECT_EQ(tri.getSign(), signs[n]) << "tick " << n;
    }
}

TEST(DpwTri, At440HzStartsHalfwayThenStaysWithinItsAmplitude)
{
    DpwTri tri(440.0f, 0.0f, 44100.0f);
    EXPECT_NEAR(tri.tick(), 0.49002, 1e-4);
    EXPECT_NEAR(tri.tick(), 0.96009, 1e-4);
    EXPECT_NEAR(tri.tick(), 0.92018, 1e-4);
    float lowest = 0.0f, highest = 0.0f, last = 0.92018f;
    int crossings = 0;
    double sum = 0.0;
    const int count = 44100;
    for (int n = 3; n < count; ++n)
    {
        const float v = tri.tick();
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
        // A triangle of amplitude 1: slope 4 f / fs per sample.
        EXPECT_LE(std::abs(v - last), 4.0f * 440.0f / 44100.0f + 1e-3f) << "sample " << n;
        if ((v < 0.0f) != (last < 0.0f))
            ++crossings;
        sum += v;
        last = v;
    }
    EXPECT_GT(highest, 0.97f);
    EXPECT_LT(highest, 0.99f);
    EXPECT_LT(lowest, -0.97f);
    EXPECT_GT(lowest, -0.99f);
    // One second holds 440 periods with two zero crossings in each.
    EXPECT_NEAR(crossings, 880, 2);
    EXPECT_NEAR(sum / count, 0.0, 1e-3);
}

TEST(DpwTri, ProcessWritesSuccessiveTicksAndNothingForNoCount)
{
    DpwTri a(700.0f, 0.1f, 44100.0f);
    DpwTri b(700.0f, 0.1f, 44100.0f);
    std::vector<float> block(200, 7.0f);
    a.process(block.data(), 190);
    for (size_t i = 0; i < 190; ++i)
        EXPECT_EQ(block[i], b.tick()) << i;
    EXPECT_EQ(block[190], 7.0f);
    const std::vector<float> before = block;
    a.process(block.data(), 0);
    // Neither call may advance the oscillator, or the last ticks of a and b would differ.
    a.process(block.data(), -1);
    EXPECT_EQ(block, before);
    EXPECT_EQ(a.tick(), b.tick());
}
