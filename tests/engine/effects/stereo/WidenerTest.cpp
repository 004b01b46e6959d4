/*
 * Feeds pulses, noise and pure middle or side signals to the Widener and checks its three parts
 * separately: the width, the delay of one channel against the other, and the shelf on the side
 * signal. Values are applied before a rig prepares the element, except where a test wants to watch
 * a running delay glide. Some tests also read the delay ramps, the delay targets and the shelf
 * coefficients from the element's shared state, since audio alone would not show when a ramp ends.
 */
#include "engine/effects/stereo/Widener.h"

#include "support/effectbench/EffectBench.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace zeq;
using namespace zeqtest;

namespace
{

// 48 frames to the millisecond, the base of the frame counts below.
constexpr float rate = 48000.0f;

// An unchecked cast: the element has to be a Widener with its shared state in place.
WidenerState& stateOf(BasicProcessingElement& e)
{
    return static_cast<WidenerState&>(*e.getProcessingSharedState());
}

std::unique_ptr<BasicProcessingElement> widener(const BenchValues& values)
{
    std::unique_ptr<BasicProcessingElement> e = createEffect("Widener");
    if (e)
        applyValues(*e, values);
    return e;
}

// A pulse of 1 at the frame on every channel.
Channels pulseAt(unsigned channels, unsigned frames, unsigned at)
{
    Channels c = benchSilence(channels, frames);
    for (auto& ch : c)
        ch[at] = 1.0f;
    return c;
}

// The strict comparison keeps the earliest of equal peaks; a silent vector gives 0.
unsigned peakFrame(const std::vector<float>& v)
{
    unsigned best = 0;
    for (unsigned i = 1; i < v.size(); ++i)
        if (std::fabs(v[i]) > std::fabs(v[best]))
            best = i;
    return best;
}

TEST(Widener, MonoBusPassesUnchanged)
{
    // All three settings are far from neutral, so a mono bus passes exactly only if the processing
    // is skipped for it.
    auto e = widener({{"Width", 1}, {"Delay", 5}, {"HighSelfGainSide", 15}});
    ASSERT_TRUE(e);
    BenchRig rig(*e, rate, 1, 256);
    const Channels in = benchNoise(1, 2000, 3);
    EXPECT_EQ(rig.render(in, {}), in);
}

TEST(Widener, DefaultsPassUnchanged)
{
    auto e = widener({});
    ASSERT_TRUE(e);
    BenchRig rig(*e, rate, 2, 256);
    const Channels in = benchNoise(2, 3000, 4);
    const Channels out = rig.render(in, {});
    for (unsigned c = 0; c < 2; ++c)
        for (unsigned i = 0; i < in[c].size(); ++i)
            ASSERT_NEAR(out[c][i], in[c][i], 1e-6f) << c << " " << i;
}

TEST(Widener, ChannelsPastTheSecondAreUntouched)
{
    // The inequality on the first channel shows that the effect was at work while the third and
    // fourth stayed as they were.
    auto e = widener({{"Width", 1}, {"Delay", -2}, {"HighSelfGainSide", -9}});
    ASSERT_TRUE(e);
    BenchRig rig(*e, rate, 4, 256);
    const Channels in = benchNoise(4, 2000, 5);
    const Channels out = rig.render(in, {});
    EXPECT_EQ(out[2], in[2]);
    EXPECT_EQ(out[3], in[3]);
    EXPECT_NE(out[0], in[0]);
}

// Width -1 leaves no side at all, whatever the shelf does to it.
TEST(Widener, WidthMinusOneGivesTheMonoSum)
{
    const BenchValues shelves[] = {{}, {{"HighSelfGainSide", 15}, {"HighShelfFreqSide", 2000}},
                                   {{"HighSelfGainSide", -15}, {"HighShelfFreqSide", 20000}}};
    for (const BenchValues& shelf : shelves)
    {
        auto e = widener(shelf);
        ASSERT_TRUE(e);
        // A second call on top of the shelf's values: these stay, and only the width changes. Both
        // calls come before the rig.
        applyValues(*e, {{"Width", -1}});
        BenchRig rig(*e, rate, 2, 128);
        const Channels in = benchNoise(2, 1500, 6);
        const Channels out = rig.render(in, {});
        for (unsigned i = 0; i < in[0].size(); ++i)
        {
            const float sum = 0.5f * (in[0][i] + in[1][i]);
            ASSERT_NEAR(out[0][i], sum, 1e-6f) << i;
            ASSERT_NEAR(out[1][i], sum, 1e-6f) << i;
        }
    }
}

// +5 ms at 48 kHz delays the right channel by 240 frames; -5 ms then moves both delays over
// 100 ms (4800 frames): the right one down to 0, the left one up to 240.
TEST(Widener, DelayGlidesInFramesAt48k)
{
    auto e = widener({{"Delay", 5}});
    ASSERT_TRUE(e);
    BenchRig rig(*e, rate, 2, 480);
    Channels out = rig.render(pulseAt(2, 960, 10), {});
    // The pulse enters at frame 10, so the delayed channel peaks at 10 + 240 = 250.
    EXPECT_EQ(peakFrame(out[0]), 10u);
    EXPECT_EQ(peakFrame(out[1]), 250u);
    EXPECT_NEAR(out[1][250], 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(stateOf(*e).ramps[1].current(), 240.0f);
    EXPECT_FLOAT_EQ(stateOf(*e).ramps[0].current(), 0.0f);

    applyValues(*e, {{"Delay", -5}});
    // Half of the 4800 frames: both ramps cross at 120.
    rig.render(benchSilence(2, 2400), {});
    EXPECT_FLOAT_EQ(stateOf(*e).ramps[0].current(), 120.0f);
    EXPECT_FLOAT_EQ(stateOf(*e).ramps[1].current(), 120.0f);
    // Stops at frame 4799, one short of the end, so the single frame after it proves the glide's
    // exact length. It also ends the ramp after a render that is no whole number of 480-frame
    // blocks.
    rig.render(benchSilence(2, 2399), {});
    EXPECT_TRUE(stateOf(*e).ramps[0].isRamping());
    rig.render(benchSilence(2, 1), {});
    EXPECT_FALSE(stateOf(*e).ramps[0].isRamping());
    EXPECT_FLOAT_EQ(stateOf(*e).ramps[0].current(), 240.0f);
    EXPECT_FLOAT_EQ(stateOf(*e).ramps[1].current(), 0.0f);

    out = rig.render(pulseAt(2, 960, 10), {});
    EXPECT_EQ(peakFrame(out[0]), 250u);
    EXPECT_EQ(peakFrame(out[1]), 10u);
}

TEST(Widener, DelayTargetsFollowTheSign)
{
    struct Case
    {
        float ms;
        float left;
        float right;
    };
    // The sign picks the channel, and targets are whole frames: 0.01 ms is 0.48 frames and gives
    // 0, while -0.03 ms is 1.44 frames and gives 1 on the left.
    const Case cases[] = {{0.0f, 0.0f, 0.0f}, {5.0f, 0.0f, 240.0f}, {-5.0f, 240.0f, 0.0f},
                          {0.01f, 0.0f, 0.0f}, {15.0f, 0.0f, 720.0f}, {-0.03f, 1.0f, 0.0f}};
    for (const Case& c : cases)
    {
        auto e = widener({{"Delay", c.ms}});
        ASSERT_TRUE(e);
        BenchRig rig(*e, rate, 2, 64);
        const std::array<float, 2> t = stateOf(*e).delayTargets();
        EXPECT_EQ(t[0], c.left) << c.ms;
        EXPECT_EQ(t[1], c.right) << c.ms;
    }
}

// A pure side signal (L = x, R = -x) comes out of the left channel through the shelf alone.
float sideGainAfter(BasicProcessingElement& e, bool alternating)
{
    // Takes the last of 24000 frames, when the shelf's start-up response has faded. A constant
    // input measures the gain at 0 Hz, one that flips its sign on every frame the gain at half the
    // sample rate. The absolute value drops the sign of that last sample.
    BenchRig rig(e, rate, 2, 512);
    Channels in = benchSilence(2, 24000);
    for (unsigned i = 0; i < in[0].size(); ++i)
    {
        const float x = alternating && (i % 2 == 1) ? -1.0f : 1.0f;
        in[0][i] = x;
        in[1][i] = -x;
    }
    const Channels out = rig.render(in, {});
    return std::fabs(out[0].back());
}

TEST(Widener, SideShelfAtDcAndNyquist)
{
    auto e = widener({{"HighSelfGainSide", 15}});
    ASSERT_TRUE(e);
    EXPECT_NEAR(sideGainAfter(*e, false), 1.0f, 1e-4f);
    // A fresh element, so that no filter memory from the constant signal reaches this measurement.
    auto f = widener({{"HighSelfGainSide", 15}});
    const float nyquist = sideGainAfter(*f, true);
    EXPECT_NEAR(20.0 * std::log10(nyquist), 15.0, 0.01);
    const OnePoleCoeffs& k = stateOf(*f).shelf;
    // The response (b0 + b1 / z) / (1 + a1 / z) at z = -1, where 15 dB is a factor of 10^(15 /
    // 20), about 5.62; the next line takes z = 1, where the gain is 1.
    EXPECT_NEAR((k.b0 - k.b1) / (1.0 - k.a1), std::pow(10.0, 0.75), 1e-4);
    EXPECT_NEAR((k.b0 + k.b1) / (1.0 + k.a1), 1.0, 1e-5);

    // The middle signal never meets the shelf.
    auto g = widener({{"HighSelfGainSide", 15}});
    BenchRig rig(*g, rate, 2, 512);
    Channels in = benchSilence(2, 4000);
    // Equal channels have no side part, so even the frequency that the shelf boosts most must
    // pass.
    for (unsigned i = 0; i < in[0].size(); ++i)
        in[0][i] = in[1][i] = (i % 2 == 1) ? -0.5f : 0.5f;
    const Channels out = rig.render(in, {});
    for (unsigned i = 0; i < in[0].size(); ++i)
        ASSERT_NEAR(out[0][i], in[0][i], 1e-6f) << i;
}

TEST(Widener, TailAndShelfNames)
{
    auto e = widener({});
    ASSERT_TRUE(e);
    BenchRig rig(*e, rate, 2, 64);
    // 15 ms at 48 kHz, the longest delay, although the delay is at its default here.
    EXPECT_EQ(e->getTailLength(), 720);
    EXPECT_TRUE(readValue(*e, "HighSelfGainSide").has_value());
    // The regular spelling finds no parameter; a stored value has to use the other one.
    EXPECT_FALSE(readValue(*e, "HighShelfGainSide").has_value());
    EXPECT_DOUBLE_EQ(*readValue(*e, "HighShelfFreqSide"), 10000.0);
}

} // namespace
