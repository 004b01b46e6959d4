#include "engine/effects/pitch/PrismFX.h"

#include "engine/effects/pitch/PitchShifterNetwork.h"
#include "support/effectbench/EffectBench.h"
#include "utils/platform/Random.h"
#include "utils/render/ScratchArena.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace zeq;
using namespace zeqtest;

namespace
{

std::unique_ptr<BasicProcessingElement> prism(const BenchValues& values)
{
    ElementRegistry::instance().registerEffects();
    std::unique_ptr<BasicProcessingElement> e = createEffect("PrismFX");
    if (e)
        applyValues(*e, values);
    return e;
}

PrismNetwork& networkOf(ProcessingElement& e)
{
    return static_cast<PrismFX::State&>(*e.getProcessingSharedState()).network;
}

const unsigned blocks512[] = {512};

float ratioOf(float spread, float detune)
{
    return static_cast<float>(std::pow(2.0, double(spread * detune * (1.0f / 1200.0f))));
}

TEST(PrismFX, DensityZeroIsOneUndetunedBranch)
{
    auto e = prism({{"Density", 0}, {"NumStages", 1}, {"Detune", 40}, {"PositionVariation", 0.05}});
    ASSERT_TRUE(e);
    BenchRig rig(*e, 44100.0f, 1, 512);
    PrismNetwork& net = networkOf(*e);
    EXPECT_EQ(net.branchCount(), 1u);
    EXPECT_EQ(net.channels[0].stages[0][0].ratio, 1.0f);
    // The output is one grain unit and nothing else: a copy of the unit renders the same.
    PrismGrainUnit reference(net.channels[0].stages[0][0]);
    const Channels in = benchNoise(1, 8192, 4);
    const Channels out = rig.render(in, blocks512);
    ScratchArena arena(1 << 16);
    std::vector<float> expected = in[0];
    for (std::size_t at = 0; at < expected.size(); at += 512)
        reference.process(expected.data() + at, 512, arena);
    EXPECT_EQ(out[0], expected);
    double energy = 0.0;
    for (float x : out[0])
        energy += double(x) * x;
    EXPECT_GT(energy, 0.0);
}

// Only Detune recomputes the ratios: units brought in by a higher Density keep theirs.
TEST(PrismFX, NewUnitsKeepTheirRatioUntilDetuneIsSet)
{
    auto e = prism({{"Density", 1}, {"Detune", 4}});
    ASSERT_TRUE(e);
    BenchRig rig(*e, 48000.0f, 1, 256);
    PrismNetwork& net = networkOf(*e);
    PrismNetwork::Channel::Units& units = net.channels[0].stages[0];
    EXPECT_EQ(units[0].ratio, ratioOf(-1.0f, 4.0f));
    EXPECT_EQ(units[1].ratio, ratioOf(1.0f, 4.0f));
    EXPECT_EQ(units[2].ratio, 1.0f);
    applyValues(*e, {{"Density", 3}});
    EXPECT_EQ(units[1].ratio, ratioOf(1.0f, 4.0f));
    for (int k = 2; k < 8; ++k)
        EXPECT_EQ(units[k].ratio, 1.0f) << k;
    EXPECT_EQ(units[5].grainSamples, 48000.0f * 0.001f * 500.0f); // the times reach them at once
    applyValues(*e, {{"Detune", 4}});
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(units[k].ratio, ratioOf(2.0f * float(k) / 7.0f - 1.0f, 4.0f)) << k;
    EXPECT_EQ(units[8].ratio, 1.0f);
}

// A click through one branch and a 4 ms loop: the loop's first contribution (the difference to
// the same render without feedback) arrives one unit delay plus 4 ms after the first pass, even
// in blocks longer than the loop.
TEST(PrismFX, ShortFeedbackDelayIsHonouredInLongBlocks)
{
    const BenchValues common{{"Density", 0}, {"NumStages", 1}, {"PositionVariation", 0}, {"FeedbackDelay", 4}};
    Channels outputs[2];
    for (int run = 0; run < 2; ++run)
    {
        BenchValues values = common;
        values.push_back({"Feedback", run == 0 ? 0.0 : 1.0});
        auto e = prism(values);
        ASSERT_TRUE(e);
        zeq::srand(99); // the same all-pass coefficients in both runs
        BenchRig rig(*e, 44100.0f, 1, 512);
        Channels in(1, std::vector<float>(30000, 0.0f));
        in[0][0] = 1.0f;
        outputs[run] = rig.render(in, blocks512);
    }
    const double unitDelay = 4410.0;
    const double loop = 4.0 * 0.001 * 44100.0;
    const auto second = static_cast<std::size_t>(unitDelay * 2 + loop); // 8996
    double before = 0.0, after = 0.0;
    for (std::size_t k = 0; k < outputs[0][0].size(); ++k)
    {
        const double diff = std::fabs(double(outputs[1][0][k]) - outputs[0][0][k]);
        if (k < second - 1)
            before += diff;
        else if (k < second + 12)
            after += diff;
    }
    EXPECT_EQ(before, 0.0);
    EXPECT_GT(after, 1e-4);
}

TEST(PrismFX, FirstOffsetsFollowEachUnitsSeed)
{
    auto e = prism({{"Density", 2}, {"PositionVariation", 0.1}, {"GrainSize", 100}});
    ASSERT_TRUE(e);
    BenchRig rig(*e, 44100.0f, 2, 128);
    rig.render(benchNoise(2, 128, 9), {});
    const float f = 44100.0f * 0.001f * 100.0f * 0.1f;
    for (const PrismNetwork::Channel& channel : networkOf(*e).channels)
        for (std::uint32_t s = 0; s < 2; ++s)
            for (std::uint32_t k = 0; k < 4; ++k)
            {
                std::mt19937 reference(16u * s + k);
                const float r = static_cast<float>(reference()) * (1.0f / 4294967296.0f);
                const PrismGrainUnit& unit = channel.stages[s][k];
                EXPECT_EQ(unit.offset[0], PitchShifterVoice::triangularOffset(f, r)) << s << " " << k;
                EXPECT_EQ(unit.offset[1], 0.0f);
                EXPECT_EQ(unit.offset[3], 0.0f);
                for (const PrismAllpass& a : unit.allpass)
                {
                    EXPECT_GE(a.c, -0.618f);
                    EXPECT_LE(a.c, 32767.0f * 3.7720874e-5f - 0.618f);
                }
            }
}

TEST(PrismFX, InstancesPreparedAlikeRenderTheSameBits)
{
    const BenchValues values{{"Density", 4}, {"Feedback", 0.7}, {"PositionVariation", 0.1}, {"GrainSize", 50}};
    Channels outputs[2];
    for (int run = 0; run < 2; ++run)
    {
        auto e = prism(values);
        ASSERT_TRUE(e);
        zeq::srand(1234);
        BenchRig rig(*e, 48000.0f, 2, 512);
        outputs[run] = rig.render(benchNoise(2, 24000, 5), blocks512);
    }
    EXPECT_EQ(outputs[0], outputs[1]);
}

TEST(PrismFX, AllpassHasTheEightSampleTransfer)
{
    PrismAllpass a;
    a.c = 0.5f;
    std::vector<float> x(32, 0.0f);
    x[0] = 1.0f;
    a.process(x.data(), 32);
    // (c + z^-8) / (1 + c z^-8): c, then (1 - c^2)(-c)^(m-1) at 8m.
    EXPECT_FLOAT_EQ(x[0], 0.5f);
    EXPECT_FLOAT_EQ(x[8], 0.75f);
    EXPECT_FLOAT_EQ(x[16], -0.375f);
    EXPECT_FLOAT_EQ(x[24], 0.1875f);
    EXPECT_EQ(x[3], 0.0f);
}

} // namespace
