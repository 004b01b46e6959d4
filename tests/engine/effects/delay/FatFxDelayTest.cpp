/*
 * Renders impulses, constants and noise through two delays and compares the output with echoes
 * worked out by hand. The first spreads its echoes over left and right taps; the second has one
 * line, a drive tied to its filter, and an LFO that pans the echoes. Parameters are mostly set
 * before the BenchRig prepares the effect, and low sample rates such as 1000 Hz turn delay times
 * into small frame counts. For panning, the tests run an LFOHelper of their own in step with the
 * effect. Shared state is read directly to check line ownership and LFO phase.
 */
#include "engine/effects/delay/FatDelay.h"
#include "engine/effects/delay/FxDelay.h"

#include "engine/dsp/core/ChannelLayouts.h"
#include "engine/effects/modulation/ModulationLfo.h"
#include "support/effectbench/EffectBench.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace zeq;
using namespace zeqtest;

namespace
{

// One sample of 1 at frame 0 of the chosen channel, so the output is the effect's impulse
// response. Needs at least one frame and a channel below the channel count.
Channels impulseOn(unsigned channels, unsigned channel, unsigned frames)
{
    Channels in = benchSilence(channels, frames);
    in[channel][0] = 1.0f;
    return in;
}

TEST(FatDelay, DiffusionPlacesTheTaps)
{
    // With a delay of 20 frames the left taps sit at 20 and 40 - 20 * diffusion, the right ones at
    // 20 + 20 * diffusion and 40. Diffusion 0.1 gives 20 and 38 on the left, 22 and 40 on the
    // right. At 1 both taps of a side meet, so one frame is listed.
    struct Case
    {
        float diffusion;
        std::vector<unsigned> left, right; // frames of the echoes (delay 20 samples)
        float secondGain;                  // of the C and D taps
    };
    const Case cases[] = {{1.0f, {20}, {40}, 1.0f}, {0.5f, {20, 30}, {30, 40}, 1.0f}, {0.1f, {20, 38}, {22, 40}, 0.4f}};
    for (const Case& c : cases)
    {
        FatDelay d;
        d.setFloatParameter(FatDelay::delayTimeId(), 0.02f);
        d.setFloatParameter(FatDelay::diffusionId(), c.diffusion);
        BenchRig rig(d, 1000.0f, 2, 16);
        // The impulse is on the right channel only, yet both sides must echo it in full.
        const Channels out = rig.render(impulseOn(2, 1, 60), {});
        std::vector<float> expectedLeft(60, 0.0f), expectedRight(60, 0.0f);
        // Adding rather than assigning lets taps that meet pile up: at diffusion 1 the echo at
        // frame 20 has the height 1 + 1 = 2.
        expectedLeft[c.left[0]] += 1.0f;
        expectedLeft[c.left.size() > 1 ? c.left[1] : c.left[0]] += c.secondGain;
        expectedRight[c.right[0]] += 1.0f;
        expectedRight[c.right.size() > 1 ? c.right[1] : c.right[0]] += c.secondGain;
        for (unsigned i = 0; i < 60; ++i)
        {
            ASSERT_NEAR(out[0][i], expectedLeft[i], 1e-5f) << c.diffusion << " left " << i;
            ASSERT_NEAR(out[1][i], expectedRight[i], 1e-5f) << c.diffusion << " right " << i;
        }
    }
}

TEST(FatDelay, NoDiffusionGivesOneIdenticalEchoOnBothSides)
{
    FatDelay d;
    d.setFloatParameter(FatDelay::diffusionId(), 0.0f);
    d.setFloatParameter(FatDelay::feedbackId(), 0.5f);
    BenchRig rig(d, 8000.0f, 2, 64);
    const Channels out = rig.render(benchNoise(2, 3000, 4), {});
    EXPECT_EQ(out[0], out[1]);
    // Equal channels could also be silent ones. The unset delay time is 0.1 s, 800 frames at 8
    // kHz, so frame 900 already lies behind the first echo.
    EXPECT_NE(out[0][900], 0.0f);
}

TEST(FatDelay, MonoBusPassesAndWideBusesChangeTheFrontPairOnly)
{
    {
        FatDelay d; // prepared on one channel: no lines, no processing
        BenchRig rig(d, 44100.0f, 1, 256);
        const Channels in = benchNoise(1, 2000, 1);
        EXPECT_EQ(rig.render(in, {}), in);
        EXPECT_TRUE(static_cast<FatDelayState&>(*d.getSharedState()).lines[0][0] == nullptr);
    }
    // These widths pass bit for bit on all channels, the front pair included.
    for (unsigned width : {3u, 5u})
    {
        FatDelay d;
        BenchRig rig(d, 8000.0f, width, 64);
        const Channels in = benchNoise(width, 2000, width);
        EXPECT_EQ(rig.render(in, {}), in) << width;
    }
    FatDelay d;
    d.setFloatParameter(FatDelay::mixId(), 0.5f);
    BenchRig rig(d, 8000.0f, 6, 64);
    const Channels in = benchNoise(6, 2000, 6);
    const Channels out = rig.render(in, {});
    EXPECT_NE(out[0], in[0]);
    EXPECT_NE(out[1], in[1]);
    for (unsigned c = 2; c < 6; ++c)
        EXPECT_EQ(out[c], in[c]) << c;
}

TEST(FatDelay, TailFollowsTheDelayTime)
{
    FatDelay d;
    BenchRig rig(d, 48000.0f, 2, 64);
    // The stored time is a float, so the expectation widens 0.1f in the same way before
    // multiplying and truncating: 4800.00007 becomes 4800.
    EXPECT_EQ(d.getTailLength(), static_cast<std::int32_t>(std::trunc(double(0.1f) * 48000.0)));
    d.setFloatParameter(FatDelay::feedbackId(), 1.0f);
    EXPECT_EQ(d.getTailLength(), -1);
}

TEST(FatDelay, CloneSharesTheLines)
{
    FatDelay d;
    d.setFloatParameter(FatDelay::diffusionId(), 0.25f);
    BenchRig rig(d, 8000.0f, 2, 64);
    ScratchArena arena(4096);
    auto& own = static_cast<FatDelayState&>(*d.getSharedState());
    // The copy lives in the arena's memory and shares the delay lines by pointer, while plain
    // values such as the diffusion are copied.
    auto* copy = static_cast<FatDelayState*>(own.clone(arena));
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->lines.size(), 2u);
    EXPECT_EQ(copy->lines[1][1].get(), own.lines[1][1].get());
    EXPECT_EQ(copy->diffusion, 0.25f);
    // Ends the copy in place. Its memory belongs to the arena, so it must not be deleted, and the
    // arena has to outlive it.
    ElementState::destroyInArena(copy);
}

