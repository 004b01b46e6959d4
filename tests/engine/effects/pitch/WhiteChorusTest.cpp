#include "engine/effects/pitch/WhiteChorus.h"

#include "support/effectbench/EffectBench.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace zeq;
using namespace zeqtest;

namespace
{

std::unique_ptr<BasicProcessingElement> makeChorus(const BenchValues& values)
{
    ElementRegistry::instance().registerEffects();
    std::unique_ptr<BasicProcessingElement> e = createEffect("WhiteChorus");
    if (e)
        applyValues(*e, values);
    return e;
}

WhiteChorus::State& stateOf(ProcessingElement& e)
{
    return static_cast<WhiteChorus::State&>(*e.getProcessingSharedState());
}

const unsigned blocks256[] = {256};

double energy(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t k = from; k < to; ++k)
        sum += double(x[k]) * x[k];
    return sum;
}

} // namespace

TEST(WhiteChorus, TailSwitchesAtEdgeSixTenths)
{
    struct Row
    {
        float edge;
        std::int32_t tail;
    };
    const Row rows[] = {{-1.0f, 4800}, {0.0f, 4800}, {0.59f, 4800}, {0.6f, 480000}, {1.0f, 480000}};
    for (const Row& r : rows)
    {
        auto e = makeChorus({{"Edge", r.edge}});
        ASSERT_TRUE(e);
        BenchRig rig(*e, 48000.0f, 1, 256);
        EXPECT_EQ(e->getTailLength(), r.tail) << r.edge;
    }
}

// The loop coefficient runs from 0 at Edge -1 through 1 / voices at 0 to 0.95 at 1: at -1 nothing
// recirculates and an impulse is gone once the longest voice has read it; at 1 it rings on.
TEST(WhiteChorus, LoopGainAtTheEdgeLimits)
{
    struct Row
    {
        float edge;
        int voices;
        float gain;
    };
    const Row rows[] = {{-1.0f, 4, 0.0f}, {0.0f, 4, 0.25f}, {1.0f, 4, 0.95f}, {0.0f, 8, 0.125f},
                        {0.5f, 2, 0.725f}, {-0.5f, 2, 0.25f}, {3.0f, 4, 0.95f}};
    for (const Row& r : rows)
        EXPECT_FLOAT_EQ(WhiteChorus::edgeGain(r.edge, r.voices), r.gain) << r.edge << " " << r.voices;

    const float rate = 48000.0f;
    auto open = makeChorus({{"Edge", -1}});
    auto ringing = makeChorus({{"Edge", 1}});
    ASSERT_TRUE(open && ringing);
    BenchRig a(*open, rate, 1, 256), b(*ringing, rate, 1, 256);
    const Channels in = benchImpulse(1, 48000);
    const Channels x = a.render(in, blocks256), y = b.render(in, blocks256);
    // At the defaults the voices swing up to about 5.6 ms and the loop tap sits near 3.3 ms (158
    // frames): open, next to nothing is left after 0.1 s; ringing, each trip round the loop keeps 0.95, so
    // 0.1 s later the energy has fallen by about 0.95^(2 x 4800 / 158), some 0.045.
    EXPECT_GT(energy(x[0], 0, 4800), 0.1);
    EXPECT_LT(energy(x[0], 4800, 48000), 1e-10); // what is left is the 20 Hz crossover band decaying
    const double first = energy(y[0], 4800, 9600), second = energy(y[0], 9600, 14400);
    EXPECT_GT(first, 1e-3);
    EXPECT_GT(second / first, 0.02);
    EXPECT_LT(second / first, 0.09);
    std::printf("ringing loop: energy ratio over 0.1 s %g\n", second / first);
}

