#include "engine/effects/pitch/PitchShifterFX.h"

#include "support/effectbench/EffectBench.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace zeq;
using namespace zeqtest;

namespace
{

std::unique_ptr<BasicProcessingElement> shifter(const BenchValues& values)
{
    ElementRegistry::instance().registerEffects();
    std::unique_ptr<BasicProcessingElement> e = createEffect("PitchShifterFX");
    if (e)
        applyValues(*e, values);
    return e;
}

PitchShifterNetwork& networkOf(ProcessingElement& e)
{
    return static_cast<PitchShifterFX::State&>(*e.getProcessingSharedState()).network;
}

const unsigned blocks512[] = {512};
const unsigned oddBlocks[] = {512, 77, 300, 1};

// n Hann windows a period / n apart sum to n / 2, so the wet path at a ratio of 1 without
// offsets gives the input times sqrt(mix), and the dry path adds it undelayed times sqrt(1 - mix).
TEST(PitchShifterFX, WetGainsPerGrainCountAndUndelayedInputAtUnison)
{
    struct Row
    {
        int grains;
        float mix;
    };
    const Row rows[] = {{2, 1.0f}, {3, 1.0f}, {4, 1.0f}, {2, 0.25f}, {3, 0.6f}, {4, 0.1f}};
    for (const Row& r : rows)
    {
        auto e = shifter({{"NumVoices", r.grains}, {"Mix", r.mix}, {"Detune", 0}, {"PositionVariation", 0}});
        ASSERT_TRUE(e);
        BenchRig rig(*e, 44100.0f, 2, 512);
        const Channels in = benchNoise(2, 20000, 7);
        const Channels out = rig.render(in, oddBlocks);
        const float gain = std::sqrt(r.mix) + std::sqrt(1.0f - r.mix);
        float worst = 0.0f;
        for (unsigned c = 0; c < 2; ++c)
            for (std::size_t k = 0; k < in[c].size(); ++k)
                worst = std::max(worst, std::fabs(out[c][k] - gain * in[c][k]));
        EXPECT_LT(worst, 2e-5f) << r.grains << " grains, mix " << r.mix;
        EXPECT_EQ(networkOf(*e).voices[0].grainCount, static_cast<std::uint32_t>(r.grains));
    }
}

// Mix 0 leaves only the dry path: the input |1 - ratio| x grainSamples / 2 frames late.
TEST(PitchShifterFX, MixZeroGivesTheInputDelayedByHalfTheSweep)
{
    for (float detune : {1200.0f, -1200.0f, 700.0f})
    {
        auto e = shifter({{"Mix", 0}, {"Detune", detune}, {"PositionVariation", 0.1}});
        ASSERT_TRUE(e);
        BenchRig rig(*e, 44100.0f, 1, 512);
        const Channels in = benchNoise(1, 12000, 3);
        const Channels out = rig.render(in, blocks512);
        const PitchShifterVoice& v = networkOf(*e).voices[0];
        const float expectedRatio = static_cast<float>(std::pow(2.0, double(detune * (1.0f / 1200.0f))));
        EXPECT_EQ(v.ratio, expectedRatio);
        EXPECT_FLOAT_EQ(v.grainSamples, 4410.0f);
        const double lag = std::fabs(1.0f - v.ratio) * v.grainSamples * 0.5f;
        for (std::size_t k = 0; k < in[0].size(); ++k)
        {
            const double at = static_cast<double>(k) - lag;
            const auto i = static_cast<std::int64_t>(std::floor(at));
            const double t = at - std::floor(at);
            auto sample = [&](std::int64_t j) { return j < 0 ? 0.0f : in[0][static_cast<std::size_t>(j)]; };
            const auto expected = static_cast<float>(sample(i) + (sample(i + 1) - sample(i)) * t);
            ASSERT_NEAR(out[0][k], expected, 1e-5f) << "detune " << detune << " frame " << k;
        }
    }
}

// Grains with negative offsets reach ahead of the output sample: at a block's end they must stop
// at the newest sample and not read what the ring held one ring length before.
TEST(PitchShifterFX, ABurstNeverReturnsARingLengthLater)
{
    for (float detune : {0.0f, -1200.0f, 1200.0f})
    {
        auto e = shifter({{"Detune", detune}, {"PositionVariation", 0.1}, {"NumVoices", 4}, {"GrainSize", 20}});
        ASSERT_TRUE(e);
        BenchRig rig(*e, 44100.0f, 1, 512);
        const std::uint32_t ring = networkOf(*e).voices[0].delay.getRingLength();
        ASSERT_GT(ring, 44100u);
        Channels in(1, std::vector<float>(3 * ring + 2000, 0.0f));
        std::fill(in[0].begin(), in[0].begin() + 1024, 1.0f);
        const Channels out = rig.render(in, blocks512);
        // The burst is gone once the sweep, the offsets and a grain have passed it.
        const std::size_t settled = 1024 + 4 * 882 + 512;
        double late = 0.0;
        for (std::size_t k = settled; k < out[0].size(); ++k)
            late += std::fabs(out[0][k]);
        EXPECT_EQ(late, 0.0) << "detune " << detune;
        double early = 0.0;
        for (std::size_t k = 0; k < settled; ++k)
            early += std::fabs(out[0][k]);
        EXPECT_GT(early, 0.0) << "detune " << detune;
    }
}

// The first grain of each voice takes the first word of an MT19937 seeded with 0 at its first
// sample; the others keep 0 until their own grain starts.
TEST(PitchShifterFX, FirstOffsetFollowsTheSeededGenerator)
{
    auto e = shifter({{"PositionVariation", 0.05}, {"Detune", 300}});
    ASSERT_TRUE(e);
    BenchRig rig(*e, 48000.0f, 2, 256);
    rig.render(benchNoise(2, 256, 1), {});
    std::mt19937 reference(0u);
    const float r = static_cast<float>(reference()) * (1.0f / 4294967296.0f);
    const float f = 48000.0f * 0.001f * 100.0f * 0.05f;
    const float expected = r > 0.5f ? f - std::sqrt((2.0f * f * r - f) * f) : std::sqrt(2.0f * f * f * r) - f;
    for (const PitchShifterVoice& v : networkOf(*e).voices)
    {
        ASSERT_EQ(v.offsets.size(), 2u);
        EXPECT_EQ(v.offsets[0], expected);
        EXPECT_EQ(v.offsets[1], 0.0f);
    }
}

TEST(PitchShifterFX, TriangularOffsetsAtKnownDraws)
{
    struct Row
    {
        float f, r, expected;
    };
    const Row rows[] = {{100.0f, 0.25f, std::sqrt(5000.0f) - 100.0f},
                        {100.0f, 0.75f, 100.0f - std::sqrt(5000.0f)},
                        {100.0f, 0.0f, -100.0f},
                        {100.0f, 0.5f, 0.0f},
                        {8.0f, 0.9999f, 8.0f - std::sqrt((16.0f * 0.9999f - 8.0f) * 8.0f)},
                        {0.0f, 0.7f, 0.0f}};
    for (const Row& row : rows)
        EXPECT_FLOAT_EQ(PitchShifterVoice::triangularOffset(row.f, row.r), row.expected) << row.f << " " << row.r;
}

TEST(PitchShifterFX, InstancesPreparedAlikeRenderTheSameBits)
{
    const BenchValues values{{"Detune", -500}, {"PositionVariation", 0.1}, {"NumVoices", 3}, {"Mix", 0.7}};
    auto a = shifter(values);
    auto b = shifter(values);
    ASSERT_TRUE(a && b);
    BenchRig rigA(*a, 48000.0f, 2, 512);
    BenchRig rigB(*b, 48000.0f, 2, 512);
    const Channels in = benchNoise(2, 48000, 11);
    const Channels outA = rigA.render(in, oddBlocks);
    const Channels outB = rigB.render(in, oddBlocks);
    EXPECT_EQ(outA, outB);
    // Preparing again reseeds every generator with 0 (phases and offsets stay as they were).
    BenchRig again(*a, 48000.0f, 2, 512);
    std::mt19937 reference(0u);
    const auto first = static_cast<std::uint32_t>(reference());
    for (PitchShifterVoice& v : networkOf(*a).voices)
        EXPECT_EQ(v.random.next(), first);
}

TEST(PitchShifterFX, GrainChangesClearTheLinesAndKeepTheReservedRoom)
{
    auto e = shifter({{"Detune", 400}});
    ASSERT_TRUE(e);
    BenchRig rig(*e, 44100.0f, 1, 512);
    rig.render(benchNoise(1, 4096, 2), blocks512);
    const float* before = networkOf(*e).voices[0].offsets.data();
    applyValues(*e, {{"NumVoices", 4}});
    const PitchShifterVoice& v = networkOf(*e).voices[0];
    EXPECT_EQ(v.offsets.size(), 4u);
    EXPECT_EQ(v.offsets.data(), before); // within the reserved room
    EXPECT_GE(v.offsets.capacity(), 8u);
    for (std::uint32_t i = 0; i < v.delay.getBufferSize(); ++i)
        ASSERT_EQ(v.delay.getData()[i], 0.0f);
}

} // namespace