TEST(FxDelay, DriveFollowsTheFilterAmount)
{
    for (bool bypass : {false, true})
    {
        FxDelay d;
        // 10 samples at 1000 Hz, heard 12 frames after the input: the samples at 0 and 30 come out
        // at 12 and 42.
        d.setFloatParameter(FxDelay::delayTimeId(), 0.01f);
        d.setFloatParameter(FxDelay::cutoffId(), 1.0f);
        d.setBoolParameter(FxDelay::bypassDriveId(), bypass);
        BenchRig rig(d, 1000.0f, 1, 16);
        Channels in = benchSilence(1, 60);
        in[0][0] = 0.001f;
        in[0][30] = 10.0f;
        const Channels out = rig.render(in, {});
        // k is 1.9 / 0.05 = 38. The curve x * 39 / (38 * x + 1) lifts 0.001 to about 0.0376 and
        // presses 10 down to about 1.02, so one quiet and one loud sample cover both ends.
        const float k = 2.0f * 0.95f / (1.0f - 0.95f);
        EXPECT_NEAR(out[0][12], bypass ? 0.001f : 0.001f * (k + 1.0f) / (0.001f * k + 1.0f), 1e-6f);
        EXPECT_NEAR(out[0][42], bypass ? 10.0f : 10.0f * (k + 1.0f) / (10.0f * k + 1.0f), 1e-5f);
    }
    // Cutoff 0: neither filter nor drive, whatever the switch.
    FxDelay a, b;
    b.setBoolParameter(FxDelay::bypassDriveId(), true);
    for (FxDelay* d : {&a, &b})
    {
        d->setFloatParameter(FxDelay::delayTimeId(), 0.01f);
        d->setFloatParameter(FxDelay::feedbackId(), 0.5f);
    }
    BenchRig ra(a, 1000.0f, 1, 16), rb(b, 1000.0f, 1, 16);
    const Channels in = benchNoise(1, 200, 2);
    const Channels oa = ra.render(in, {});
    // Exact equality: the drive switch must not even change the rounding while the cutoff is 0.
    EXPECT_EQ(oa, rb.render(in, {}));
    EXPECT_NEAR(oa[0][12], in[0][0], 1e-7f);
}

