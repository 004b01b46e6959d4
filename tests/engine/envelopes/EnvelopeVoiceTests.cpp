// The envelopes on a keygroup's gain, played through a program: the trigger modes, voices that
// start at a key's release, the five-stage default shape through a note, and rendering without
// allocating while the editor changes the points.

#include "engine/envelopes/AHD.h"
#include "engine/envelopes/AnalogADSR.h"
#include "engine/envelopes/DAHDSR.h"
#include "engine/envelopes/EnvelopeTypes.h"
#include "engine/envelopes/MultiEnvelope.h"
#include "engine/envelopes/StepEnvelope.h"

#include "engine/synth/SynthTestSupport.h"

#include "engine/processing/modulation/ModulationSupport.h"
#include "engine/processing/modulation/TriggerModes.h"
#include "engine/synth/BasicSynthElement.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zeq::test
{
namespace
{

using synthtest::ProgramRig;

// Plays envelopes through a whole program and reads them back from the audio. A constant
// oscillator of 1 feeds a keygroup whose gain is connected to the source named "Env", so the left
// channel, divided by the pan share, is the envelope's value. The trigger tests also look into the
// envelope's shared state, which is where the modes without a state per voice keep their position.
// Times are given in frames that are whole blocks: 640 frames are 10 blocks. The last tests count
// allocations during rendering and edit the points from a second thread.
constexpr unsigned block = ProgramRig::block;
constexpr float rate = ProgramRig::rate;

// A 2 s straight rise to 1 and a release to 0 in 640 frames (the release step).
MultiEnvelope* rise(std::int32_t mode)
{
    registerEnvelopeTypes();
    auto* e = new MultiEnvelope(String("Env"));
    // The new envelope's own points are removed first, so the rise is step 0 and the release is
    // step 1, the indices that the tests check in currentStep.
    e->clearPoints();
    e->disableLoop();
    e->addPoint(2.0f, 1.0f, 0.0f);
    e->addPoint(640.0f / rate, 0.0f, 0.0f);
    e->setReleaseStep(1, true);
    e->setIntParameter(MultiPointEnvelope::retriggerId(), mode);
    return e;
}

// Holds one envelope on one keygroup. It keeps a raw pointer to the envelope after handing it to
// the keygroup, so that tests can read the shared state and edit points while the program plays.
struct EnvelopeProgram : ProgramRig
{
    explicit EnvelopeProgram(MultiPointEnvelope* envelope, int keygroupMode = 0, bool = false) : env(envelope)
    {
        keygroup = addKeygroup(0, 127, 0, 127, keygroupMode, new synthtest::DcOscillator(1.0f));
        keygroup->addControlSignalSource(envelope);
        // The connection finds its source by name, so an envelope passed in here has to be called
        // "Env".
        keygroup->addConnection(synthtest::connectionTo(BasicSynthElement::gainId(), "Env"), false);
        prepare();
    }
    void blocks(int n)
    {
        for (int i = 0; i < n; ++i)
            render();
    }
    // The envelope's value as the voice's output shows it (the program's pan law scales a mono voice).
    float level() const { return left[block - 1] / channelShare(); }
    float at(std::size_t frame) const { return left[frame] / channelShare(); }
    // What a voice at full gain puts into each channel.
    static float channelShare()
    {
        // Measured once, on first use, and then kept. The lambda reads left directly because
        // level() and at() call channelShare(), which would enter this initialisation again while
        // it is still running.
        static const float share = []
        {
            registerEnvelopeTypes();
            auto* e = new MultiEnvelope(String("Env"));
            e->clearPoints();
            e->disableLoop();
            e->addPoint(0.0f, 1.0f, 0.0f);
            e->addPoint(0.0f, 1.0f, 0.0f);
            // Looping from step 1 to step 1 holds the envelope at 1, so the voice is still at full
            // gain in the second block, where the share is read.
            e->setLoopStart(1);
            e->setLoopEnd(1);
            EnvelopeProgram unity(e, 0, true);
            unity.render({ProgramRig::on(60, 127)});
            unity.render();
            return unity.left[block - 1];
        }();
        return share;
    }
    MultiPointEnvelopeState& shared() const { return *static_cast<MultiPointEnvelopeState*>(env->getSharedState()); }

    MultiPointEnvelope* env;
    Keygroup* keygroup = nullptr;
};

// The expected height of the rise after a number of frames: one second's worth gives 0.5. It has
// no upper limit, so it holds only within the 2 s of the rise.
float riseAfter(double frames)
{
    return static_cast<float>(frames / (2.0 * rate));
}

TEST(EnvelopeTriggers, RetriggerStartsEachVoiceFromZero)
{
    EnvelopeProgram rig(rise(Retrigger));
    rig.render({ProgramRig::on(60)});
    rig.blocks(99);
    const float first = rig.level();
    EXPECT_NEAR(first, riseAfter(100 * block), 0.01f);
    rig.render({ProgramRig::on(64)});
    // The second voice adds almost nothing at its start.
    EXPECT_NEAR(rig.level(), first + riseAfter(block) * 2.0f, 0.01f);
    EXPECT_EQ(rig.keysSounding().size(), 2u);
}

TEST(EnvelopeTriggers, NoRetriggerRunsOnceFromTheFirstRenderAtFullVelocity)
{
    auto* e = rise(NoRetrigger);
    // With the full velocity amount, a note at velocity 20 would lower the gain if it were taken
    // into account; velocityGain staying at 1 shows that it is not.
    e->setFloatParameter(MultiPointEnvelope::velocityAmountId(), 1.0f);
    EnvelopeProgram rig(e);
    rig.render({ProgramRig::on(60, 20)});
    rig.blocks(49);
    const double before = rig.shared().segment.current;
    EXPECT_NEAR(before, riseAfter(50 * block), 0.01f);
    rig.render({ProgramRig::on(64, 20)});
    // A note changes nothing: the one state runs on, at the full-velocity gain.
    EXPECT_GT(rig.shared().segment.current, before);
    EXPECT_FLOAT_EQ(rig.shared().velocityGain, 1.0f);
    EXPECT_EQ(rig.shared().currentStep, 0u);
}

// One shared state serves all the voices, and heldCount decides what a note does to it: going from
// 0 to 1 restarts the envelope, going back to 0 releases it, and the steps between leave it
// running.
TEST(EnvelopeTriggers, LegatoRestartsOnlyForTheFirstNoteAndReleasesWithTheLast)
{
    EnvelopeProgram rig(rise(Legato));
    MultiPointEnvelopeState& s = rig.shared();
    rig.render({ProgramRig::on(60)});
    rig.blocks(99);
    EXPECT_EQ(s.heldCount, 1);
    const double atSecond = s.segment.current;
    rig.render({ProgramRig::on(64, 100, 10)});
    EXPECT_EQ(s.heldCount, 2);
    EXPECT_GT(s.segment.current, atSecond) << "the second note does not restart the envelope";
    rig.render({ProgramRig::off(60)});
    EXPECT_EQ(s.heldCount, 1);
    EXPECT_NE(s.stage, ControlSignalSourceState::Ended) << "releasing the first note does not release it";
    EXPECT_EQ(s.currentStep, 0u);
    rig.render({ProgramRig::off(64)});
    EXPECT_EQ(s.heldCount, 0);
    EXPECT_EQ(s.currentStep, 1u) << "the last release jumps to the release step";
    // The release lasts 10 blocks and one has passed with the note-off, so 12 more are enough for
    // both voices to end.
    rig.blocks(12);
    EXPECT_TRUE(rig.keysSounding().empty());
    // A fresh note after all were released starts again from 0.
    rig.render({ProgramRig::on(67)});
    EXPECT_NEAR(s.segment.current, riseAfter(block), 0.002f);
}

struct ReleaseTriggerCase
{
    bool legacy;
    bool noteOffRetrigger;
    // Used as a factor on the held time: with 640 frames held, 2.0 starts the envelope 1280 frames
    // in and 0.0 starts it at the beginning.
    double startFrames; // where the envelope starts, in frames of the held time
};

class EnvelopeReleaseTriggers : public ::testing::TestWithParam<ReleaseTriggerCase>
{
};

TEST_P(EnvelopeReleaseTriggers, AReleaseVoiceStartsTheHeldTimeIn)
{
    const ReleaseTriggerCase c = GetParam();
    auto* e = rise(Retrigger);
    e->setLegacyReleaseTrigger(c.legacy);
    e->setNoteOffRetrigger(c.noteOffRetrigger);
    e->disableLoop();
    // The release step set by rise() is switched off, leaving the plain rise, from whose height
    // the starting point can be read.
    e->setReleaseStep(0, false);
    // Keygroup mode 2 gives the voice that starts when the key is released, so the note-on and the
    // 9 blocks after it only build up the held time.
    EnvelopeProgram rig(e, 2);
    rig.render({ProgramRig::on(62, 90, 0)});
    rig.blocks(9);
    rig.render({ProgramRig::off(62, 0)});
    ASSERT_EQ(rig.keysSounding().size(), 1u);
    const double held = 10.0 * block;
    // level() reads the last frame of the block, which is block - 1 frames after the voice starts.
    // With 640 frames held, the factors 0, 1 and 2 give 63, 703 and 1343 frames into the rise.
    const float expected = riseAfter(c.startFrames * held + block - 1);
    EXPECT_NEAR(rig.level(), expected, 0.0015f);
}

// The note-off retrigger wins over the legacy flag: with both set the envelope still starts at 0.
// Only without it does the legacy flag double the held time.
INSTANTIATE_TEST_SUITE_P(Modes, EnvelopeReleaseTriggers,
                         ::testing::Values(ReleaseTriggerCase{false, false, 1.0}, ReleaseTriggerCase{true, false, 2.0},
                                           ReleaseTriggerCase{false, true, 0.0}, ReleaseTriggerCase{true, true, 0.0}));

TEST(DAHDSRThroughANote, DelayAttackSustainReleaseThenTheVoiceEnds)
{
    registerEnvelopeTypes();
    DAHDSR* e = DAHDSR::createDefault(String("Env"));
    e->setFloatParameter(DAHDSR::delayTimeId(), 640.0f / rate);
    e->setFloatParameter(AHD::attackTimeId(), 1280.0f / rate);
    e->setFloatParameter(AHD::decayTimeId(), 640.0f / rate);
    e->setFloatParameter(DAHDSR::sustainLevelId(), 0.5f);
    e->setFloatParameter(DAHDSR::releaseTimeId(), 1280.0f / rate);
    // The default shape has a velocity amount other than 0, which is cleared here so that the
    // levels depend on the times alone.
    e->setFloatParameter(MultiPointEnvelope::velocityAmountId(), 0.0f);
    EnvelopeProgram rig(e);
    std::vector<float> levels;
    rig.render({ProgramRig::on(60, 127)});
    // Each entry is the first frame of its block, so levels[i] is the value at frame 64 * i. The
    // delay ends at entry 10, the attack at 30 and the decay at 40; entry 20 is the middle of the
    // attack.
    levels.push_back(rig.at(0));
    for (int i = 0; i < 59; ++i)
    {
        rig.render();
        levels.push_back(rig.at(0));
    }
    // Delay: silent for 10 blocks.
    for (int i = 0; i < 10; ++i)
        EXPECT_FLOAT_EQ(levels[static_cast<std::size_t>(i)], 0.0f) << i;
    // Attack with curve 0.5 (skew 0.25): below the straight line half-way, at 1 by its end.
    EXPECT_LT(levels[20], 0.5f);
    EXPECT_GT(levels[20], 0.0f);
    EXPECT_NEAR(levels[30], 1.0f, 0.01f);
    EXPECT_LT(levels[25] - levels[20], levels[30] - levels[25]) << "the attack bends late";
    // The decay's early bend: most of the way to the sustain level in its first block.
    EXPECT_LT(levels[32], 0.6f);
    // Sustain at 0.5 after the decay.
    for (std::size_t i = 45; i < 60; ++i)
        EXPECT_NEAR(levels[i], 0.5f, 1e-4f) << i;
    rig.render({ProgramRig::off(60)});
    // With the note-off block this makes 20 blocks, the length of the release, and the frame read
    // is the first of the last one. Five further blocks take the voice past its end.
    rig.blocks(19);
    EXPECT_LT(rig.at(0), 0.5f);
    rig.blocks(5);
    EXPECT_TRUE(rig.keysSounding().empty()) << "the voice ends with its envelope";
    EXPECT_FLOAT_EQ(rig.left[block - 1], 0.0f);
}

TEST(EnvelopeRendering, VoicesRenderWithoutAllocatingOrBlocking)
{
    EnvelopeProgram rig(rise(Retrigger));
    rig.render({ProgramRig::on(60), ProgramRig::on(64), ProgramRig::on(67)});
    rig.blocks(4);
    // The event lists are built before counting starts, since filling a vector allocates. The
    // choice in the loop is between existing vectors and makes no copy.
    const std::vector<EngineEvent> none, noteOn{ProgramRig::on(72)}, noteOff{ProgramRig::off(60)};
    zeqtest::AllocationCounter::clear();
    {
        zeqtest::AllocationCounter::Scope scope;
        for (int i = 0; i < 20; ++i)
            rig.render(i == 5 ? noteOn : i == 2 ? noteOff : none);
    }
    if (zeqtest::AllocationCounter::available())
        EXPECT_EQ(zeqtest::AllocationCounter::count(), 0);
    else
        std::printf("allocation counting needs a sanitizer build\n");
    // Three keys were started, one was added in block 5, and key 60, released in block 2, has run
    // out its 10 blocks of release by now.
    EXPECT_EQ(rig.keysSounding().size(), 3u);
}

// A source on a keygroup's gain, played through a program.
struct SourceProgram : ProgramRig
{
    // Takes any modulation source, not just the multi-point ones, and so keeps no envelope pointer
    // or shared state to inspect.
    explicit SourceProgram(ControlSignalSource* source)
    {
        Keygroup* keygroup = addKeygroup(0, 127, 0, 127, 0, new synthtest::DcOscillator(1.0f));
        keygroup->addControlSignalSource(source);
        keygroup->addConnection(synthtest::connectionTo(BasicSynthElement::gainId(), "Env"), false);
        prepare();
    }
};

TEST(EnvelopeRendering, AnalogAndStepVoicesRenderWithoutAllocatingAndTheADSRVoiceEnds)
{
    registerEnvelopeTypes();
    auto* adsr = new AnalogADSR(String("Env"));
    adsr->setFloatParameter(AnalogADSR::sustainLevelId(), 0.5f);
    auto* steps = new StepEnvelope(String("Env"));
    steps->setIntParameter(StepEnvelope::triggerModeId(), Retrigger);
    steps->setIntParameter(StepEnvelope::interpolationModeId(), StepEnvelope::Spline);
    for (ControlSignalSource* source : {static_cast<ControlSignalSource*>(adsr), static_cast<ControlSignalSource*>(steps)})
    {
        SourceProgram rig(source);
        rig.render({ProgramRig::on(60), ProgramRig::on(64)});
        rig.render();
        const std::vector<EngineEvent> none, noteOn{ProgramRig::on(72)}, noteOff{ProgramRig::off(60)};
        zeqtest::AllocationCounter::clear();
        {
            zeqtest::AllocationCounter::Scope scope;
            for (int i = 0; i < 20; ++i)
                rig.render(i == 5 ? noteOn : i == 2 ? noteOff : none);
        }
        if (zeqtest::AllocationCounter::available())
            EXPECT_EQ(zeqtest::AllocationCounter::count(), 0) << source->getTypeName().toStdString();
        if (source == adsr)
        {
            // The released key's voice ends with its envelope; the held ones sound at the sustain.
            for (int i = 0; i < 400 && rig.keysSounding().size() > 2; ++i)
                rig.render();
            EXPECT_EQ(rig.keysSounding().size(), 2u);
            rig.render({ProgramRig::off(64), ProgramRig::off(72)});
            for (int i = 0; i < 400 && !rig.keysSounding().empty(); ++i)
                rig.render();
            EXPECT_TRUE(rig.keysSounding().empty());
        }
    }
}

// Each trigger mode reads the points at a voice start on its own path (a voice's copy, or the shared
// state in "No Retrigger" and "Legato").
class EnvelopeEditsWhileRendering : public ::testing::TestWithParam<std::int32_t>
{
};

TEST_P(EnvelopeEditsWhileRendering, ConcurrentPointEditsWhileVoicesRender)
{
    EnvelopeProgram rig(rise(GetParam()));
    std::atomic<bool> stop{false};
    std::thread editor(
        [&]
        {
            for (int i = 0; i < 2000 && !stop.load(); ++i)
            {
                // Each pass adds one point net, since the inserted one is removed again. Starting
                // from 2 points, the count passes 100 after 99 passes and is cut back to 2, so it
                // never drops below the 2 checked at the end.
                rig.env->addPoint(0.001f, 0.5f, 0.0f);
                rig.env->insertPoint(1, 0.002f, 0.25f, 0.0f);
                rig.env->removePoint(1);
                if (rig.env->getPointCount() > 100)
                    while (rig.env->getPointCount() > 2)
                        rig.env->removePoint(2);
            }
        });
    // Ten notes, each held for 20 of its 40 blocks, on keys 60 to 69, so that voices keep starting
    // while the points change.
    for (int i = 0; i < 400; ++i)
        rig.render(i % 40 == 0 ? std::vector<EngineEvent>{ProgramRig::on(60 + (i / 40) % 12)}
                   : i % 40 == 20 ? std::vector<EngineEvent>{ProgramRig::off(60 + (i / 40) % 12)}
                                  : std::vector<EngineEvent>{});
    stop = true;
    // The thread has to be joined before the rig goes out of scope, as it works on the envelope
    // through a reference to it, and before the point count is read.
    editor.join();
    for (float x : rig.left)
        EXPECT_TRUE(std::isfinite(x));
    EXPECT_GE(rig.env->getPointCount(), 2u);
}

INSTANTIATE_TEST_SUITE_P(EnvelopeRendering, EnvelopeEditsWhileRendering,
                         ::testing::Values(Retrigger, NoRetrigger, Legato));

} // namespace
} // namespace zeq::test
