#include "engine/effects/pitch/PrismFX.h"

#include "engine/effects/pitch/PitchShifterNetwork.h"
#include "engine/effects/pitch/PrismHann.h"
#include "support/RenderDigest.h"
#include "support/SimdTestLevels.h"
#include "support/effectbench/EffectBench.h"
#include "utils/platform/Random.h"
#include "utils/render/ScratchArena.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// ----- the render, pinned ----------------------------------------------------------------------------

namespace
{

struct PinnedRender
{
    const char* name;
    float rate;
    unsigned channels;
    unsigned maxBlock;
    std::vector<unsigned> blocks;
    unsigned frames;
    BenchValues values;
    std::uint64_t hash; // FNV-1a of every output sample's bits, channel after channel
};

// Rates, widths, block patterns and settings the render's shortcuts must all leave bit for bit:
// the keygroup's 64-frame blocks, a feedback delay shorter than the block (the loop in slices),
// odd block sizes, short grains that wrap inside a chunk, a block too long to share windows.
const std::vector<PinnedRender>& pinnedRenders()
{
    static const std::vector<PinnedRender> cases = {
        {"KeygroupBlocks", 48000.0f, 2, 64, {64}, 9600, {}, 0x652fe94a9a178048ull},
        {"ShortFeedbackInSlices", 48000.0f, 2, 512, {512}, 12000,
         {{"Density", 4}, {"Feedback", 0.7}, {"FeedbackDelay", 4}, {"PositionVariation", 0.1}, {"GrainSize", 50}},
         0x5809f7340eb28a4aull},
        {"OddBlocksOneBranch", 44100.0f, 1, 300, {1, 7, 64, 300, 45}, 8000,
         {{"Density", 0}, {"NumStages", 1}, {"Detune", 40}, {"PositionVariation", 0.05}}, 0x3d0dbee0dce9ff11ull},
        {"ShortGrains", 96000.0f, 2, 128, {128}, 24000,
         {{"Density", 2}, {"GrainSize", 1}, {"Detune", 40}, {"Feedback", 0.6}, {"FeedbackDelay", 30}},
         0x21091ccb27b77a8cull},
        {"LongBlocks", 48000.0f, 2, 4096, {4096}, 12288, {{"Density", 4}, {"Feedback", 0.3}},
         0x7a1aee1090a099ebull},
        {"OneStageTwoBlockSizes", 48000.0f, 2, 256, {256, 64}, 8000,
         {{"NumStages", 1}, {"GrainSize", 80}, {"Detune", 25}}, 0xe9aa600d60a2c6a7ull},
    };
    return cases;
}

Channels renderPinned(const PinnedRender& c)
{
    auto e = prism(c.values);
    if (!e)
        return {};
    zeq::srand(4321);
    BenchRig rig(*e, c.rate, c.channels, c.maxBlock);
    return rig.render(benchNoise(c.channels, c.frames, 11), c.blocks);
}

} // namespace

TEST(PrismFX, RendersThePinnedBits)
{
    for (const PinnedRender& c : pinnedRenders())
    {
        const Channels out = renderPinned(c);
        ASSERT_EQ(out.size(), c.channels) << c.name;
        const double energy = zeqtest::renderEnergy(out);
        EXPECT_TRUE(std::isfinite(energy) && energy > 0.0) << c.name << " energy " << energy;
        std::printf("%s: 0x%016llx\n", c.name, static_cast<unsigned long long>(zeqtest::renderBitsHash(out)));
        EXPECT_EQ(zeqtest::renderBitsHash(out), c.hash) << c.name;
    }
}

