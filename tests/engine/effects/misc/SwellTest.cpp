#include "engine/effects/misc/Swell.h"

#include "support/effectbench/EffectBench.h"
#include "utils/render/ScratchArena.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

using namespace zeq;
using namespace zeqtest;

namespace
{

Swell::State& stateOf(ProcessingElement& e)
{
    return static_cast<Swell::State&>(*e.getProcessingSharedState());
}

std::unique_ptr<ProcessingElement> swell(float riseTime = 0.2f)
{
    ElementRegistry::instance().registerEffects();
    std::unique_ptr<ProcessingElement> e = createProcessingEffect("Swell");
    if (e)
        applyValues(*e, {{"RiseTime", riseTime}});
    return e;
}

// A square wave: every sample at the same magnitude, so the level is exact.
void square(std::vector<float>& v, std::size_t from, std::size_t to, float amplitude)
{
    for (std::size_t i = from; i < to && i < v.size(); ++i)
        v[i] = (i / 22) % 2 == 0 ? amplitude : -amplitude;
}

float dbOf(float gain)
{
    return 20.0f * std::log10(gain);
}

TEST(Swell, SizesAtTheRate)
{
    struct Row
    {
        float rate;
        std::uint32_t window, half, delay, longest;
    };
    const Row rows[] = {{44100.0f, 440, 220, 441, 882}, {48000.0f, 480, 240, 480, 960}, {22050.0f, 220, 110, 221, 441}};
    for (const Row& r : rows)
    {
        auto e = swell();
        ASSERT_TRUE(e);
        BenchRig rig(*e, r.rate, 2, 256);
        const Swell::State& s = stateOf(*e);
        EXPECT_EQ(s.gainComputer.peakHold.window, r.window) << r.rate;
        EXPECT_EQ(s.gainComputer.peakHold.getCapacity(), r.window) << r.rate;
        ASSERT_EQ(s.gainComputer.averages.size(), 2u);
        for (const MovingAverage& a : s.gainComputer.averages)
            EXPECT_EQ(a.getLength(), r.half) << r.rate;
        EXPECT_EQ(Swell::lookAheadFrames(r.rate), r.delay) << r.rate;
        EXPECT_EQ(Swell::longestDelayFrames(r.rate), r.longest) << r.rate;
        ASSERT_EQ(s.lines.size(), 2u);
        EXPECT_EQ(s.lines[0].getDelayCapacity(), r.longest) << r.rate;
        EXPECT_EQ(s.lines[0].getInterpolation(), DelayLine::Truncate);
        const auto release = static_cast<float>(std::exp(-std::log(3.0) / (double(r.rate) * 0.01)));
        EXPECT_FLOAT_EQ(s.gainComputer.followers[0].releaseCoefficient, release) << r.rate;
        EXPECT_EQ(s.gainComputer.followers[1].attackCoefficient, 0.0f);
        EXPECT_EQ(s.gainComputer.slew.fall, 100.0f);
    }
}

// Once settled a steady tone comes out as it went in, D samples later.
TEST(Swell, SteadyToneIsDelayedAtUnityGain)
{
    for (float rate : {44100.0f, 48000.0f})
    {
        auto e = swell();
        BenchRig rig(*e, rate, 2, 512);
        const auto n = static_cast<std::size_t>(rate);
        Channels in(2, std::vector<float>(n));
        for (std::size_t i = 0; i < n; ++i)
        {
            in[0][i] = 0.5f * std::sin(2.0f * 3.1415927f * 1000.0f * float(i) / rate);
            in[1][i] = 0.25f * std::sin(2.0f * 3.1415927f * 1500.0f * float(i) / rate);
        }
        const Channels out = rig.render(in, {});
        const std::uint32_t d = Swell::lookAheadFrames(rate);
        for (unsigned c = 0; c < 2; ++c)
        {
            for (std::size_t i = 0; i < d; ++i)
                ASSERT_EQ(out[c][i], 0.0f) << c << " " << i;
            for (std::size_t i = n / 2; i < n; ++i)
                ASSERT_NEAR(out[c][i], in[c][i - d], 1e-4f) << rate << " " << c << " " << i;
        }
    }
}

// After silence the gain climbs from -60 dB less the tone's level at 60 dB per rise time.
TEST(Swell, ToneAfterSilenceRisesLinearlyInDb)
{
    struct Row
    {
        float riseTime;
        float levelDb;
    };
    const Row rows[] = {{0.2f, 0.0f}, {0.2f, -20.0f}, {1.0f, -6.0f}, {0.05f, 0.0f}, {0.5f, -40.0f}};
    const float rate = 44100.0f;
    for (const Row& r : rows)
    {
        auto e = swell(r.riseTime);
        BenchRig rig(*e, rate, 1, 256);
        const float amplitude = std::pow(10.0f, r.levelDb / 20.0f);
        const std::size_t onset = 22050;
        const double perFrame = 60.0 / (double(rate) * r.riseTime);
        const auto full = static_cast<std::size_t>((r.levelDb + 60.0) / perFrame);
        Channels in(1, std::vector<float>(onset + full + 10000, 0.0f));
        square(in[0], onset, in[0].size(), amplitude);
        const Channels out = rig.render(in, {});
        const std::uint32_t d = Swell::lookAheadFrames(rate);
        // The gain a frame of the input received, read at its delayed place in the output.
        const auto gainAt = [&](std::size_t k) { return out[0][k + d] / in[0][k]; };
        double worst = 0.0;
        for (std::size_t k = onset + 500; k + d + 20 < onset + full; k += 7)
        {
            // The gain that frame took was computed D frames after it came in.
            const double expected = -60.0 + perFrame * double(k + d - onset) - r.levelDb;
            worst = std::max(worst, std::fabs(double(dbOf(gainAt(k))) - expected));
        }
        // While the smoothed level is still curving up from the floor the limited copy keeps to it,
        // a lag of a few frames: 0.26 dB at the fastest rise.
        EXPECT_LT(worst, 0.3) << r.riseTime << " " << r.levelDb;
        // The fade ends after (level + 60) / 60 rise times: unity from there on.
        const std::size_t end = onset + full - d + 10;
        for (std::size_t k = end; k + d < out[0].size(); ++k)
            ASSERT_EQ(out[0][k + d], in[0][k]) << r.riseTime << " " << r.levelDb << " " << k;
        EXPECT_LT(gainAt(onset + full - d - static_cast<std::size_t>(1.0 / perFrame)), 0.9f) << r.riseTime << " " << r.levelDb;
        std::printf("rise %.2f s, tone at %.0f dBFS: fade of %zu frames, worst deviation %.4f dB\n", r.riseTime,
                    r.levelDb, full, worst);
    }
}

// A fall of level passes at once: the gain stays at 0 dB.
TEST(Swell, ADropIsFollowedAtOnce)
{
    auto e = swell(1.0f);
    BenchRig rig(*e, 48000.0f, 1, 512);
    Channels in(1, std::vector<float>(96000));
    square(in[0], 0, 48000, 1.0f);
    square(in[0], 48000, 72000, 0.1f);
    square(in[0], 72000, 96000, 0.001f);
    const Channels out = rig.render(in, {});
    const std::uint32_t d = Swell::lookAheadFrames(48000.0f);
    for (std::size_t i = d; i < out[0].size(); ++i)
        ASSERT_EQ(out[0][i], in[0][i - d]) << i;
}

// The gain is never above 1, and every channel takes the one gain.
TEST(Swell, OutputNeverExceedsTheDelayedInput)
{
    auto e = swell(0.05f);
    BenchRig rig(*e, 44100.0f, 3, 256);
    Channels in = benchNoise(3, 88200, 21);
    for (unsigned c = 0; c < 3; ++c)
        for (std::size_t i = 0; i < in[c].size(); ++i)
            in[c][i] *= ((i / 5000) % 3 == 0 ? 0.001f : ((i / 5000) % 3 == 1 ? 1.0f : 0.05f)) * (c == 2 ? 0.1f : 1.0f);
    const Channels out = rig.render(in, std::vector<unsigned>{17, 256, 32, 100});
    const std::uint32_t d = Swell::lookAheadFrames(44100.0f);
    bool faded = false;
    for (std::size_t i = d; i < in[0].size(); ++i)
    {
        float gain = -1.0f;
        for (unsigned c = 0; c < 3; ++c)
        {
            ASSERT_LE(std::fabs(out[c][i]), std::fabs(in[c][i - d])) << c << " " << i;
            if (std::fabs(in[c][i - d]) > 1e-3f)
            {
                const float g = out[c][i] / in[c][i - d];
                if (gain >= 0.0f)
                    ASSERT_NEAR(g, gain, 1e-4f) << c << " " << i;
                gain = g;
            }
        }
        faded = faded || (gain >= 0.0f && gain < 0.5f);
    }
    EXPECT_TRUE(faded);
}

// Right after a reset the smoothing starts at 0 dB and falls: sound already there is not faded.
TEST(Swell, NoFadeInRightAfterAReset)
{
    for (float levelDb : {0.0f, -20.0f, -50.0f})
    {
        auto e = swell(2.0f);
        BenchRig rig(*e, 44100.0f, 1, 256);
        const float amplitude = std::pow(10.0f, levelDb / 20.0f);
        Channels in(1, std::vector<float>(20000));
        square(in[0], 0, in[0].size(), amplitude);
        const std::uint32_t d = Swell::lookAheadFrames(44100.0f);
        Channels out = rig.render(in, {});
        for (std::size_t i = d; i < out[0].size(); ++i)
            ASSERT_EQ(out[0][i], in[0][i - d]) << levelDb << " " << i;

        // After silence the same tone swells in, and after a reset it does not.
        Channels silence(1, std::vector<float>(20000, 0.0f));
        rig.render(silence, {});
        out = rig.render(in, {});
        EXPECT_LT(std::fabs(out[0][5000]), 0.5f * amplitude) << levelDb;
        rig.render(silence, {});
        stateOf(*e).reset();
        out = rig.render(in, {});
        for (std::size_t i = d; i < out[0].size(); ++i)
            ASSERT_EQ(out[0][i], in[0][i - d]) << levelDb << " after reset " << i;
    }
}

// Channels beyond those prepared pass unchanged rather than reaching past the delay lines.
TEST(Swell, ChannelsBeyondThePreparedLinesPassUnchanged)
{
    auto e = swell();
    BenchRig rig(*e, 48000.0f, 1, 128);
    ScratchArena arena(1 << 20);
    auto* clone = static_cast<ProcessingElementState*>(e->createState(arena));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(static_cast<Swell::State*>(clone)->lines.size(), 1u);
    rig.setWidth(3);
    rig.useState(clone);
    const Channels in = benchNoise(3, 4000, 22);
    const Channels out = rig.render(in, {});
    rig.useState(nullptr);
    ElementState::destroyInArena(clone);
    EXPECT_EQ(out[1], in[1]);
    EXPECT_EQ(out[2], in[2]);
    const std::uint32_t d = Swell::lookAheadFrames(48000.0f);
    EXPECT_EQ(out[0][0], 0.0f);
    EXPECT_NE(out[0][d + 10], 0.0f);
    EXPECT_EQ(e->getTailLength(), -1);
}

} // namespace
