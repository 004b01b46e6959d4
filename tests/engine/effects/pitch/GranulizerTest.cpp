#include "engine/effects/pitch/Granulizer.h"

#include "engine/parameters/ParameterRegistry.h"
#include "engine/processing/modulation/TwisterDraws.h"
#include "support/effectbench/EffectBench.h"
#include "utils/platform/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace zeq;
using namespace zeqtest;

namespace
{

std::unique_ptr<BasicProcessingElement> granulizer(const BenchValues& values)
{
    std::unique_ptr<BasicProcessingElement> e = createEffect("Granulizer");
    if (e)
        applyValues(*e, values);
    return e;
}

GranulizerNetwork& networkOf(ProcessingElement& e)
{
    return static_cast<Granulizer::State&>(*e.getProcessingSharedState()).network;
}

const unsigned blocks512[] = {512};

// The input as the history holds it: through the 1 Hz one-pole high-pass of the feedback path.
std::vector<float> highPassed(const std::vector<float>& in, float rate)
{
    const auto c = static_cast<float>(std::exp(-6.283185307179586 / double(rate)));
    std::vector<float> out(in.size());
    float lp = 0.0f;
    for (std::size_t k = 0; k < in.size(); ++k)
    {
        lp += (in[k] - lp) * (1.0f - c);
        out[k] = in[k] - lp;
    }
    return out;
}

Channels silence(unsigned frames)
{
    return Channels(1, std::vector<float>(frames, 0.0f));
}

// A word source that gives back fixed words.
struct FixedWords
{
    std::vector<std::uint32_t> words;
    std::size_t at = 0;
    std::uint32_t next() { return words[at++]; }
};

TEST(Granulizer, GrainsAtTheDefaultsStartEveryHalfGrain)
{
    auto e = granulizer({});
    ASSERT_TRUE(e);
    BenchRig rig(*e, 44100.0f, 1, 512);
    GranulizerChannel& channel = networkOf(*e).channels[0];
    EXPECT_EQ(channel.periodSamples, 2205.0f);
    rig.render(silence(1), {});
    ASSERT_EQ(channel.grains.size(), 1u);
    EXPECT_EQ(channel.grains[0].length, 4410u);
    // The glide starts at 0: the first grain's delay is raised to the shortest, 32 samples.
    EXPECT_FLOAT_EQ(channel.grains[0].startDelay, 32.0f);
    EXPECT_FLOAT_EQ(channel.grains[0].endDelay, 32.0f);
    EXPECT_EQ(channel.countdown, 2204.0);
    rig.render(silence(2204), blocks512);
    EXPECT_EQ(channel.grains.size(), 1u);
    rig.render(silence(1), {});
    ASSERT_EQ(channel.grains.size(), 2u);
    EXPECT_EQ(channel.grains[0].position - channel.grains[1].position, 2205u);
    EXPECT_EQ(channel.grains[1].length, 4410u);
    // The third grain starts as the first ends: two overlap at a time.
    rig.render(silence(2205), blocks512);
    ASSERT_EQ(channel.grains.size(), 2u);
    EXPECT_EQ(channel.grains[0].position, 2206u);
    EXPECT_EQ(channel.grains[1].position, 1u);
}

// Mix 1 has no dry path: with no spread the two overlapping grains (gain 1 at Density 1) read
// the input at the delay and their windows sum to 1. Mix 0 leaves the input delayed by the glide.
TEST(Granulizer, MixOneIsTheGrainsAndMixZeroTheDelayedInput)
{
    for (float mix : {1.0f, 0.0f})
    {
        auto e = granulizer({{"Mix", mix}, {"Delay", 0.01}, {"DelaySpread", 0}});
        ASSERT_TRUE(e);
        BenchRig rig(*e, 44100.0f, 1, 512);
        EXPECT_EQ(networkOf(*e).channels[0].delayGlide.getLength(), 1000); // 441 samples, glided over 1000 frames
        const Channels in = benchNoise(1, 20000, 8);
        const Channels out = rig.render(in, blocks512);
        const std::vector<float> held = highPassed(in[0], 44100.0f);
        // The first grain reads at 32 samples; the dry path ramps chunk by chunk (32 frames) to the
        // glide's value at the chunk's end, reached with the chunk that holds frame 1000.
        const std::size_t from = mix == 1.0f ? 4410 : 1024;
        for (std::size_t k = from; k < in[0].size(); ++k)
            ASSERT_NEAR(out[0][k], held[k - 441], 2e-5f) << "mix " << mix << " frame " << k;
    }
}

TEST(Granulizer, DelayedInputIsNeverShorterThan33Samples)
{
    auto e = granulizer({{"Mix", 0}, {"Delay", 0}});
    ASSERT_TRUE(e);
    BenchRig rig(*e, 48000.0f, 1, 64);
    const Channels in = benchNoise(1, 4000, 2);
    const Channels out = rig.render(in, {});
    const std::vector<float> held = highPassed(in[0], 48000.0f);
    for (std::size_t k = 33; k < in[0].size(); ++k)
        ASSERT_EQ(out[0][k], held[k - 33]) << k;
}

TEST(Granulizer, TailFollowsFeedbackDelayAndPeriod)
{
    struct Row
    {
        float feedback;
        std::int32_t expected; // at 44.1 kHz, Delay 0.1 s, Period 0.05 s
    };
    const auto at = [](double repeats) {
        return static_cast<std::int32_t>(std::trunc(((repeats + 1.0) * double(0.1f) + 2.0 * double(0.05f)) * 44100.0));
    };
    const Row rows[] = {{0.0f, at(0.0)}, {0.5f, at(-4.5 / std::log10(0.5))}, {1.0f, -1}};
    for (const Row& r : rows)
    {
        auto e = granulizer({{"Feedback", r.feedback}, {"Delay", 0.1}});
        ASSERT_TRUE(e);
        BenchRig rig(*e, 44100.0f, 1, 256);
        EXPECT_EQ(e->getTailLength(), r.expected) << r.feedback;
    }
    EXPECT_NEAR(at(-4.5 / std::log10(0.5)) / 44100.0, 15.95 * 0.1 + 0.1, 0.001);
}

TEST(Granulizer, DirectionTextsAndTheAlternateSequence)
{
    const auto& d = ParameterRegistry::instance().findInt(Granulizer::directionId());
    auto e = granulizer({{"Direction", 2}, {"CoarseTune", 12}, {"DelaySpread", 0}, {"Delay", 0.5}});
    ASSERT_TRUE(e);
    const char* texts[] = {"Forward", "Backward", "Alternate", "Random"};
    for (int v = 0; v < 4; ++v)
        EXPECT_EQ(d.valueToText(e.get(), v).toStdString(), texts[v]);
    BenchRig rig(*e, 44100.0f, 1, 512);
    GranulizerChannel& channel = networkOf(*e).channels[0];
    // At twice the speed a forward grain's delay falls over the grain, a backward one's rises.
    std::vector<bool> forward;
    for (int i = 0; i < 6; ++i)
    {
        rig.render(silence(i == 0 ? 1 : 2205), blocks512);
        ASSERT_FALSE(channel.grains.empty());
        const GranulizerGrain& newest = channel.grains.back();
        EXPECT_EQ(newest.position, i == 0 ? 1u : 1u) << i;
        forward.push_back(newest.endDelay < newest.startDelay);
        EXPECT_NEAR(std::fabs(newest.endDelay - newest.startDelay), (forward.back() ? 1.0f : 3.0f) * 4410.0f, 0.01f);
    }
    EXPECT_EQ(forward, (std::vector<bool>{true, false, true, false, true, false}));
}

TEST(Granulizer, TriangularDrawsAtKnownUniforms)
{
    struct Row
    {
        double u, expected;
    };
    // (-10, 0, 10): -10 + sqrt(200 u) below one half, 10 - sqrt(10) sqrt(20 u - 10) above.
    const Row rows[] = {{0.25, -10.0 + std::sqrt(50.0)}, {0.5, 0.0}, {0.75, 10.0 - std::sqrt(10.0) * std::sqrt(5.0)},
                        {0.0, -10.0}};
    for (const Row& r : rows)
    {
        FixedWords source{{static_cast<std::uint32_t>(r.u * 4294967296.0)}};
        EXPECT_NEAR(drawTriangular(source, -10.0, 0.0, 10.0), r.expected, 1e-9) << r.u;
    }
}

// The second grain's offset is the fourth word of the channel's generator (each grain takes
// the delay offset, the detune and the jitter words), seeded from the 15-bit source.
TEST(Granulizer, SecondGrainOffsetFollowsTheSeededGenerator)
{
    auto e = granulizer({{"Delay", 0.1}, {"DelaySpread", 0.005}});
    ASSERT_TRUE(e);
    zeq::srand(4321);
    BenchRig rig(*e, 44100.0f, 1, 512);
    Rand15 source(4321);
    std::mt19937 reference(static_cast<std::uint32_t>(source.next()));
    for (int i = 0; i < 3; ++i)
        reference();
    const double u = static_cast<double>(reference()) / 4294967296.0;
    const double f = double(44100.0f * 0.005f);
    const double offset = u <= 0.5 ? -f + std::sqrt(u * f * 2.0 * f) : f - std::sqrt(f) * std::sqrt(2.0 * f * u - f);
    rig.render(silence(2206), blocks512);
    const GranulizerChannel& channel = networkOf(*e).channels[0];
    ASSERT_EQ(channel.grains.size(), 2u);
    const float glide = 2205.0f / 4410.0f * 4410.0f;
    EXPECT_FLOAT_EQ(channel.grains[1].startDelay, glide + static_cast<float>(offset));
}

TEST(Granulizer, ReseededSourceRepeatsAndAnotherSeedDiffers)
{
    const BenchValues values{{"DelaySpread", 0.005}, {"DetuneSpread", 50}, {"Jitter", 0.7}, {"Direction", 3},
                             {"Delay", 0.05}};
    const Channels in = benchNoise(2, 30000, 12);
    Channels outputs[3];
    const std::uint32_t seeds[3] = {17, 17, 18};
    for (int run = 0; run < 3; ++run)
    {
        auto e = granulizer(values);
        ASSERT_TRUE(e);
        zeq::srand(seeds[run]);
        BenchRig rig(*e, 48000.0f, 2, 512);
        outputs[run] = rig.render(in, blocks512);
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_NE(outputs[0], outputs[2]);
}

// Jitter 1 bunches grains at Density 10: the list keeps its reserved room for ten seconds.
TEST(Granulizer, DenseJitteredGrainsStayInTheReservedRoom)
{
    auto e = granulizer({{"Jitter", 1}, {"Density", 10}, {"Period", 0.01}, {"Feedback", 0.5}});
    ASSERT_TRUE(e);
    BenchRig rig(*e, 48000.0f, 2, 256);
    GranulizerNetwork& network = networkOf(*e);
    const std::size_t room = network.channels[0].grains.capacity();
    EXPECT_GE(room, 21u * 4u);
    std::size_t most = 0;
    bool finite = true;
    for (int second = 0; second < 10; ++second)
    {
        const Channels out = rig.render(benchNoise(2, 48000, 100 + second), {});
        for (const auto& channel : out)
            for (float x : channel)
                finite = finite && std::isfinite(x);
        for (const GranulizerChannel& c : network.channels)
        {
            most = std::max(most, c.grains.size());
            EXPECT_EQ(c.grains.capacity(), room);
        }
    }
    EXPECT_TRUE(finite);
    EXPECT_EQ(rig.allocationFailures, 0);
    EXPECT_EQ(rig.arenaFailures, 0);
    EXPECT_GT(most, 21u); // jitter does bunch them past the even overlap
    std::printf("most grains at once: %zu of %zu\n", most, room);
}

} // namespace
