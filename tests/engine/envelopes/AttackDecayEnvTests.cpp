// The attack-decay pulse: its peak level and time from the two exponentials, the release that
// changes nothing, the end below 1e-5, a decay of 0, and its parameter positions.

#include "engine/envelopes/AttackDecayEnv.h"
#include "engine/envelopes/EnvelopeTypes.h"

#include "engine/processing/modulation/SourceRig.h"

#include "engine/elements/ElementRegistry.h"
#include "utils/render/EngineEvent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zeq::test
{
namespace
{

// Drives AttackDecayEnv alone in a SourceRig and compares its output with the closed form gd^n -
// ga^n, scaled to a peak of 1. The rendered series holds one value per 32 frames, so an index
// times 32 gives the frame. Where the curve does not show enough, computeCoefficients is called on
// a State directly to read the gain and the factors.
constexpr float rate = 44100.0f;

struct PulseCase
{
    float attack;
    float decayTime;
};

class AttackDecayPulse : public ::testing::TestWithParam<PulseCase>
{
};

TEST_P(AttackDecayPulse, PeaksAtOneWhereTheExponentialsSay)
{
    registerEnvelopeTypes();
    const PulseCase c = GetParam();
    auto made = std::make_unique<AttackDecayEnv>(String("AD"));
    made->setFloatParameter(AttackDecayEnv::attackId(), c.attack);
    made->setFloatParameter(AttackDecayEnv::decayTimeId(), c.decayTime);
    SourceRig<AttackDecayEnv> rig(rate, std::move(made));
    EngineEvent note;
    note.type = 144;
    note.data1 = 60;
    note.data2 = 100;
    rig.source->startVoice(rig.context, note, 0u);
    // Three decay times cover the tail: for 0.3 s, 39690 / 512 truncates to 77, and 2 more make 79
    // blocks.
    const int blocks = static_cast<int>(c.decayTime * 3.0f * rate / 512.0f) + 2;
    const std::vector<float> v = rig.series(blocks, 512);
    const auto peak = std::max_element(v.begin(), v.end());
    // The peak of gd^n - ga^n, per 32-frame period.
    const double ta = c.decayTime * std::clamp(c.attack, 0.01f, 0.99f);
    // Each exponential reaches e^-3 after its own time. With attack 0.1 and decay 0.3 s, ta is
    // 0.03 s and n comes to about 1128 frames. The clamp keeps ta above 0 for the attack of 0.
    const double ga = std::exp(-3.0 / (ta * rate));
    const double gd = std::exp(-3.0 / (c.decayTime * rate));
    const double n = std::log(std::log(ga) / std::log(gd)) / std::log(gd / ga);
    const double peakFrame = static_cast<double>(peak - v.begin()) * 32.0;
    std::printf("attack %.2f decay %.2f: peak %.5f at frame %.0f (expected %.0f)\n", c.attack, c.decayTime, *peak,
                peakFrame, n);
    // The curve is sampled every 32 frames, so the highest sample may fall a little short of 1;
    // above 1 only rounding is allowed.
    EXPECT_NEAR(*peak, 1.0f, 0.01f);
    EXPECT_LE(*peak, 1.0f + 1e-5f);
    EXPECT_NEAR(peakFrame, n, 32.0);
    EXPECT_FLOAT_EQ(v.front(), 0.0f);
    EXPECT_LT(v.back(), 0.06f);
}

INSTANTIATE_TEST_SUITE_P(Shapes, AttackDecayPulse,
                         ::testing::Values(PulseCase{0.1f, 0.3f}, PulseCase{0.5f, 0.2f}, PulseCase{0.01f, 1.0f},
                                           PulseCase{0.9f, 0.1f}, PulseCase{0.0f, 0.3f}));

TEST(AttackDecayEnvelope, TheReleaseChangesNothingAndThePulseEnds)
{
    registerEnvelopeTypes();
    SourceRig<AttackDecayEnv> rig(rate, std::make_unique<AttackDecayEnv>(String("AD")));
    SourceRig<AttackDecayEnv> held(rate, std::make_unique<AttackDecayEnv>(String("AD")));
    EngineEvent note;
    note.type = 144;
    rig.source->startVoice(rig.context, note, 0u);
    held.source->startVoice(held.context, note, 0u);
    const std::vector<float> a0 = rig.series(4, 512);
    // The second rig must advance by the same 4 blocks, or the exact comparison below would be out
    // of step.
    held.series(4, 512);
    rig.source->endVoice(rig.context, note);
    const std::vector<float> a = rig.series(100, 512);
    const std::vector<float> b = held.series(100, 512);
    EXPECT_EQ(a, b);
    EXPECT_EQ(rig.shared().stage, ControlSignalSourceState::Finished);
    EXPECT_LT(a.back(), 1e-5f);
}

TEST(AttackDecayEnvelope, AFreshStateOutputsZeroAndADecayOfZeroEndsAtOnce)
{
    registerEnvelopeTypes();
    SourceRig<AttackDecayEnv> idle(rate, std::make_unique<AttackDecayEnv>(String("AD")));
    const std::vector<float> v = idle.block(128);
    for (float x : v)
        EXPECT_FLOAT_EQ(x, 0.0f);

    auto made = std::make_unique<AttackDecayEnv>(String("AD"));
    auto& prototype = static_cast<AttackDecayEnv::State&>(*made->getPrototypeState());
    prototype.decayTime = 0.0f;
    // A decay of 0 leaves the peak formula undefined, so the expected result is a gain of 1 with
    // both factors 0.
    prototype.computeCoefficients(rate, false);
    EXPECT_FLOAT_EQ(prototype.normGain, 1.0f);
    EXPECT_FLOAT_EQ(prototype.decayFactor32, 0.0f);
    EXPECT_FLOAT_EQ(prototype.attackFactor32, 0.0f);
}

TEST(AttackDecayEnvelope, TheGainOnlyFallsBetweenPrepares)
{
    registerEnvelopeTypes();
    AttackDecayEnv::State s(nullptr);
    s.attack = 0.5f;
    s.decayTime = 0.3f;
    s.computeCoefficients(rate, false);
    const float high = s.normGain;
    s.attack = 0.1f;
    // With true the gain may fall but not rise; with false it is set afresh. By the peak formula
    // attack 0.5 needs a gain of about 4 and attack 0.1 about 1.44, so returning to 0.5 with true
    // keeps the lower one.
    s.computeCoefficients(rate, true);
    const float low = s.normGain;
    EXPECT_LT(low, high);
    s.attack = 0.5f;
    s.computeCoefficients(rate, true);
    EXPECT_FLOAT_EQ(s.normGain, low);
    s.computeCoefficients(rate, false);
    EXPECT_FLOAT_EQ(s.normGain, high);
}

TEST(AttackDecayEnvelope, ItsPositionsAreAttackAndDecayTime)
{
    registerEnvelopeTypes();
    AttackDecayEnv e(String("AD"));
    EXPECT_EQ(e.toParameterId(Element::genericParameterId(0)), AttackDecayEnv::attackId());
    EXPECT_EQ(e.toParameterId(Element::genericParameterId(1)), AttackDecayEnv::decayTimeId());
    std::unique_ptr<Element> made(ElementRegistry::instance().create(String("AttackDecayEnv")));
    EXPECT_NE(dynamic_cast<AttackDecayEnv*>(made.get()), nullptr);
}

} // namespace
} // namespace zeq::test
