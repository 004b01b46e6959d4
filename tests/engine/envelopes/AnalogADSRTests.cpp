// The analog-style ADSR: its stages through blocks of control values, sustain changes, the velocity
// range, the attack/decay mode, the manual trigger, the time scaling and its parameter positions.

#include "engine/envelopes/AnalogADSR.h"
#include "engine/envelopes/EnvelopeTypes.h"

#include "engine/processing/modulation/SourceRig.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/EngineEvent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace zeq::test
{
namespace
{

// At this rate 48 frames last 1 ms, and a control period of 32 frames lasts about 0.67 ms.
constexpr float rate = 48000.0f;

// The default velocity of 127 gives the full level whatever the dynamic range is, so tests that
// don't care about velocity can expect a top of 1.
EngineEvent noteOn(int key = 60, int velocity = 127)
{
    EngineEvent e;
    e.type = 144;
    e.data1 = key;
    e.data2 = velocity;
    return e;
}

// Joins one envelope to the rig that runs it. A test that needs other settings before the first
// note prepares the envelope and moves it in; the default argument builds one with default
// parameters.
struct Adsr
{
    explicit Adsr(std::unique_ptr<AnalogADSR> made = std::make_unique<AnalogADSR>(String("ADSR")))
        : rig(rate, std::move(made))
    {
    }

    // The rig owns the envelope after the move, so tests reach it through here and no longer
    // through their own pointer.
    AnalogADSR& e() { return *rig.source; }
    // The cast is unchecked and relies on the rig's state having been made for an AnalogADSR.
    AnalogADSR::State& s() { return static_cast<AnalogADSR::State&>(rig.shared()); }
    void start(int key = 60, int velocity = 127) { e().startVoice(rig.context, noteOn(key, velocity), 0u); }
    // Passes the default key whichever note was started. The legato test starts keys 60 and 64 and
    // ends both this way, so the number of held notes decides, not the key.
    void stop() { e().endVoice(rig.context, noteOn()); }

    SourceRig<AnalogADSR> rig;
};

TEST(AnalogADSREnvelope, DefaultsRiseToOneHoldAndFallAfterTheRelease)
{
    // Repeated at the start of each test so that any of them can run alone; the registration
    // therefore has to accept being called many times in one process.
    registerEnvelopeTypes();
    Adsr a;
    a.start();
    // 480 frames give 15 control values.
    const std::vector<float> rise = a.rig.series(1, 480); // 10 ms
    EXPECT_FLOAT_EQ(rise.front(), 0.0f);
    // Searching for exactly 1 works because the attack stops at the top instead of approaching it.
    const auto top = std::find(rise.begin(), rise.end(), 1.0f);
    ASSERT_NE(top, rise.end());
    std::printf("defaults reach 1 after %d frames\n", static_cast<int>(top - rise.begin()) * 32);
    EXPECT_TRUE(std::is_sorted(rise.begin(), top));
    EXPECT_EQ(a.s().envelopeStage, AnalogADSR::Sustain);
    const std::vector<float> held = a.rig.block(4800);
    ASSERT_EQ(held.size(), 1u); // constant while sustained
    EXPECT_FLOAT_EQ(held[0], 1.0f);

    a.stop();
    EXPECT_EQ(a.s().envelopeStage, AnalogADSR::Release);
    int periods = 0;
    std::vector<float> fall;
    // The limit ends the loop if the release does not reach Idle; 100000 periods are about 67
    // seconds of signal.
    while (a.s().envelopeStage != AnalogADSR::Idle && periods < 100000)
    {
        const std::vector<float> v = a.rig.block(32);
        fall.push_back(v[0]);
        ++periods;
    }
    const double seconds = periods * 32.0 / rate;
    std::printf("release 10 ms ends after %.3f s\n", seconds);
    // The fall is gradual and lasts far longer than its nominal 10 ms. The bounds allow 225 to 675
    // periods, which is 15 to 45 release times.
    EXPECT_GT(seconds, 0.15);
    EXPECT_LT(seconds, 0.45);
    // Read backwards the values must rise, so the release does not go up at any point.
    EXPECT_TRUE(std::is_sorted(fall.rbegin(), fall.rend()));
    // The state has two stage fields: envelopeStage for the curve and stage for the life of the
    // source. Both have to reach their end.
    EXPECT_EQ(a.s().stage, ControlSignalSourceState::Finished);
}

TEST(AnalogADSREnvelope, TheDecayHandsOverToTheSustainLevel)
{
    registerEnvelopeTypes();
    auto made = std::make_unique<AnalogADSR>(String("ADSR"));
    // Set before the note starts, so the decay has this target from the beginning and no glide is
    // involved.
    made->setFloatParameter(AnalogADSR::sustainLevelId(), 0.5f);
    Adsr a(std::move(made));
    a.start();
    const std::vector<float> v = a.rig.series(40, 512);
    EXPECT_EQ(a.s().envelopeStage, AnalogADSR::Sustain);
    // The decay's last period is the first at or below 0.5; afterwards the level is the sustain.
    const auto peak = std::max_element(v.begin(), v.end());
    // The search starts at the peak, as the attack also passes values below 0.5 on its way up.
    const auto first = std::find_if(peak, v.end(), [](float x) { return x <= 0.5f; });
    ASSERT_NE(first, v.end());
    // A decay step takes away the fraction decayCoef of the level. From just above 0.5 it lands
    // just above 0.5 times (1 - decayCoef), so with a coefficient of 0.1 the value could not be
    // below 0.45.
    EXPECT_GT(*first, 0.5f * (1.0f - a.s().decayCoef) - 1e-6f);
    EXPECT_GT(*(first - 1), 0.5f);
    // The rest of that block holds the value reached; later blocks hold the sustain level.
    for (auto it = first; it != v.end(); ++it)
        EXPECT_TRUE(*it == *first || *it == 0.5f) << *it;
    EXPECT_FLOAT_EQ(v.back(), 0.5f);
    EXPECT_GT(*peak, 0.99f);
}

TEST(AnalogADSREnvelope, ASustainChangeGlidesOverAMillisecondWhileSustained)
{
    registerEnvelopeTypes();
    Adsr a;
    a.start();
    // 2048 frames, about 43 ms, bring the default envelope to its sustain; the assertion below
    // confirms it.
    a.rig.series(4, 512);
    ASSERT_EQ(a.s().envelopeStage, AnalogADSR::Sustain);
    a.e().setFloatParameter(AnalogADSR::sustainLevelId(), 0.2f);
    const std::vector<float> v = a.rig.block(128, true);
    // The values belong to frames 0, 32, 64, 96 and 128. The size is asserted before they are
    // indexed.
    ASSERT_EQ(v.size(), 5u);
    // 48 frames of glide at 48 kHz: 1, then a third of the way, then there.
    EXPECT_FLOAT_EQ(v[0], 1.0f);
    // After 32 of the 48 frames two thirds of the 0.8 drop are done: 1 - 0.5333 = 0.4667.
    EXPECT_NEAR(v[1], 1.0f - 0.8f * 32.0f / 48.0f, 1e-5f);
    EXPECT_FLOAT_EQ(v[2], 0.2f);
    EXPECT_FLOAT_EQ(v[4], 0.2f);
    // With the glide over, the block is constant again and shrinks to a single value.
    EXPECT_EQ(a.rig.block(128).size(), 1u);

    // During the attack the new level waits for the decay to reach it.
    Adsr b;
    b.start();
    b.e().setFloatParameter(AnalogADSR::sustainLevelId(), 0.3f);
    EXPECT_EQ(b.s().envelopeStage, AnalogADSR::Attack);
    const std::vector<float> w = b.rig.series(40, 512);
    EXPECT_GT(*std::max_element(w.begin(), w.end()), 0.99f);
    EXPECT_FLOAT_EQ(w.back(), 0.3f);
}

// The range acts in decibels at velocity 0: 40 gives 10^(-40/20) = 0.01, 20 gives 0.1, and 0
// switches the effect off. At velocity 127 the level is 1 for either range tested.
struct VelocityCase
{
    int velocity;
    float dynamicRange;
    float level;
};

class AnalogADSRVelocity : public ::testing::TestWithParam<VelocityCase>
{
};

TEST_P(AnalogADSRVelocity, TheHeldLevelFollowsTheDynamicRange)
{
    registerEnvelopeTypes();
    const VelocityCase c = GetParam();
    auto made = std::make_unique<AnalogADSR>(String("ADSR"));
    made->setFloatParameter(AnalogADSR::dynamicRangeId(), c.dynamicRange);
    Adsr a(std::move(made));
    a.start(60, c.velocity);
    const std::vector<float> v = a.rig.series(4, 512);
    // The tolerance is relative, so the case with level 0.01 is held as tightly as those with
    // level 1.
    EXPECT_NEAR(v.back(), c.level, c.level * 1e-4f);
    // The attack peaks at the scaled level too, so velocity scales the whole curve and not just
    // the sustain.
    EXPECT_LE(*std::max_element(v.begin(), v.end()), c.level * (1.0f + 1e-5f));
}

INSTANTIATE_TEST_SUITE_P(Ranges, AnalogADSRVelocity,
                         ::testing::Values(VelocityCase{0, 40.0f, 0.01f}, VelocityCase{127, 40.0f, 1.0f},
                                           VelocityCase{0, 20.0f, 0.1f}, VelocityCase{0, 0.0f, 1.0f},
                                           VelocityCase{127, 0.0f, 1.0f}));

TEST(AnalogADSREnvelope, KeyAndVelocityScaleTheAttackAndDecayTimes)
{
    registerEnvelopeTypes();
    struct
    {
        int key, velocity;
        float keyDepth, velDepth;
        bool invert;
        // Key scaling doubles or halves per octave from key 60: key 84 at depth 1 gives 2^2 = 4,
        // key 72 at depth -1 gives 0.5. Velocity spans four decades: 127 at depth -1 gives 1e-4,
        // and an inverted 0 counts as full velocity, so depth 1 gives 1e4.
        float timeFactor;
    } const cases[] = {
        {72, 0, -1.0f, 0.0f, false, 0.5f},  {48, 0, -1.0f, 0.0f, false, 2.0f}, {84, 0, 1.0f, 0.0f, false, 4.0f},
        {60, 127, 0.0f, -1.0f, false, 1e-4f}, {60, 0, 0.0f, 1.0f, false, 1.0f}, {60, 0, 0.0f, 1.0f, true, 1e4f},
    };
    for (const auto& c : cases)
    {
        auto made = std::make_unique<AnalogADSR>(String("ADSR"));
        // Attack and decay get different times, so swapped coefficients would be noticed.
        made->setFloatParameter(AnalogADSR::attackTimeId(), 0.01f);
        made->setFloatParameter(AnalogADSR::decayTimeId(), 0.02f);
        made->setFloatParameter(AnalogADSR::keyToAttackId(), c.keyDepth);
        made->setFloatParameter(AnalogADSR::keyToDecayId(), c.keyDepth);
        made->setFloatParameter(AnalogADSR::velToAttackId(), c.velDepth);
        made->setFloatParameter(AnalogADSR::velToDecayId(), c.velDepth);
        made->setBoolParameter(AnalogADSR::invertVelocityId(), c.invert);
        Adsr a(std::move(made));
        a.start(c.key, c.velocity);
        // Read straight after the start, without rendering a block. The tolerance is relative
        // because the coefficients differ widely: a factor of 1e4 turns 10 ms into 100 s.
        EXPECT_NEAR(a.s().attackCoef, AnalogADSR::coefficient(0.01f * c.timeFactor, rate),
                    1e-5f * AnalogADSR::coefficient(0.01f * c.timeFactor, rate))
            << c.key << " " << c.velocity;
        EXPECT_NEAR(a.s().decayCoef, AnalogADSR::coefficient(0.02f * c.timeFactor, rate),
                    1e-5f * AnalogADSR::coefficient(0.02f * c.timeFactor, rate));
        // The release is not scaled.
        EXPECT_FLOAT_EQ(a.s().releaseCoef, AnalogADSR::coefficient(0.01f, rate));
    }
    // The attack aims at 1.5 and stops at 1: about 2.7 attack times to the top.
    EXPECT_FLOAT_EQ(AnalogADSR::coefficient(0.0f, rate), 1.0f);
    // At a rate of 32 one control period lasts a second, as long as the time itself, and the step
    // is then one third.
    EXPECT_NEAR(AnalogADSR::coefficient(1.0f, 32.0f), 1.0f / 3.0f, 1e-6f);
}

TEST(AnalogADSREnvelope, AnAttackTimeOfZeroReachesTheTopInTheFirstPeriod)
{
    registerEnvelopeTypes();
    auto made = std::make_unique<AnalogADSR>(String("ADSR"));
    made->setFloatParameter(AnalogADSR::attackTimeId(), 0.0f);
    Adsr a(std::move(made));
    a.start();
    EXPECT_FLOAT_EQ(a.s().attackCoef, 1.0f);
    const std::vector<float> v = a.rig.block(64);
    // The first value is the level before any step. The step then covers the whole way to 1.5 at
    // once and is stopped at 1.
    EXPECT_FLOAT_EQ(v[0], 0.0f);
    EXPECT_FLOAT_EQ(v[1], 1.0f);
}

TEST(AnalogADSREnvelope, AttackDecayModeFallsToZeroWhetherHeldOrNot)
{
    registerEnvelopeTypes();
    // The sustain of 0.8 is there to be ignored: an envelope that still obeyed it would not end at
    // 0.
    auto make = []
    {
        auto made = std::make_unique<AnalogADSR>(String("ADSR"));
        made->setBoolParameter(AnalogADSR::attackDecayModeId(), true);
        made->setFloatParameter(AnalogADSR::sustainLevelId(), 0.8f);
        return made;
    };
    Adsr held(make());
    Adsr released(make());
    held.start();
    released.start();
    const std::vector<float> a0 = held.rig.series(1, 128);
    released.rig.series(1, 128);
    released.stop();
    // The key's end does not start a release in this mode, because the decay already runs down to
    // zero.
    EXPECT_NE(released.s().envelopeStage, AnalogADSR::Release);
    const std::vector<float> a = held.rig.series(200, 512);
    const std::vector<float> b = released.rig.series(200, 512);
    // Exact equality, length included: releasing the key must not alter a single value.
    EXPECT_EQ(a, b);
    EXPECT_FLOAT_EQ(a.back(), 0.0f);
    EXPECT_GT(*std::max_element(a.begin(), a.end()), 0.99f);
    EXPECT_EQ(held.s().envelopeStage, AnalogADSR::Idle);
    EXPECT_EQ(held.s().stage, ControlSignalSourceState::Finished);

    // Switched on while sustained: the state goes idle; switched off after the key's release: the
    // release runs.
    Adsr c;
    c.start();
    c.rig.series(4, 512);
    ASSERT_EQ(c.s().envelopeStage, AnalogADSR::Sustain);
    c.e().setBoolParameter(AnalogADSR::attackDecayModeId(), true);
    // The setter itself updates the running state, so the change shows without another block.
    EXPECT_EQ(c.s().envelopeStage, AnalogADSR::Idle);

    Adsr d(make());
    d.start();
    d.rig.series(1, 32);
    d.stop();
    // Ended means that the key is up while the curve is still running, which is what lets the
    // switch below start a release.
    ASSERT_EQ(d.s().stage, ControlSignalSourceState::Ended);
    // Set by hand to a value other than 0, so that the reset checked below can be seen.
    d.s().heldCount = 1;
    d.e().setBoolParameter(AnalogADSR::attackDecayModeId(), false);
    EXPECT_EQ(d.s().envelopeStage, AnalogADSR::Release);
    EXPECT_EQ(d.s().heldCount, 0);
}

TEST(AnalogADSREnvelope, TheManualTriggerReattacksOnARisingEdgeOnly)
{
    registerEnvelopeTypes();
    auto made = std::make_unique<AnalogADSR>(String("ADSR"));
    made->setFloatParameter(AnalogADSR::sustainLevelId(), 0.4f);
    Adsr a(std::move(made));
    a.start();
    a.rig.series(20, 512);
    ASSERT_EQ(a.s().envelopeStage, AnalogADSR::Sustain);
    a.e().setFloatParameter(AnalogADSR::manualTriggerId(), 1.0f);
    // The move from 0 to 1 restarts the attack inside the setter, before any block is rendered.
    EXPECT_EQ(a.s().envelopeStage, AnalogADSR::Attack);
    const std::vector<float> again = a.rig.series(20, 512);
    EXPECT_GT(*std::max_element(again.begin(), again.end()), 0.99f);
    EXPECT_GT(again[1], 0.4f); // departs from the sustain level, not from 0
    ASSERT_EQ(a.s().envelopeStage, AnalogADSR::Sustain);
    a.e().setFloatParameter(AnalogADSR::manualTriggerId(), 1.0f);
    // The parameter was still at 1, so there was no edge. It has to go back to 0 before it can
    // trigger again, as is done below.
    EXPECT_EQ(a.s().envelopeStage, AnalogADSR::Sustain);

    // An idle or releasing state ignores it.
    a.e().setFloatParameter(AnalogADSR::manualTriggerId(), 0.0f);
    a.stop();
    a.e().setFloatParameter(AnalogADSR::manualTriggerId(), 1.0f);
    EXPECT_EQ(a.s().envelopeStage, AnalogADSR::Release);
    // The trigger is a momentary action, so its value is kept out of saved data.
    EXPECT_FALSE(ParameterRegistry::instance().findFloat(AnalogADSR::manualTriggerId()).isSaved());
}

TEST(AnalogADSREnvelope, PunchHoldsTheTopBeforeTheDecay)
{
    registerEnvelopeTypes();
    auto plain = std::make_unique<AnalogADSR>(String("ADSR"));
    auto punched = std::make_unique<AnalogADSR>(String("ADSR"));
    for (AnalogADSR* e : {plain.get(), punched.get()})
    {
        // With a sustain of 0 the level leaves 1 as soon as the decay begins, so values equal to 1
        // measure only the time at the top.
        e->setFloatParameter(AnalogADSR::sustainLevelId(), 0.0f);
        e->setFloatParameter(AnalogADSR::decayTimeId(), 0.05f);
    }
    punched->setFloatParameter(AnalogADSR::punchId(), 1.0f);
    Adsr a(std::move(plain));
    Adsr b(std::move(punched));
    a.start();
    b.start();
    const std::vector<float> va = a.rig.series(10, 512);
    const std::vector<float> vb = b.rig.series(10, 512);
    const auto atTop = [](const std::vector<float>& v)
    { return std::count_if(v.begin(), v.end(), [](float x) { return x == 1.0f; }); };
    std::printf("periods at the top: %d plain, %d with punch 1\n", static_cast<int>(atTop(va)),
                static_cast<int>(atTop(vb)));
    // More than ten extra periods means a hold at least 320 frames, about 6.7 ms, longer than
    // without punch.
    EXPECT_GT(atTop(vb), atTop(va) + 10);
    EXPECT_LE(*std::max_element(vb.begin(), vb.end()), 1.0f);
}

TEST(AnalogADSREnvelope, LegatoRestartsOnlyForTheFirstNoteAndReleasesWithTheLast)
{
    registerEnvelopeTypes();
    Adsr a;
    a.e().setIntParameter(AnalogADSR::triggerModeId(), AnalogADSR::LegatoMode);
    // In legato mode the notes share one state, which is why that state has to count held notes.
    EXPECT_FALSE(a.e().isPerVoice());
    a.start();
    a.rig.series(4, 512);
    ASSERT_EQ(a.s().envelopeStage, AnalogADSR::Sustain);
    a.start(64);
    // The second note only raises the count; the curve goes on from where it is.
    EXPECT_EQ(a.s().envelopeStage, AnalogADSR::Sustain);
    EXPECT_EQ(a.s().heldCount, 2);
    a.stop();
    // One note is still held, so the envelope stays up. The release begins when the count reaches
    // 0.
    EXPECT_EQ(a.s().envelopeStage, AnalogADSR::Sustain);
    a.stop();
    EXPECT_EQ(a.s().envelopeStage, AnalogADSR::Release);
    EXPECT_EQ(a.s().heldCount, 0);
    a.e().setIntParameter(AnalogADSR::triggerModeId(), AnalogADSR::RetriggerMode);
    EXPECT_TRUE(a.e().isPerVoice());
}

TEST(AnalogADSREnvelope, ClonesDropTheHeldCountAndTheRamp)
{
    registerEnvelopeTypes();
    AnalogADSR e(String("ADSR"));
    AnalogADSR::State s(&e);
    s.heldCount = 3;
    s.sustainLevel = 0.7f;
    s.sustainRamp.reset(0.7f);
    s.value = 0.6f;
    ScratchArena arena(4096);
    // The clone is placed in the arena's memory, so the arena has to outlive it.
    auto* c = static_cast<AnalogADSR::State*>(s.clone(arena));
    EXPECT_EQ(c->heldCount, 0);
    // The ramp starts anew at 0 and not at the 0.7 set above, while the level and the sustain
    // value are copied.
    EXPECT_FLOAT_EQ(c->sustainRamp.current(), 0.0f);
    EXPECT_FLOAT_EQ(c->value, 0.6f);
    EXPECT_FLOAT_EQ(c->sustainLevel, 0.7f);
    // The clone gets its own serial, so it can be told apart from its source.
    EXPECT_NE(c->serial, s.serial);
    // Ended through the arena's own function and not with delete, since the memory belongs to the
    // arena.
    ElementState::destroyInArena(c);
}

TEST(AnalogADSREnvelope, ItsPositionsAndItsType)
{
    registerEnvelopeTypes();
    AnalogADSR e(String("ADSR"));
    // The order matters: the index in this list is the generic position that has to map to the id.
    const unsigned ids[] = {AnalogADSR::attackTimeId(),   AnalogADSR::decayTimeId(),     AnalogADSR::sustainLevelId(),
                            AnalogADSR::releaseTimeId(),  AnalogADSR::manualTriggerId(), AnalogADSR::triggerModeId(),
                            AnalogADSR::attackDecayModeId(), AnalogADSR::keyToAttackId(), AnalogADSR::keyToDecayId(),
                            AnalogADSR::velToAttackId(),  AnalogADSR::velToDecayId(),    AnalogADSR::invertVelocityId(),
                            AnalogADSR::dynamicRangeId(), AnalogADSR::punchId()};
    for (unsigned i = 0; i < 14; ++i)
        EXPECT_EQ(e.toParameterId(Element::genericParameterId(i)), ids[i]) << i;
    // Position 14 is one past the last of the 14. Like an unrelated id, it comes back unchanged.
    EXPECT_EQ(e.toParameterId(Element::genericParameterId(14)), Element::genericParameterId(14));
    EXPECT_EQ(e.toParameterId(12345u), 12345u);
    // The registry key is AnalogADSR, unlike the name ADSR that the tests pass to the constructor.
    std::unique_ptr<Element> made(ElementRegistry::instance().create(String("AnalogADSR")));
    EXPECT_NE(dynamic_cast<AnalogADSR*>(made.get()), nullptr);
    EXPECT_TRUE(made->isPerVoice());
}

} // namespace
} // namespace zeq::test
