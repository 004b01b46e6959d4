/*
 * Checks gain ramps on a keygroup's voices at two levels. The parameterized test hands a ramp
 * event straight to a KeygroupState and applies it to a buffer of ones, so that the samples show
 * the gain itself. The other tests send events through a whole program and look at the output or
 * at the keys still sounding.
 */
#include "SynthTestSupport.h"

#include "engine/synth/KeygroupState.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using namespace zeq;
using namespace zeq::synthtest;

// Start counts only when jump is set; otherwise the ramp leaves from the present gain, which is 1
// in a new state. A jump to 0.2 gives 0.2 at frame 0, while start 0.0 without a jump still gives
// 1.0.
struct RampCase
{
    float start;
    bool jump;
    float target;
    double milliseconds;
    float firstGain; // the gain of frame 0 of the next block
    float settled;   // where it ends
    int rampFrames;  // frames the ramp takes
};

class KeygroupGainRamp : public ::testing::TestWithParam<RampCase>
{
};

TEST_P(KeygroupGainRamp, RampsTheVoiceBus)
{
    const RampCase c = GetParam();
    Keygroup keygroup(String("K"));
    KeygroupState state(&keygroup);
    state.prepare(1000.0f, 64);
    keygroup.prepareTree(1000.0f, 64);
    // The tag 9 has to turn up in the state's rampTag, and the last argument puts the event at
    // frame 0.
    state.handleGainRamp(GainRampEvent::make(&keygroup, c.start, c.jump, c.target, c.milliseconds, 9, 0));
    EXPECT_EQ(state.rampTag, 9);
    // Lengths round to the nearest frame: 50.4 ms gives 50 and 10.6 ms gives 11. A start of -3 is
    // held to 0, which is already the target, so that ramp takes no frames.
    EXPECT_EQ(state.gainRamp.getLength(), c.rampFrames);

    RenderContext context;
    // The buffer is longer than the longest ramp, 100 frames, so its last sample shows the settled
    // gain.
    std::vector<float> samples(200, 1.0f);
    float* pointers[1] = {samples.data()};
    Bus bus(1, 200, pointers);
    bus.setChannelPointers(pointers);
    state.applyGainRamp(context, 200, bus);
    EXPECT_NEAR(samples[0], c.firstGain, 1e-6f);
    EXPECT_NEAR(samples[199], c.settled, 1e-6f);
    // The buffer is not refilled, so the second pass multiplies what the first one left. In the
    // case from 0.2 to 0.8, sample 0 becomes 0.2 * 0.8 = 0.16.
    state.applyGainRamp(context, 200, bus);
    EXPECT_NEAR(samples[0], c.firstGain * c.settled, 1e-6f);
}

// At 1 kHz a millisecond is a frame; gains are held to 0..1; 0 ms jumps.
INSTANTIATE_TEST_SUITE_P(Events, KeygroupGainRamp,
                         ::testing::Values(RampCase{0.0f, false, 0.5f, 100.0, 1.0f, 0.5f, 100},
                                           RampCase{0.2f, true, 0.8f, 100.0, 0.2f, 0.8f, 100},
                                           RampCase{0.0f, false, 1.7f, 0.0, 1.0f, 1.0f, 0},
                                           RampCase{0.0f, false, 0.25f, 0.0, 0.25f, 0.25f, 0},
                                           RampCase{-3.0f, true, 0.0f, 50.4, 0.0f, 0.0f, 0},
                                           RampCase{0.5f, true, 0.0f, 50.4, 0.5f, 0.0f, 50},
                                           RampCase{0.0f, false, 0.0f, 10.6, 1.0f, 0.0f, 11}));

TEST(KeygroupGainRampVoices, AVoiceEventRampsTheVoicesOfItsKeygroupOnly)
{
    ProgramRig rig;
    Keygroup* a = rig.addKeygroup(0, 127);
    Keygroup* b = rig.addKeygroup(0, 127);
    // Panned hard to opposite sides, each keygroup can be read alone: a on the left, b on the
    // right.
    b->setFloatParameter(BasicSynthElement::panId(), 1.0f);
    a->setFloatParameter(BasicSynthElement::panId(), -1.0f);
    rig.prepare();
    rig.render({ProgramRig::on(60)});
    // The first block holds the fade-in, so levels are read from the second one on.
    rig.render();
    ASSERT_FLOAT_EQ(rig.left[0], 1.0f);
    ASSERT_FLOAT_EQ(rig.right[0], 1.0f);
    // Keygroup a (left) jumps to 0 at frame 20 of the next block.
    rig.render({GainRampEvent::make(a, 0.0f, true, 0.0f, 0.0, 0, 20)});
    EXPECT_FLOAT_EQ(rig.left[19], 1.0f);
    EXPECT_FLOAT_EQ(rig.left[20], 0.0f);
    EXPECT_FLOAT_EQ(rig.left[63], 0.0f);
    EXPECT_FLOAT_EQ(rig.right[63], 1.0f);
}

TEST(KeygroupGainRampVoices, TheReleaseFormOfTheVoiceEventReleasesItsNote)
{
    ProgramRig rig;
    rig.addKeygroup(0, 127);
    rig.prepare();
    rig.render({ProgramRig::on(60), ProgramRig::on(62)});
    EngineEvent release = makeEvent(VoiceEvent, 3);
    release.target = -1;
    release.writeAt<std::uint8_t>(64, 1);
    release.writeAt<std::uint8_t>(72, 1);
    // This value is the key to release: the voice of 62 ends and that of 60 sounds on.
    release.writeAt<std::int32_t>(68, 62);
    release.writeAt<std::int32_t>(76, 40);
    rig.render({release});
    EXPECT_EQ(rig.keysSounding(), (std::vector<int>{60}));
}

} // namespace