TEST(FxDelay, StereoPansOverACycle)
{
    FxDelay d;
    d.setFloatParameter(FxDelay::delayTimeId(), 0.01f); // 1000 Hz: the sample 12 frames earlier
    BenchRig rig(d, 1000.0f, 2, 128);
    const unsigned n = 2012; // a cycle of 2 s after the first echo
    // 0.5 on both channels sums to 1 in the line, so each output directly shows its pan gain.
    Channels in(2, std::vector<float>(n, 0.5f));
    const Channels out = rig.render(in, {});
    LFOHelper lfo;
    lfo.increment = phaseIncrement(0.5f, 1000.0f);
    float rightMost = 0.0f, leftMost = 0.0f;
    for (unsigned i = 0; i < n; ++i)
    {
        // The LFO advances on each frame from the start, also during the 12 frames before the
        // first echo; skipping those would shift the whole comparison.
        const float p = (lfo.next() + 1.0f) * 0.5f;
        const float y = i >= 12 ? 1.0f : 0.0f;
        ASSERT_NEAR(out[0][i], (1.0f - p) * y, 1e-5f) << i;
        ASSERT_NEAR(out[1][i], p * y, 1e-5f) << i;
        if (i >= 12)
        {
            rightMost = std::max(rightMost, out[1][i]);
            leftMost = std::max(leftMost, out[0][i]);
        }
    }
    EXPECT_NEAR(out[1][500], 1.0f, 1e-3f); // a quarter cycle: right
    EXPECT_NEAR(out[0][1500], 1.0f, 1e-3f); // three quarters: left
    EXPECT_NEAR(out[0][1000], 0.5f, 1e-3f); // half: centre
    EXPECT_NEAR(rightMost, 1.0f, 1e-3f);
    EXPECT_NEAR(leftMost, 1.0f, 1e-3f);
}

TEST(FxDelay, MonoBusDoesNotMoveTheLfo)
{
    FxDelay d;
    BenchRig rig(d, 8000.0f, 1, 64);
    rig.render(benchNoise(1, 1000, 1), {});
    // Phase 0 is where the LFO starts. After a stereo render the clone test below finds it moved.
    EXPECT_EQ(static_cast<FxDelayState&>(*d.getSharedState()).lfo.phase, 0u);
}

TEST(FxDelay, SurroundPanningStepsEvery32Frames)
{
    for (unsigned width : {4u, 6u, 7u, 8u, 12u})
    {
        FxDelay d;
        d.setFloatParameter(FxDelay::delayTimeId(), 0.01f);
        d.setFloatParameter(FxDelay::speedId(), 3.0f);
        BenchRig rig(d, 1000.0f, width, 320);
        Channels in(width, std::vector<float>(320, 0.0f));
        for (unsigned i = 0; i < 320; ++i)
            in[0][i] = 1.0f;
        const Channels out = rig.render(in, {});
        LFOHelper lfo;
        lfo.increment = phaseIncrement(3.0f, 1000.0f);
        std::vector<float> s(320);
        for (float& v : s)
            v = lfo.next();
        // The wet level falls with the root of the channel count: four channels give 0.5, and a
        // total power of 0.25.
        const float wet = 1.0f / std::sqrt(static_cast<float>(width));
        std::vector<float> g(width);
        for (unsigned i = 12; i < 320; ++i)
        {
            // Integer division finds the start of the 32-frame step: frame 50 uses the LFO value
            // of frame 32. The LFO itself still runs through every frame in between.
            computeSurroundPanGains(s[i / 32 * 32], static_cast<std::int32_t>(width), g.data());
            double power = 0.0;
            for (unsigned c = 0; c < width; ++c)
            {
                ASSERT_NEAR(out[c][i], wet * g[c], 1e-5f) << width << " channel " << c << " frame " << i;
                power += double(out[c][i]) * out[c][i];
            }
            // The pan gains keep unit power, so the level stays level while the sound moves round.
            ASSERT_NEAR(power, double(wet) * wet, 1e-4) << width << " frame " << i;
        }
    }
}

TEST(FxDelay, SyncSwitchConvertsTimeAndRate)
{
    FxDelay d;
    d.setBoolParameter(ProcessingElement::syncToHostId(), true);
    // In sync the speed is a cycle length in beats: 0.5 Hz is 2 s, or 4 beats at 120 BPM.
    EXPECT_FLOAT_EQ(d.getFloatParameter(FxDelay::speedId()), 4.0f);
    EXPECT_FLOAT_EQ(d.getFloatParameter(FxDelay::delayTimeId()), 2.0f); // 1 s at 120 BPM
    d.setBoolParameter(ProcessingElement::syncToHostId(), false);
    EXPECT_NEAR(d.getFloatParameter(FxDelay::speedId()), 0.5f, 1e-6f);
    EXPECT_NEAR(d.getFloatParameter(FxDelay::delayTimeId()), 1.0f, 1e-6f);
}

TEST(FxDelay, CloneSharesTheLineAndCopiesTheLfo)
{
    FxDelay d;
    BenchRig rig(d, 8000.0f, 2, 64);
    // Moves the LFO off 0; without this render the equal phases would prove nothing.
    rig.render(benchNoise(2, 100, 1), {});
    ScratchArena arena(4096);
    auto& own = static_cast<FxDelayState&>(*d.getSharedState());
    auto* copy = static_cast<FxDelayState*>(own.clone(arena));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->line.get(), own.line.get());
    EXPECT_EQ(copy->lfo.phase, own.lfo.phase);
    EXPECT_NE(copy->lfo.phase, 0u);
    ElementState::destroyInArena(copy);
}

} // namespace
