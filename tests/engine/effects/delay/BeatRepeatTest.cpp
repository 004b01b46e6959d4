/*
 * Feeds known noise through the repeater and compares the output, frame by frame, with a value
 * computed from the same noise. While active, the effect records its input and replays the first
 * slice, so the wet signal at frame i is input frame i modulo the slice length. Rendering goes
 * through a BenchRig built for one rate, width and block size, while the slice and clone tests
 * work on the element alone.
 */
#include "engine/effects/delay/BeatRepeat.h"

#include "support/effectbench/EffectBench.h"

#include <gtest/gtest.h>

using namespace zeq;
using namespace zeqtest;

namespace
{

TEST(BeatRepeat, InactivePassesTheInput)
{
    BeatRepeat b;
    // With full mix, a single repeated frame would show in the output, so exact equality proves
    // the inactive effect leaves the mix unused.
    b.setFloatParameter(BeatRepeat::mixId(), 1.0f);
    BenchRig rig(b, 48000.0f, 2, 512);
    const Channels in = benchNoise(2, 3000, 1);
    EXPECT_EQ(rig.render(in, {}), in);
}

TEST(BeatRepeat, FirstSliceIsTheInputThenItRepeats)
{
    BeatRepeat b;
    BenchRig rig(b, 48000.0f, 2, 512);
    b.setBoolParameter(BeatRepeat::activeId(), true);
    const unsigned n = 15000;
    const Channels in = benchNoise(2, n, 2);
    const Channels out = rig.render(in, {});
    for (unsigned c = 0; c < 2; ++c)
        for (unsigned i = 0; i < n; ++i)
        {
            // The defaults give a 6000-frame slice and an even mix: frame 13000 must be half
            // itself and half frame 1000.
            const float expected = i < 6000 ? in[c][i] : in[c][i] * 0.5f + in[c][i % 6000] * 0.5f;
            ASSERT_NEAR(out[c][i], expected, 1e-6f) << c << " " << i;
        }
}

TEST(BeatRepeat, FullMixHidesTheLiveInputAfterTheFirstSlice)
{
    BeatRepeat b;
    b.setFloatParameter(BeatRepeat::mixId(), 1.0f);
    b.setFloatParameter(BeatRepeat::timeId(), 0.01f); // 441 frames
    // A 441-frame slice is no multiple of the 100-frame block, so the wrap falls inside a block.
    BenchRig rig(b, 44100.0f, 1, 100);
    b.setBoolParameter(BeatRepeat::activeId(), true);
    const Channels in = benchNoise(1, 2000, 3);
    const Channels out = rig.render(in, {});
    for (unsigned i = 441; i < 2000; ++i)
        ASSERT_EQ(out[0][i], in[0][i % 441]) << i;
}

TEST(BeatRepeat, SliceLengths)
{
    struct Case
    {
        float rate;
        bool synced;
        float time;
        std::uint32_t frames;
    };
    // Synced times count beats, here of half a second: 0.25 beat is 0.125 s, or 6000 frames.
    // Thirty beats would be 720000 frames, far beyond the four seconds recorded.
    const Case cases[] = {
        {48000.0f, false, 0.125f, 6000},
        {44100.0f, false, 4.0f, 176400},
        {48000.0f, true, 0.25f, 6000},
        {8000.0f, false, 0.00001f, 1}, // rounds to 0: one frame
        {48000.0f, true, 30.0f, 192000}, // held to the recording
    };
    for (const Case& c : cases)
    {
        BeatRepeat b;
        b.setBoolParameter(ProcessingElement::syncToHostId(), c.synced);
        EXPECT_EQ(b.sliceFrames(c.time, c.rate), c.frames) << c.time;
    }
    EXPECT_EQ(BeatRepeat::recordingCapacity(44100.0f), 176400u);
}

TEST(BeatRepeat, RecordingStopsAfterFourSeconds)
{
    BeatRepeat b;
    b.setFloatParameter(BeatRepeat::timeId(), 4.0f);
    b.setFloatParameter(BeatRepeat::mixId(), 1.0f);
    // The low rate keeps this short: 4 s are 4000 frames, and 9000 frames run through the
    // recording and then over its end again.
    BenchRig rig(b, 1000.0f, 1, 512);
    b.setBoolParameter(BeatRepeat::activeId(), true);
    const Channels in = benchNoise(1, 9000, 4);
    const Channels out = rig.render(in, {});
    auto& s = static_cast<BeatRepeatState&>(*b.getSharedState());
    EXPECT_EQ(s.recorded, 4000u);
    for (unsigned i = 4000; i < 9000; ++i)
        ASSERT_EQ(out[0][i], in[0][i % 4000]) << i;
}

TEST(BeatRepeat, ShorterTimeWrapsAtOnceAndReactivationRecordsAnew)
{
    BeatRepeat b;
    b.setFloatParameter(BeatRepeat::mixId(), 1.0f);
    b.setFloatParameter(BeatRepeat::timeId(), 0.5f);
    BenchRig rig(b, 1000.0f, 1, 100);
    b.setBoolParameter(BeatRepeat::activeId(), true);
    const Channels first = benchNoise(1, 300, 5);
    rig.render(first, {});
    b.setFloatParameter(BeatRepeat::timeId(), 0.1f); // play position 300 wraps to 0
    Channels out = rig.render(benchNoise(1, 100, 6), {});
    for (unsigned i = 0; i < 100; ++i)
        ASSERT_EQ(out[0][i], first[0][i]) << i;
    // Switching off and on with no render between must still drop the old recording, or frames of
    // first would return below.
    b.setBoolParameter(BeatRepeat::activeId(), false);
    b.setBoolParameter(BeatRepeat::activeId(), true);
    const Channels second = benchNoise(1, 300, 7);
    out = rig.render(second, {});
    for (unsigned i = 100; i < 300; ++i)
        ASSERT_EQ(out[0][i], second[0][i % 100]) << i;
}

TEST(BeatRepeat, CloneKeepsTimeMixAndActive)
{
    BeatRepeat b;
    b.setFloatParameter(BeatRepeat::timeId(), 0.3f);
    b.setFloatParameter(BeatRepeat::mixId(), 0.9f);
    b.setBoolParameter(BeatRepeat::activeId(), true);
    ScratchArena arena(4096);
    auto* copy = static_cast<BeatRepeatState*>(b.getSharedState()->clone(arena));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->time, 0.3f);
    EXPECT_EQ(copy->mix, 0.9f);
    EXPECT_TRUE(copy->active);
    EXPECT_EQ(copy->recorded, 0u);
    // The copy lives in the arena's memory, so it is ended through destroyInArena and not with
    // delete.
    ElementState::destroyInArena(copy);
}

} // namespace
