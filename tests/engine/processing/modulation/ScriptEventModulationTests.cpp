// Script event modulation: the event record, ramps and jumps at the events' frames, the start
// value, the polarity's clamp, other event ids ignored and the constant output once settled.

#include "engine/processing/modulation/ScriptEventModulation.h"

#include "SourceRig.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/events/EngineEventList.h"
#include "engine/processing/modulation/ModulationSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zeq::test
{
namespace
{

// Feeds events to the source before rendering: block() packs them into an engine event list, hands
// that to handleEvents() and then runs the base rig's block(), which it hides. The default rate is
// 48000, so 1 ms is 48 frames and ramp lengths come out as whole frames.
struct ScriptRig : SourceRig<ScriptEventModulation>
{
    explicit ScriptRig(float rate = 48000.0f) : SourceRig<ScriptEventModulation>(rate) {}

    std::vector<float> block(int frames, const std::vector<ScriptModulationEvent>& events = {},
                             bool wholeSpan = true)
    {
        EngineEventList list;
        for (const ScriptModulationEvent& e : events)
            list.push_back(e.toEvent());
        // Must come before the render, since the event frames count from the start of the block
        // rendered next. It is called with an empty list too.
        source->handleEvents(context, list, static_cast<unsigned>(frames));
        return SourceRig<ScriptEventModulation>::block(frames, wholeSpan);
    }
};

// The defaults describe a jump at frame 0 for event id 0. No start value is set here; a test that
// wants one fills startValue and hasStart afterwards.
ScriptModulationEvent event(float value, float timeMs = 0.0f, std::uint64_t frame = 0, std::int32_t id = 0)
{
    ScriptModulationEvent e;
    e.frame = frame;
    e.eventId = id;
    e.value = value;
    e.timeMs = timeMs;
    return e;
}

struct ScriptEvents : ::testing::Test
{
    // GoogleTest builds the fixture anew for each test, so this runs before each of them. The
    // registry lookup of the source's type relies on it.
    ScriptEvents() { modulation::installModulation(); }
};

// Sends a record through toEvent() and fromEvent(). The numbers differ from field to field, so two
// swapped fields would show, and the fractions are exact in binary, which allows EXPECT_EQ on
// floats.
TEST_F(ScriptEvents, TheEventRecordKeepsItsFields)
{
    ScriptModulationEvent e;
    e.frame = 17;
    e.eventId = 5;
    e.voiceId = 77;
    e.toVoice = true;
    e.value = -0.25f;
    e.timeMs = 12.5f;
    e.startValue = 0.75f;
    e.hasStart = true;
    const EngineEvent record = e.toEvent();
    EXPECT_EQ(record.type, 270);
    EXPECT_EQ(record.time, 17u);
    EXPECT_EQ(record.data1, 5);
    EXPECT_EQ(record.data2, 77);
    const ScriptModulationEvent back = ScriptModulationEvent::fromEvent(record);
    EXPECT_EQ(back.frame, 17u);
    EXPECT_EQ(back.eventId, 5);
    EXPECT_EQ(back.voiceId, 77);
    EXPECT_TRUE(back.toVoice);
    EXPECT_EQ(back.value, -0.25f);
    EXPECT_EQ(back.timeMs, 12.5f);
    EXPECT_EQ(back.startValue, 0.75f);
    EXPECT_TRUE(back.hasStart);
}

TEST_F(ScriptEvents, AnEventWithoutATimeJumps)
{
    ScriptRig rig;
    const std::vector<float> v = rig.block(64, {event(0.5f)});
    // 64 frames give two started sub-blocks and the end value: (64 + 31) / 32 + 1 = 3. Three
    // values also mean that the block holding the jump is not reported as constant.
    ASSERT_EQ(v.size(), 3u);
    for (float x : v)
        EXPECT_EQ(x, 0.5f);
    // Nothing more to do: one constant value.
    EXPECT_EQ(rig.block(64), std::vector<float>{0.5f});
    EXPECT_EQ(rig.shared().constant, 1);
}

TEST_F(ScriptEvents, AnEventWithATimeRampsOverItsFrames)
{
    ScriptRig rig(48000.0f);
    std::vector<float> v = rig.block(256, {event(1.0f, 10.0f)}); // 480 frames, 15 control values
    std::vector<float> more = rig.block(256);
    // The first block's ninth value is its end value at frame 256, which the second block gives
    // again as its first. With one of the two dropped, index k stands for frame 32 * k across both
    // blocks.
    v.pop_back();
    v.insert(v.end(), more.begin(), more.end());
    for (int k = 0; k <= 15; ++k)
        EXPECT_NEAR(v[static_cast<std::size_t>(k)], std::min(1.0f, static_cast<float>(32 * k) / 480.0f), 1e-6)
            << k;
    // Index 16 is frame 512, past the ramp's end at frame 480, so the value must hold at the
    // target without overshooting.
    EXPECT_EQ(v[16], 1.0f);
    EXPECT_EQ(rig.block(32), std::vector<float>{1.0f});
}

TEST_F(ScriptEvents, EventsActAtTheirFrames)
{
    ScriptRig rig(48000.0f);
    // A jump at frame 40 shows from the sub-block that starts after it; a ramp begun at frame 100
    // moves from there.
    const std::vector<float> v = rig.block(256, {event(0.5f, 0.0f, 40), event(1.0f, 1.0f, 100)}); // 48 frames
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[1], 0.0f); // frames 32..63 start before the jump
    EXPECT_EQ(v[2], 0.5f);
    EXPECT_EQ(v[3], 0.5f);
    EXPECT_NEAR(v[4], 0.5f + 0.5f * 28.0f / 48.0f, 1e-6); // 128 is 28 frames into the ramp
    // The 48-frame ramp from frame 100 ends at 148, so at frame 160 the target is reached.
    EXPECT_EQ(v[5], 1.0f);
}

// Bipolar output is limited to -1..1 and unipolar output to 0..1, and a start value replaces the
// current value when a ramp begins.
TEST_F(ScriptEvents, PolarityClampsTheValueAndTheStartValueRestartsTheRamp)
{
    ScriptRig bipolar;
    EXPECT_EQ(bipolar.block(32, {event(-0.5f)})[0], -0.5f);
    EXPECT_EQ(bipolar.block(32, {event(3.0f)})[0], 1.0f);
    ScriptRig unipolar;
    unipolar.source->setBoolParameter(ScriptEventModulation::bipolarId(), false);
    EXPECT_FALSE(unipolar.source->isBipolar());
    EXPECT_EQ(unipolar.block(32, {event(-0.5f)})[0], 0.0f);
    // A NaN compares equal to nothing, so this check also proves that none reaches the output.
    EXPECT_EQ(unipolar.block(32, {event(std::nanf(""))})[0], 0.0f);

    ScriptRig rig(48000.0f);
    rig.block(32, {event(0.25f)});
    ScriptModulationEvent down = event(0.0f, 100.0f); // 4800 frames
    down.startValue = 1.0f;
    down.hasStart = true;
    const std::vector<float> v = rig.block(64, {down});
    // The output stood at 0.25, yet the ramp begins at the given 1.0. After 32 of its 4800 frames
    // it has fallen by 32 / 4800, to about 0.9933.
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_NEAR(v[1], 1.0f - 32.0f / 4800.0f, 1e-6);
}

TEST_F(ScriptEvents, OtherEventIdsAreIgnored)
{
    ScriptRig rig;
    rig.source->setIntParameter(ScriptEventModulation::eventIdId(), 9);
    // The source listens for id 9, so the event with id 3 leaves it idle and the block comes back
    // as a single constant 0.
    EXPECT_EQ(rig.block(64, {event(0.8f, 0.0f, 0, 3)}), std::vector<float>{0.0f});
    const std::vector<float> v = rig.block(64, {event(0.8f, 0.0f, 0, 9)});
    EXPECT_EQ(v[0], 0.8f);
    rig.source->setIntParameter(ScriptEventModulation::eventIdId(), 400);
    // An id above the range is stored as the highest one, so 400 becomes 127.
    EXPECT_EQ(rig.source->getIntParameter(ScriptEventModulation::eventIdId()), 127);
}

TEST_F(ScriptEvents, IsAPerVoiceSourceOfTheBlockEvents)
{
    ScriptEventModulation source;
    EXPECT_TRUE(source.isPerVoice());
    EXPECT_TRUE(source.hasProcessingFlag(ProcessingElement::ReceivesEventBlocks));
    EXPECT_TRUE(source.isBipolar());
    EXPECT_EQ(source.getDisplayType(), String("Script Event Modulation"));
    EXPECT_EQ(source.toParameterId(Element::genericParameterId(0)), ScriptEventModulation::eventIdId());
    EXPECT_EQ(source.toParameterId(Element::genericParameterId(1)), ScriptEventModulation::bipolarId());
    // Only generic ids 0 and 1 stand for parameters of this source; id 2 comes back unchanged.
    EXPECT_EQ(source.toParameterId(Element::genericParameterId(2)), Element::genericParameterId(2));
    EXPECT_EQ(ElementRegistry::instance().getTypeInfo(String("ScriptEventModulation")).category,
              CategoryModulation);
    // A voice start leaves the ramp where it is.
    ScriptEventModulationState state(&source);
    // The state is put into a position that a restart would visibly change: a ramp resting at 0.4
    // and a released stage. Both must survive start().
    state.ramp.reset(0.4f);
    state.stage = ControlSignalSourceState::Released;
    state.start(EngineEvent{}, 0);
    EXPECT_EQ(state.ramp.current(), 0.4f);
    EXPECT_EQ(state.stage, ControlSignalSourceState::Released);
}

} // namespace
} // namespace zeq::test