// The voices start spread over the cycle, warped by 2^x - 1: Standard interleaves the channels,
// Wide gives each channel its own part of the cycle.
TEST(WhiteChorus, VoicePhasePatterns)
{
    auto phase = [](double x) { return static_cast<std::uint32_t>(std::fmod(std::exp2(x) - 1.0, 1.0) * 4294967296.0); };
    for (int mode : {0, 1})
    {
        auto e = makeChorus({{"Mode", mode}, {"NumVoices", 4}});
        ASSERT_TRUE(e);
        BenchRig rig(*e, 48000.0f, 2, 256);
        const WhiteChorus::State& s = stateOf(*e);
        for (unsigned c = 0; c < 2; ++c)
            for (int i = 0; i < 4; ++i)
            {
                const double x = mode == 0 ? (c / 2.0 + i) / 4.0 : (i + 4.0 * c) / 8.0;
                EXPECT_NEAR(double(s.lfos[c][i]->phase), double(phase(x)), 2048.0)
                    << "mode " << mode << " channel " << c << " voice " << i;
            }
    }
}

// Before the first block Speed and Depth jump; afterwards they glide, once per chunk, over 0.3 s.
TEST(WhiteChorus, SpeedAndDepthGlideOnceRendered)
{
    auto e = makeChorus({});
    ASSERT_TRUE(e);
    BenchRig rig(*e, 48000.0f, 1, 64);
    applyValues(*e, {{"Speed", 1.0}, {"Depth", 20}});
    EXPECT_EQ(stateOf(*e).speedCurrent, 1.0f);
    EXPECT_EQ(stateOf(*e).depthCurrent, 20.0f);
    rig.render(benchNoise(1, 64, 1), {});
    applyValues(*e, {{"Speed", 0.5}, {"Depth", 10}});
    EXPECT_EQ(stateOf(*e).speedCurrent, 1.0f);
    rig.render(benchNoise(1, 64, 2), {});
    // Chunks stop a frame short of the loop tap (48 frames at these settings).
    const WhiteChorus::State& s = stateOf(*e);
    EXPECT_LT(s.speedCurrent, 1.0f);
    EXPECT_GT(s.speedCurrent, 0.99f);
    EXPECT_NEAR(s.speedCurrent, 1.0f - 0.5f * 64.0f / 14400.0f, 1e-6f);
    EXPECT_NEAR(s.depthCurrent, 20.0f - 10.0f * 64.0f / 14400.0f, 1e-4f);
    e->reset();
    applyValues(*e, {{"Speed", 0.3}});
    EXPECT_EQ(stateOf(*e).speedCurrent, 0.3f);
}

// While the input is silent beyond the tail the LFOs keep turning, so they stand where an
// element that went on processing silence stands.
TEST(WhiteChorus, SilentProcessingKeepsTheLfosInPhase)
{
    auto a = makeChorus({{"NumVoices", 8}});
    auto b = makeChorus({{"NumVoices", 8}});
    ASSERT_TRUE(a && b);
    BenchRig x(*a, 48000.0f, 2, 256), y(*b, 48000.0f, 2, 256);
    const Channels sound = benchNoise(2, 256 * 20, 3);
    x.render(sound, blocks256);
    y.render(sound, blocks256);
    const Channels quiet = benchSilence(2, 256 * 200);
    x.render(quiet, blocks256, true);
    y.render(quiet, blocks256, false);
    EXPECT_TRUE(a->isSilentMode());
    EXPECT_FALSE(b->isSilentMode());
    for (unsigned c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < WhiteChorus::mostVoices; ++i)
            EXPECT_EQ(stateOf(*a).lfos[c][i]->phase, stateOf(*b).lfos[c][i]->phase) << c << " " << i;
}

// Twelve channels are rendered; further ones pass through as they came.
TEST(WhiteChorus, ChannelsPastTwelvePassUnchanged)
{
    auto e = makeChorus({{"Mix", 0.7}, {"Trim", -3}, {"Edge", 0.5}});
    ASSERT_TRUE(e);
    BenchRig rig(*e, 48000.0f, 16, 256);
    EXPECT_EQ(stateOf(*e).delayLines.size(), 12u);
    const Channels in = benchNoise(16, 4096, 9);
    const Channels out = rig.render(in, blocks256);
    for (unsigned c = 0; c < 16; ++c)
    {
        if (c >= 12)
            EXPECT_EQ(out[c], in[c]) << c;
        else
            EXPECT_NE(out[c], in[c]) << c;
    }
}
