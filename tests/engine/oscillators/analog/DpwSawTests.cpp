#include "engine/oscillators/analog/DpwSaw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using zeq::DpwSaw;

namespace
{
std::vector<float> ticks(DpwSaw& saw, int count)
{
    std::vector<float> out(static_cast<size_t>(count));
    for (float& v : out)
        v = saw.tick();
    return out;
}
} // namespace

TEST(DpwSaw, ConstructionDerivesIncrementAndScale)
{
    const DpwSaw saw(440.0f, 0.0f, 44100.0f);
    EXPECT_EQ(saw.getFrequency(), 440.0f);
    EXPECT_EQ(saw.getSampleRate(), 44100.0f);
    EXPECT_EQ(saw.getPhase(), 0.0f);
    EXPECT_EQ(saw.getIncrement(), 440.0f / 44100.0f);
    EXPECT_EQ(saw.getScale(), (0.25f / 440.0f) * 44100.0f);
    EXPECT_NEAR(saw.getIncrement(), 0.0099773, 1e-7);
    EXPECT_NEAR(saw.getScale(), 25.05682, 1e-5);
    EXPECT_EQ(saw.getPrevious(), 0.0f);
    EXPECT_EQ(saw.getBeforePrevious(), 0.0f);
}

TEST(DpwSaw, FirstTicksCarryTheParabolaThenTheRampBegins)
{
    DpwSaw saw(440.0f, 0.0f, 44100.0f);
    const auto out = ticks(saw, 5);
    EXPECT_NEAR(out[0], 12.033, 1e-3);
    EXPECT_NEAR(out[1], 11.548, 1e-3);
    EXPECT_NEAR(out[2], -0.96009, 1e-4);
    EXPECT_NEAR(out[3], -0.94014, 1e-4);
    EXPECT_NEAR(out[4], -0.92018, 1e-4);
}

// Once the history is filled the output is the trivial saw of the phase one sample earlier:
// steps of twice the increment, falling by about 2 once per cycle, within about -0.98..+0.98 at
// 440 Hz and 44.1 kHz.
TEST(DpwSaw, SteadyOutputRampsOneSampleBehindThePhase)
{
    struct Case
    {
        float frequency, sampleRate;
    };
    for (const Case c : {Case{440.0f, 44100.0f}, Case{1000.0f, 48000.0f}, Case{55.0f, 96000.0f}})
    {
        SCOPED_TRACE(c.frequency);
        DpwSaw saw(c.frequency, 0.0f, c.sampleRate);
        const int count = static_cast<int>(4 * c.sampleRate / c.frequency) + 5;
        std::vector<float> out, phase;
        for (int n = 0; n < count; ++n)
        {
            out.push_back(saw.tick());
            phase.push_back(saw.getPhase());
        }
        const double step = 2.0 * c.frequency / c.sampleRate;
        const auto rising = [&](size_t n)
        {
            return phase[n] > phase[n - 1] && phase[n - 1] > phase[n - 2];
        };
        int wraps = 0;
        for (size_t n = 2; n < out.size(); ++n)
        {
            EXPECT_LT(std::abs(out[n]), 1.0f) << "sample " << n;
            if (phase[n] < phase[n - 1])
                ++wraps;
            if (!rising(n))
                continue;
            EXPECT_NEAR(out[n], 2.0 * phase[n - 1] - 1.0, 1e-3) << "sample " << n;
            if (n > 2 && rising(n - 1))
            {
                EXPECT_NEAR(out[n] - out[n - 1], step, 2e-4) << "sample " << n;
            }
        }
        EXPECT_EQ(wraps, 4);
        // Within one increment of the trivial saw's ends.
        const auto [low, high] = std::minmax_element(out.begin() + 2, out.end());
        EXPECT_NEAR(*high, 1.0 - step, step);
        EXPECT_NEAR(*low, -1.0 + step, step);
    }
}

TEST(DpwSaw, ProcessWritesSuccessiveTicksAndNothingForNoCount)
{
    DpwSaw a(330.0f, 0.25f, 48000.0f);
    DpwSaw b(330.0f, 0.25f, 48000.0f);
    std::vector<float> block(64, 99.0f);
    a.process(block.data(), 60);
    for (size_t i = 0; i < 60; ++i)
        EXPECT_EQ(block[i], b.tick()) << i;
    EXPECT_EQ(block[60], 99.0f);
    const std::vector<float> before = block;
    a.process(block.data(), 0);
    a.process(block.data(), -3);
    EXPECT_EQ(block, before);
    EXPECT_EQ(a.tick(), b.tick());
}
