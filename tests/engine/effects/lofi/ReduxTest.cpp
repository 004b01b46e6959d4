/*
 * Checks the Redux effect on two levels. Its static quantiser and cutoff functions are called
 * directly with known values, while the other tests create the effect by name, apply settings and
 * mostly render constant, step or noise input through a BenchRig. The seed test also swaps the
 * global seed source, which has to be put back before anything can leave the test early.
 */
#include "engine/effects/lofi/Redux.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/lofi/ReducerSeeds.h"
#include "engine/synth/MinBlepTables.h"
#include "support/effectbench/EffectBench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace zeq;
using namespace zeqtest;

namespace
{

// A null result from createEffect is passed on, so callers assert on it before dereferencing.
std::unique_ptr<BasicProcessingElement> redux(const BenchValues& values = {})
{
    std::unique_ptr<BasicProcessingElement> e = createEffect("Redux");
    if (e)
        applyValues(*e, values);
    return e;
}

struct QuantiseCase
{
    int law;
    float bits;
    float z;
    float dither;
    float expected;
};

TEST(Redux, QuantiserTable)
{
    // With law 0 and 2 bits there are 4 levels, 0.5 apart from -1 to 0.5, and values round down:
    // -0.3 gives -0.5 and 1.0 stops at 0.5. Dither counts in steps, not in signal units: 0.45 is
    // 0.9 steps, so -0.5 leaves 0.4 and yields 0, while 0.2 makes 1.1 and yields 0.5.
    const QuantiseCase cases[] = {
        {0, 2, 0.0f, 0, 0.0f},    {0, 2, 0.3f, 0, 0.0f},   {0, 2, -0.3f, 0, -0.5f}, {0, 2, 0.99f, 0, 0.5f},
        {0, 2, 1.0f, 0, 0.5f},    {0, 2, -1.0f, 0, -1.0f}, {0, 2, -5.0f, 0, -1.0f}, {0, 1, 0.7f, 0, 0.0f},
        {0, 1, -0.2f, 0, -1.0f},  {0, 2, 0.45f, -0.5f, 0.0f}, {0, 2, 0.45f, 0.2f, 0.5f},
        {0, 8, 0.5f, 0, 0.5f},    {1, 8, 0.0f, 0, 0.0f},
    };
    for (const QuantiseCase& q : cases)
        EXPECT_NEAR(Redux::quantize(q.z, std::pow(2.0f, q.bits), q.dither, q.law), q.expected, 1e-6f)
            << q.law << " " << q.bits << " " << q.z << " " << q.dither;
    // mu-law keeps the sign and comes back close to the input at 16 bits
    for (float z : {0.5f, -0.5f, 0.05f})
        EXPECT_NEAR(Redux::quantize(z, 65536.0f, 0.0f, 1), z, 2e-3f) << z;
}

TEST(Redux, AntialiasCutoffIsHeldBelowNyquist)
{
    EXPECT_DOUBLE_EQ(Redux::antialiasCutoff(2.0f), 0.1875);
    EXPECT_DOUBLE_EQ(Redux::antialiasCutoff(0.75f), Redux::highestCutoff);
    EXPECT_DOUBLE_EQ(Redux::antialiasCutoff(0.5f), Redux::highestCutoff);
}

// A step from 0 to a value that quantises to 0.5: the output rises once, by one band-limited
// step, overshoots no more than the step table does and settles exactly at 0.5.
TEST(Redux, AStepSettlesAtTheQuantisedValueWithOneBandLimitedStep)
{
    const double tablePeak = *std::max_element(minBlepTable, minBlepTable + minBlepTableSize);
    for (float frequency : {44100.0f, 11025.0f, 7000.0f})
        for (int aa : {0, 1})
        {
            auto e = redux({{"Bits", 2}, {"Frequency", frequency}, {"Antialiasing", aa}});
            ASSERT_TRUE(e);
            BenchRig rig(*e, 44100.0f, 1, 128);
            Channels in(1, std::vector<float>(4000, 0.0f));
            // 0.6 is 1.2 steps of 0.5, so 2 bits quantise it to 0.5, the level expected below.
            for (unsigned i = 500; i < in[0].size(); ++i)
                in[0][i] = 0.6f;
            const Channels out = rig.render(in, {});
            float peak = 0.0f;
            for (unsigned i = 0; i < 500; ++i)
                ASSERT_NEAR(out[0][i], 0.0f, 1e-6f) << i;
            for (float v : out[0])
                peak = std::max(peak, v);
            EXPECT_LE(peak, 0.5 * tablePeak + 1e-3) << frequency << " " << aa;
            // Going past 0.5 shows that the step is band-limited; a plain jump would peak at
            // exactly 0.5.
            EXPECT_GT(peak, 0.5f);
            for (unsigned i = 3000; i < out[0].size(); ++i)
                ASSERT_NEAR(out[0][i], 0.5f, 1e-6f) << frequency << " " << aa << " " << i;
        }
}

TEST(Redux, DecimateAveragesTheImpulseTableSum)
{
    const float period = 4.0f;
    auto e = redux({{"Type", 0}, {"Bits", 16}, {"Frequency", 44100.0f / period}, {"Antialiasing", 0}});
    ASSERT_TRUE(e);
    BenchRig rig(*e, 44100.0f, 1, 256);
    const float y = 0.25f;
    const Channels out = rig.render(Channels(1, std::vector<float>(8192, y)), {});
    double mean = 0.0;
    // Only the second half is averaged, which leaves the start-up out and spans 1024 periods of 4
    // frames. The expected mean is 1.462 * 0.25 / 2, about 0.183.
    for (unsigned i = 4096; i < 8192; ++i)
        mean += out[0][i];
    mean /= 4096.0;
    EXPECT_NEAR(mean, 1.462 * y / std::sqrt(period), 0.01);
}

TEST(Redux, FrequencyAboveTheRateGivesFiniteOutput)
{
    for (float rate : {22050.0f, 44100.0f})
    {
        // At 22050 Hz the frequency is twice the sample rate, so a period lasts only half a frame.
        auto e = redux({{"Frequency", 44100}, {"Bits", 8}, {"Jitter", 1}});
        ASSERT_TRUE(e);
        BenchRig rig(*e, rate, 2, 64);
        const Channels out = rig.render(benchNoise(2, 4096, 4), {});
        float peak = 0.0f;
        EXPECT_TRUE(allFinite(out, peak)) << rate;
        EXPECT_LT(peak, 4.0f) << rate;
    }
}

TEST(Redux, InjectedSeedsGiveTheSameRenderTwice)
{
    const ReducerSeedSource previous = reducerSeedSource();
    setReducerSeedSource([]() -> std::uint32_t { return 777u; });
    const BenchValues settings{{"Jitter", 1}, {"Dither", 1}, {"Bits", 5}, {"Frequency", 5000}};
    auto a = redux(settings), b = redux(settings);
    // Restored before the assertion, which returns from the test on failure and would otherwise
    // leave the fixed seed in place for later tests. Both effects must therefore take their seeds
    // while being created.
    setReducerSeedSource(previous);
    ASSERT_TRUE(a && b);
    BenchRig ra(*a, 48000.0f, 2, 100), rb(*b, 48000.0f, 2, 100);
    const Channels in = benchNoise(2, 2000, 30);
    EXPECT_EQ(ra.render(in, {}), rb.render(in, {}));
}

TEST(Redux, AliasesAndTail)
{
    auto e = redux();
    ASSERT_TRUE(e);
    const unsigned p0 = genericAliasBase();
    EXPECT_EQ(e->toParameterId(p0 + 11), Redux::mixId());
    EXPECT_EQ(e->toParameterId(p0 + 12), p0 + 12);
    EXPECT_EQ(e->getTailLength(), 32);
}

} // namespace