// The grains' windows at every level are the plain loop's bits over the C library's cosine: runs
// from the grain's start (where the window is tiny and a float's ulp finest), through its middle
// and end, at the steps of grains from 1 to 500 ms.
TEST(PrismFX, GrainWindowsHaveThePlainBitsAtEveryLevel)
{
    std::vector<PrismHannRun> forms{&prismHannRunBaseline};
    if (zeq::supportedSimdLevel() == zeq::SimdLevel::Avx2)
        forms.push_back(&prismHannRunAvx2);
    std::mt19937 generator(77);
    std::uniform_real_distribution<float> phase(0.0f, 1.0f);
    std::uniform_real_distribution<float> logStep(std::log(1.0f / 96000.0f), std::log(1.0f / 8.0f));
    std::vector<float> expected(64), got(64);
    long compared = 0, differing = 0;
    for (int run = 0; run < 20000; ++run)
    {
        const float inc = std::exp(logStep(generator));
        float u = phase(generator);
        if (run % 4 == 0)
            u = 0.0f;
        else if (run % 4 == 1)
            u = u * inc;
        const auto n = static_cast<std::uint32_t>(1 + run % 64);
        prismHannRunScalar(u, inc, n, expected.data());
        for (PrismHannRun form : forms)
        {
            std::fill(got.begin(), got.end(), -1.0f);
            form(u, inc, n, got.data());
            for (std::uint32_t i = 0; i < n; ++i)
            {
                ++compared;
                if (std::memcmp(&got[i], &expected[i], sizeof(float)) != 0)
                    ++differing;
            }
        }
    }
    std::printf("window values compared: %ld\n", compared);
    EXPECT_EQ(differing, 0);
}

// Units of a branch that do not share their phase or ratio (a second stage that kept its old
// ratio, a channel whose unit was moved on) each get windows of their own: the network renders
// what every unit working out its own windows renders, at every level. The units are moved once
// signal runs through both stages.
TEST(PrismFX, SharedWindowsRenderWhatEachUnitsOwnRender)
{
    auto e = prism({{"NumStages", 1}, {"Detune", 25}, {"Density", 3}, {"Feedback", 0.5}, {"FeedbackDelay", 3}});
    ASSERT_TRUE(e);
    zeq::srand(99);
    BenchRig rig(*e, 48000.0f, 2, 256);
    PrismNetwork& net = networkOf(*e);
    net.numStages = 2; // as its setter does: the times reach the second stage, the ratios do not
    net.updateUnitTimes();
    ASSERT_EQ(net.channels[0].stages[1][0].grainSamples, net.channels[0].stages[0][0].grainSamples);
    ASSERT_NE(net.channels[0].stages[1][0].ratio, net.channels[0].stages[0][0].ratio);
    const auto moveUnits = [](PrismNetwork& network)
    {
        for (PrismNetwork::Channel& channel : network.channels)
            for (std::uint32_t b = 0; b < network.branchCount(); ++b)
                channel.stages[1][b].phase = channel.stages[0][b].phase;
        network.channels[1].stages[0][3].phase = 0.3f;
    };
    std::vector<SimdLevel> levels{SimdLevel::Scalar};
    for (SimdLevel level : vectorLevels())
        levels.push_back(level);
    for (SimdLevel level : levels)
    {
        ScopedSimdLevel scoped(level);
        PrismNetwork shared = net;
        PrismNetwork plain = net;
        ScratchArena arena(1 << 19);
        const Channels in = benchNoise(2, 256 * 70, 21);
        Channels a = in, b = in;
        for (std::size_t at = 0; at < in[0].size(); at += 256)
        {
            if (at == 256 * 50)
            {
                moveUnits(shared);
                moveUnits(plain);
            }
            float* pa[2] = {a[0].data() + at, a[1].data() + at};
            float* pb[2] = {b[0].data() + at, b[1].data() + at};
            shared.process(arena, pa, 256, 2);
            plain.processPlain(arena, pb, 256, 2);
        }
        double energy = 0.0;
        for (const std::vector<float>& channel : a)
            for (std::size_t i = 256 * 50; i < channel.size(); ++i)
                energy += double(channel[i]) * channel[i];
        EXPECT_GT(energy, 0.0) << simdLevelName(level);
        EXPECT_TRUE(a == b) << simdLevelName(level);
    }
}
