#include "engine/effects/reverb/Diffusion.h"

#include "support/AllocationCounter.h"
#include "support/effectbench/EffectBench.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace zeq;
using namespace zeqtest;

namespace
{

constexpr float rate = 48000.0f;

Diffusion::State& stateOf(BasicProcessingElement& e)
{
    return static_cast<Diffusion::State&>(*e.getProcessingSharedState());
}

std::unique_ptr<BasicProcessingElement> diffusion(const BenchValues& values = {})
{
    std::unique_ptr<BasicProcessingElement> e = createEffect("Diffusion");
    if (e)
        applyValues(*e, values);
    return e;
}

TEST(Diffusion, BaseDelaysAt48k)
{
    auto e = diffusion();
    ASSERT_TRUE(e);
    BenchRig rig(*e, rate, 1, 256);
    const DiffusionNetwork& n = stateOf(*e).network;
    ASSERT_EQ(n.stageCount(), 1u);
    const std::uint32_t expected[] = {240, 377, 592, 930};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(n.unit(0, static_cast<std::size_t>(k)).getLength(), expected[k]) << k;
}

// 100 dB over the four loops of the first chain: sum of D x -5 / log10(g).
TEST(Diffusion, TailAt48k)
{
    auto e = diffusion();
    ASSERT_TRUE(e);
    BenchRig rig(*e, rate, 2, 256);
    const double loops = 240 + 377 + 592 + 930 + 2 * 23;
    const double expected = loops * -5.0 / std::log10(0.618);
    EXPECT_EQ(e->getTailLength(), static_cast<std::int32_t>(expected));
    EXPECT_NEAR(e->getTailLength(), 52300, 100);

    applyValues(*e, {{"Diffusion", 0}});
    EXPECT_EQ(e->getTailLength(), 0);
    applyValues(*e, {{"Diffusion", 0.995}});
    EXPECT_EQ(e->getTailLength(), -1);
}

TEST(Diffusion, MixZeroIsTheDrySignal)
{
    auto e = diffusion({{"Mix", 0}});
    ASSERT_TRUE(e);
    BenchRig rig(*e, rate, 2, 256);
    const Channels in = benchNoise(2, 3000, 21);
    const Channels out = rig.render(in, {});
    EXPECT_EQ(out, in);
}

// On six channels the network runs on 0, 1, 4 and 5; the others get both paths.
TEST(Diffusion, UnprocessedChannelsCarryBothPaths)
{
    auto e = diffusion({{"Mix", 0.5}});
    ASSERT_TRUE(e);
    BenchRig rig(*e, rate, 6, 256);
    const Channels in = benchNoise(6, 1000, 22);
    const Channels out = rig.render(in, {});
    const float both = 2.0f * std::sqrt(0.5f);
    for (unsigned c : {2u, 3u})
        for (unsigned i = 0; i < in[c].size(); ++i)
            ASSERT_NEAR(out[c][i], in[c][i] * both, 1e-6f) << c << " " << i;
    EXPECT_NE(out[0], in[0]);
    EXPECT_NE(out[4], in[4]);
}

// With no diffusion every section is a pure delay: a mono impulse comes out after the sum of
// the base delays, unchanged.
TEST(Diffusion, ZeroDiffusionIsAPureDelay)
{
    auto e = diffusion({{"Diffusion", 0}});
    ASSERT_TRUE(e);
    BenchRig rig(*e, rate, 1, 512);
    const Channels out = rig.render(benchImpulse(1, 4096), {});
    for (unsigned i = 0; i < out[0].size(); ++i)
        ASSERT_EQ(out[0][i], i == 2139 ? 1.0f : 0.0f) << i;
}

// The delay buffers keep room for the longest start: a rebuild for any start within the range,
// set directly or gliding under modulation in the render, takes no memory.
TEST(Diffusion, StartChangesStayWithinTheReservation)
{
    auto e = diffusion();
    ASSERT_TRUE(e);
    BenchRig rig(*e, rate, 4, 256);
    rig.render(benchNoise(4, 512, 23), {});
    AllocationCounter::clear();
    {
        AllocationCounter::Scope counting;
        e->setFloatParameter(Diffusion::startId(), 20.0f);
        e->setFloatParameter(Diffusion::startId(), 0.1f);
        e->setFloatParameter(Diffusion::startId(), 20.0f);
    }
    const long direct = AllocationCounter::count();
    EXPECT_EQ(stateOf(*e).network.unit(0, 0).getLength(), 960u);

    e->changeFloatParameter(Diffusion::startId(), 0.5f, true);
    rig.render(benchNoise(4, 4096, 24), {});
    e->changeFloatParameter(Diffusion::startId(), 20.0f, true);
    rig.render(benchNoise(4, 4096, 25), {});
    EXPECT_EQ(rig.allocationFailures, 0);
    if (!AllocationCounter::available())
        GTEST_SKIP() << "allocation counting needs a sanitizer build";
    EXPECT_EQ(direct, 0);
}

} // namespace

// The tails the bench expects: 100 dB over the first chain of a stereo bus, from the start
// delay's lengths at the rate.
namespace
{
std::int32_t tailFor(float sampleRate, double startMs)
{
    const double ratio = static_cast<double>(1.57079632679489661923f);
    const double offsets[] = {0, 23, 0, 23};
    double loops = 0.0;
    for (int k = 0; k < 4; ++k)
        loops += std::floor(static_cast<double>(sampleRate) * 0.001 * startMs * std::pow(ratio, k) + 0.5) + offsets[k];
    return static_cast<std::int32_t>(loops * -5.0 / std::log10(static_cast<double>(0.618f)));
}
} // namespace

std::int32_t diffusionTail(float sampleRate)
{
    return tailFor(sampleRate, 5.0);
}

std::int32_t diffusionTailLongestStart(float sampleRate)
{
    return tailFor(sampleRate, 20.0);
}
