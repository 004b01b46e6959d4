/*
 * Checks a plain delay whose time is given in seconds or, when synced to the host, in beats, with
 * a limit of five seconds. The first tests compute delay, glide and tail lengths directly; the
 * later ones render noise and compare it sample by sample with the shifted input. A time set
 * before the rig is built takes effect at once, while a change made afterwards is approached by a
 * glide, so the order of those two calls decides what a test sees.
 */
#include "engine/effects/delay/TrackDelay.h"

#include "support/effectbench/EffectBench.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zeq;
using namespace zeqtest;

namespace
{

struct FramesCase
{
    float rate;
    bool synced;
    // Seconds, or beats when synced: 1 beat at 120 BPM is half a second.
    float value;
    float tempo;
    float frames;
};

TEST(TrackDelay, DelayInFramesAtRatesInSecondsAndSynced)
{
    const FramesCase cases[] = {
        {44100.0f, false, 0.0f, 120.0f, 0.0f},
        {44100.0f, false, 0.0001f, 120.0f, 5.0f},     // ceil(4.41)
        {48000.0f, false, 1.0f, 120.0f, 48000.0f},
        {96000.0f, false, 5.0f, 120.0f, 480000.0f},
        {48000.0f, true, 1.0f, 120.0f, 24000.0f},     // ceil(23999.998)
        {44100.0f, true, 2.0f, 90.0f, 58800.0f},      // 1.3333333 s
        {48000.0f, true, 16.0f, 120.0f, 240000.0f},   // 8 s capped at 5 s
        {44100.0f, true, 8.0f, 60.0f, 220500.0f},
    };
    for (const FramesCase& c : cases)
    {
        TrackDelay t;
        t.getSync().noteTempo(c.tempo);
        t.setBoolParameter(ProcessingElement::syncToHostId(), c.synced);
        EXPECT_EQ(t.delayFrames(c.value, c.rate), c.frames) << c.rate << " " << c.value << " " << c.synced;
    }
}

// A glide lasts one frame more than the distance, so the delay moves by less than a sample per
// frame, but never less than a tenth of a second: 48 frames of change still take 4800.
TEST(TrackDelay, GlideLengths)
{
    EXPECT_EQ(TrackDelay::glideLength(0.0f, 48000.0f, 48000.0f), 48001);
    EXPECT_EQ(TrackDelay::glideLength(48000.0f, 48048.0f, 48000.0f), 4800);
    EXPECT_EQ(TrackDelay::glideLength(0.0f, 5.0f, 44100.0f), 4410);
}

TEST(TrackDelay, TailIsFiveSecondsWhateverTheDelay)
{
    for (float rate : {44100.0f, 48000.0f})
    {
        TrackDelay t;
        BenchRig rig(t, rate, 2, 64);
        t.setFloatParameter(TrackDelay::delayTimeId(), 0.3f);
        EXPECT_EQ(t.getTailLength(), rate == 44100.0f ? 220500 : 240000);
    }
}

TEST(TrackDelay, ZeroDelayReturnsTheInput)
{
    TrackDelay t;
    BenchRig rig(t, 44100.0f, 2, 256);
    const Channels in = benchNoise(2, 2000, 3);
    EXPECT_EQ(rig.render(in, {}), in);
}

TEST(TrackDelay, ConstantDelayIsAnExactCopyAndDoesNotGlideAfterPrepare)
{
    TrackDelay t;
    // Set before the rig is built, so the ramp starts at its target. The exact comparison below
    // would fail on any glide or interpolation.
    t.setFloatParameter(TrackDelay::delayTimeId(), 0.01f); // 441 frames
    BenchRig rig(t, 44100.0f, 2, 128);
    const Channels in = benchNoise(2, 3000, 5);
    const Channels out = rig.render(in, {});
    for (unsigned c = 0; c < 2; ++c)
        for (unsigned i = 0; i < 3000; ++i)
            ASSERT_EQ(out[c][i], i < 441 ? 0.0f : in[c][i - 441]) << c << " " << i;
}

TEST(TrackDelay, SyncedPrepareStartsAtTheFiveSecondLimit)
{
    TrackDelay t;
    t.getSync().noteTempo(60.0f);
    t.setBoolParameter(ProcessingElement::syncToHostId(), true);
    t.setFloatParameter(TrackDelay::delayTimeId(), 8.0f); // 8 s at 60 BPM
    BenchRig rig(t, 8000.0f, 1, 256);
    auto& s = static_cast<TrackDelay::State&>(*t.getSharedState());
    ASSERT_EQ(s.ramps.size(), 1u);
    // Five seconds at 8000 Hz. The ramp has to start at the limited value, not glide down from the
    // 64000 frames that eight seconds would need.
    EXPECT_EQ(s.ramps[0].current(), 40000.0f);
    EXPECT_FALSE(s.ramps[0].isRamping());
}

TEST(TrackDelay, ChangeGlidesOneSamplePerFrameAtMost)
{
    TrackDelay t;
    BenchRig rig(t, 48000.0f, 1, 64);
    rig.render(benchSilence(1, 64), {});
    t.setFloatParameter(TrackDelay::delayTimeId(), 1.0f);
    rig.render(benchSilence(1, 64), {});
    auto& s = static_cast<TrackDelay::State&>(*t.getSharedState());
    EXPECT_EQ(s.ramps[0].getLength(), 48001);
    // After one block of 64 frames the ramp has made 64 of its 48001 equal steps toward 48000.
    EXPECT_NEAR(s.ramps[0].current(), 64.0f * 48000.0f / 48001.0f, 1e-3f);
    // A ramp signal read back while gliding moves by less than two samples per frame.
    const unsigned n = 2000;
    Channels ramp(1, std::vector<float>(n));
    for (unsigned i = 0; i < n; ++i)
        ramp[0][i] = static_cast<float>(i + 64);
    const Channels out = rig.render(ramp, {});
    // The delay grows by just under one sample per frame, so the read point still creeps forward;
    // the margin only allows for rounding.
    for (unsigned i = 1; i < n; ++i)
        ASSERT_GT(out[0][i], out[0][i - 1] - 1e-3f) << i; // never backwards
}

TEST(TrackDelay, ResetSilencesForTheDelayThenContinuesWithoutGlide)
{
    TrackDelay t;
    t.setFloatParameter(TrackDelay::delayTimeId(), 0.01f);
    BenchRig rig(t, 44100.0f, 1, 100);
    rig.render(benchNoise(1, 1000, 1), {});
    // Reset empties the line but keeps the delay. The second noise has another seed, so leftovers
    // of the first would break the silent 441 frames.
    t.getSharedState()->reset();
    const Channels in = benchNoise(1, 1000, 2);
    const Channels out = rig.render(in, {});
    for (unsigned i = 0; i < 1000; ++i)
        ASSERT_EQ(out[0][i], i < 441 ? 0.0f : in[0][i - 441]) << i;
}

TEST(TrackDelay, SyncSwitchConvertsThePrototypeValue)
{
    TrackDelay t;
    t.setFloatParameter(TrackDelay::delayTimeId(), 0.5f);
    t.setBoolParameter(ProcessingElement::syncToHostId(), true);
    // No tempo has been noted yet, so 0.5 s converts at 120 BPM to 1 beat. Later, 2 beats at 90
    // BPM turn back into 2 * 60 / 90 = 1.333 s.
    EXPECT_FLOAT_EQ(t.getFloatParameter(TrackDelay::delayTimeId()), 1.0f);
    t.getSync().noteTempo(90.0f);
    t.setFloatParameter(TrackDelay::delayTimeId(), 2.0f);
    t.setBoolParameter(ProcessingElement::syncToHostId(), false);
    EXPECT_NEAR(t.getFloatParameter(TrackDelay::delayTimeId()), 1.3333333f, 1e-6f);
}

TEST(TrackDelay, CloneCopiesLinesAndRamps)
{
    TrackDelay t;
    t.setFloatParameter(TrackDelay::delayTimeId(), 0.001f);
    BenchRig rig(t, 44100.0f, 1, 64);
    const Channels in = benchNoise(1, 64, 9);
    rig.render(in, {});
    ScratchArena arena(1 << 16);
    auto* copy = static_cast<TrackDelay::State*>(t.getSharedState()->clone(arena));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->delayTime, 0.001f);
    ASSERT_EQ(copy->lines.size(), 1u);
    // 0.001 s is 44.1 frames, rounded up to 45.
    EXPECT_EQ(copy->ramps[0].current(), 45.0f);
    // Both render the echo of what was written before the copy.
    rig.useState(copy);
    const Channels a = rig.render(benchSilence(1, 64), {});
    rig.useState(nullptr);
    const Channels b = rig.render(benchSilence(1, 64), {});
    EXPECT_EQ(a, b);
    // 64 frames were written, so a delay of 45 starts reading at input frame 19.
    EXPECT_EQ(a[0][0], in[0][64 - 45]);
    // The rig went back to the element's own state above, so nothing renders from the copy when it
    // is destroyed.
    ElementState::destroyInArena(copy);
}

} // namespace
