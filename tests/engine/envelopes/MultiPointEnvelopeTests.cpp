// The breakpoint envelope rendered alone: segment timing (zero-length points, the overshoot into
// the next segment, loops, sustain and release, speed, smoothing, beats, bipolar levels), the
// velocity scale and its text, and the guards of the point list.

#include "engine/envelopes/AHD.h"
#include "engine/envelopes/DAHDSR.h"
#include "engine/envelopes/MultiEnvelope.h"

#include "engine/processing/modulation/SourceRig.h"

#include "engine/processing/modulation/ModulationSupport.h"
#include "engine/processing/modulation/TriggerModes.h"
#include "utils/render/EngineEvent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zeq::test
{
namespace
{

// Renders breakpoint envelopes through a SourceRig and compares the result with levels worked out
// by hand from the point times. A test configures its envelope first, then moves it into the rig,
// which renders it with block (one run) or series (several runs joined) and exposes the running
// state that stateOf reads. Values come one per 32 frames, so index i of a series is frame 32 * i,
// while a block of n frames gives n / 32 + 1 values, or a single one when it is reported as
// constant. Tests of conversions, text, list edits and parameter names need no rendering and check
// the object alone.
constexpr float rate = 44100.0f;

// An envelope of exactly these points, running on its own from its first render.
std::unique_ptr<MultiEnvelope> envelopeOf(const std::vector<EnvelopePoint>& points)
{
    // A new envelope already carries a looping three-point shape, the one the triangle test below
    // renders, so both the points and the loop are cleared before the requested points go in.
    modulation::installModulation();
    auto e = std::make_unique<MultiEnvelope>(String("Env"));
    e->clearPoints();
    e->disableLoop();
    for (const EnvelopePoint& p : points)
        e->addPoint(p.time, p.level, p.curve);
    // With NoRetrigger the envelope runs from the first rendered block, so the tests need no
    // startVoice call.
    e->setTriggerMode(NoRetrigger);
    return e;
}

// The cast is unchecked: it holds because a rig around a MultiEnvelope keeps its shared state as a
// MultiPointEnvelopeState. The reference points into the rig and must not outlive it.
MultiPointEnvelopeState& stateOf(SourceRig<MultiEnvelope>& rig)
{
    return static_cast<MultiPointEnvelopeState&>(rig.shared());
}

// Turns a frame count into the seconds that point times use. Lengths that are multiples of 32 put
// a point exactly on a rendered value, for example frames(320) on index 10; other lengths are
// chosen to miss it.
float frames(float n)
{
    return n / rate;
}

// Three points without length are passed before the first value is written, so even v[0] is the
// last level, 1.0, and neither 0.3 nor 0.7 shows up.
TEST(MultiPointEnvelopeTiming, ZeroLengthPointsReachTheLastLevelInTheFirstPeriod)
{
    SourceRig<MultiEnvelope> rig(rate, envelopeOf({{0.0f, 0.3f, 0.0f}, {0.0f, 0.7f, 0.0f}, {0.0f, 1.0f, 0.0f}}));
    const std::vector<float> v = rig.block(128, false);
    // 128 / 32 + 1 = 5: passing false asks for the full row, although the values are constant and
    // would otherwise come back as one.
    ASSERT_EQ(v.size(), 5u);
    for (float x : v)
        EXPECT_FLOAT_EQ(x, 1.0f);
    EXPECT_EQ(stateOf(rig).stage, ControlSignalSourceState::Finished);
}

TEST(MultiPointEnvelopeTiming, AZeroTimePointJumpsThere)
{
    // 0 -> 0.5 over 320 frames, then a jump to 1.
    SourceRig<MultiEnvelope> rig(rate, envelopeOf({{frames(320), 0.5f, 0.0f}, {0.0f, 1.0f, 0.0f}, {frames(3200), 1.0f, 0.0f}}));
    // Index 5 is frame 160, half of the 320-frame rise to 0.5, hence 0.25. Index 10 is frame 320,
    // where the rise ends and the jump has already been taken. The last point only keeps the
    // envelope running at 1.
    const std::vector<float> v = rig.series(2, 256);
    EXPECT_NEAR(v[5], 0.25f, 1e-5f);
    EXPECT_FLOAT_EQ(v[10], 1.0f);
}

// The first segment ends at frame 40, between the values at frames 32 and 64. The 24 frames left
// over must be carried into the second segment instead of being dropped.
TEST(MultiPointEnvelopeTiming, AShortSegmentOvershootsIntoTheNext)
{
    SourceRig<MultiEnvelope> rig(rate, envelopeOf({{frames(40), 1.0f, 0.0f}, {frames(1000), 0.0f, 0.0f}}));
    const std::vector<float> v = rig.block(128, false);
    ASSERT_EQ(v.size(), 5u);
    EXPECT_FLOAT_EQ(v[0], 0.0f);
    EXPECT_NEAR(v[1], 32.0f / 40.0f, 1e-5f);
    // Entered 24 frames in and 24 frames shorter.
    const MultiPointEnvelopeState& s = stateOf(rig);
    EXPECT_EQ(s.currentStep, 1u);
    // The distance covered is 24 of 976 frames, giving 0.97541. Dividing by the full 1000 frames
    // would give 0.976, which the tolerance of 1e-4 tells apart.
    EXPECT_NEAR(v[2], 1.0f - 24.0f / 976.0f, 1e-4f);
    EXPECT_LT(v[3], v[2]);
}

// Renders the points and loop of a newly built envelope, not a list from envelopeOf, which is why
// installModulation is called here before the rig is made. A rise takes 0.25 s and so does the
// fall, so the peaks lie at 0.25 s and 0.75 s.
TEST(MultiPointEnvelopeTiming, ALoopOverThreePointsIsATriangle)
{
    modulation::installModulation();
    SourceRig<MultiEnvelope> rig(rate);
    rig.source->setTriggerMode(NoRetrigger);
    const std::vector<float> v = rig.series(100, 512); // 51200 frames, one value per 32
    // The index is cut down to a whole period: 0.125 s is 172.27 periods and reads v[172]. The
    // value can therefore be up to one period early, which the tolerance of two periods' slope
    // covers.
    const auto at = [&](double seconds) { return v[static_cast<std::size_t>(seconds * rate / 32.0)]; };
    const float slope = 32.0f / (0.25f * rate);
    EXPECT_NEAR(at(0.125), 0.5f, 2 * slope);
    EXPECT_NEAR(at(0.25), 1.0f, 2 * slope);
    EXPECT_NEAR(at(0.375), 0.5f, 2 * slope);
    EXPECT_NEAR(at(0.5), 0.0f, 2 * slope);
    EXPECT_NEAR(at(0.75), 1.0f, 2 * slope);
    EXPECT_NEAR(at(1.0), 0.0f, 2 * slope);
    for (float x : v)
    {
        EXPECT_GE(x, 0.0f);
        EXPECT_LE(x, 1.0f);
    }
    // A loop has no end of its own, so the state must still be running after more than two rounds.
    EXPECT_NE(stateOf(rig).stage, ControlSignalSourceState::Finished);
}

// Loop start and loop end on the same point make a loop without length, which is how a sustain is
// expressed: the envelope stays at that point's level until endVoice sends it to the release step.
TEST(MultiPointEnvelopeTiming, ASustainPointHoldsUntilTheReleaseJumps)
{
    // 0 -> 1 in 100 frames, -> 0.5 in 100 frames, held, then -> 0 in 320 frames.
    auto e = envelopeOf({{0.0f, 0.0f, 0.0f}, {frames(100), 1.0f, 0.0f}, {frames(100), 0.5f, 0.0f},
                         {frames(320), 0.0f, 0.0f}});
    e->setLoopStart(2);
    e->setLoopEnd(2);
    e->setReleaseStep(3, true);
    SourceRig<MultiEnvelope> rig(rate, std::move(e));
    // 10240 frames are far more than the 200 needed to reach the sustain point, so the blocks
    // after it lie wholly inside the hold.
    rig.series(40, 256);
    for (int b = 0; b < 3; ++b)
    {
        const std::vector<float> held = rig.block(256);
        ASSERT_EQ(held.size(), 1u) << "a held sustain is one constant value";
        EXPECT_FLOAT_EQ(held[0], 0.5f);
    }
    EngineEvent off;
    off.type = 128;
    rig.source->endVoice(rig.context, off);
    // The release starts from the held level at the first value, 0.5, and index 5 is frame 160 of
    // 320, half-way down to 0.
    const std::vector<float> v = rig.series(1, 320);
    EXPECT_NEAR(v[0], 0.5f, 1e-6f);
    EXPECT_NEAR(v[5], 0.25f, 1e-4f);
    const std::vector<float> after = rig.block(64);
    EXPECT_FLOAT_EQ(after[0], 0.0f);
    EXPECT_EQ(stateOf(rig).stage, ControlSignalSourceState::Finished);
}

// The new speed goes to the running state, not to the parameter, so the level already reached has
// to stay and only the remaining time may change.
TEST(MultiPointEnvelopeTiming, ChangingTheSpeedMidSegmentRescalesWhatIsLeft)
{
    SourceRig<MultiEnvelope> rig(rate, envelopeOf({{1.0f, 1.0f, 0.0f}}));
    // 22048 is 689 whole periods, the closest to half of 44100 frames, so the level is 0.49996
    // when the speed changes. The 5536 frames after it count double and add 0.2511, which ends
    // near 0.751 and within the tolerance.
    rig.series(1, 22048);
    rig.source->setSpeed(rig.shared(), 2.0f);
    const std::vector<float> v = rig.series(1, 5536);
    // Half-way, then the other half in half the time: a quarter of the rise per 5512 frames.
    EXPECT_NEAR(v[0], 0.5f, 1e-3f);
    EXPECT_NEAR(rig.block(32)[0], 0.75f, 2e-3f);
}

TEST(MultiPointEnvelopeTiming, SpeedTwoHalvesEverySegment)
{
    auto e = envelopeOf({{frames(6400), 1.0f, 0.0f}});
    e->setFloatParameter(MultiPointEnvelope::speedId(), 2.0f);
    SourceRig<MultiEnvelope> rig(rate, std::move(e));
    // 6400 frames at speed 2 last 3200, so index 50, frame 1600, is the middle and the next block
    // starts at the top.
    const std::vector<float> v = rig.series(1, 3200);
    EXPECT_NEAR(v[50], 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(rig.block(64)[0], 1.0f);
}

// The first point jumps to 1 at once and the second holds that level for 100 s, so any slope in
// the output comes from the smoothing alone.
TEST(MultiPointEnvelopeTiming, SmoothingTakesAStepToAThirdInTheSmoothTime)
{
    auto e = envelopeOf({{0.0f, 1.0f, 0.0f}, {100.0f, 1.0f, 0.0f}});
    e->setFloatParameter(MultiPointEnvelope::smoothId(), 0.1f);
    SourceRig<MultiEnvelope> rig(rate, std::move(e));
    const std::vector<float> v = rig.series(1, 8832);
    // After 0.1 s (4410 frames) the distance left is a third.
    EXPECT_NEAR(v[138], 1.0f - 1.0f / 3.0f, 0.01f);
    EXPECT_LT(v[10], v[138]);
    // Compared without a tolerance: the glide may stand still but must not step back.
    for (std::size_t i = 1; i < v.size(); ++i)
        EXPECT_GE(v[i], v[i - 1]);
}

// framesToTop is the length of one beat rounded up to whole periods: at 120 BPM a beat is 22050
// frames, or 689.06 periods, so 690 * 32 = 22080; at 60 BPM it is 1379 * 32 = 44128.
struct TempoCase
{
    float tempo;
    int framesToTop;
};

class MultiPointEnvelopeBeats : public ::testing::TestWithParam<TempoCase>
{
};

TEST_P(MultiPointEnvelopeBeats, ABeatLastsWhatTheTempoSays)
{
    // 0.5 s at 120 BPM is one beat once the times are in beats.
    auto e = envelopeOf({{0.5f, 1.0f, 0.0f}});
    // The switch rewrites the stored times, and it happens before the tempo is put into the render
    // context. The same stored 1.0 must then last 0.5 s or 1 s, depending on that tempo.
    e->setTimesInBeats(true);
    EXPECT_FLOAT_EQ(e->getPoint(0).time, 1.0f);
    SourceRig<MultiEnvelope> rig(rate, std::move(e));
    rig.context.transport.tempo = GetParam().tempo;
    const std::vector<float> v = rig.series(1, GetParam().framesToTop);
    // Dividing by 64 halves the frame count and converts it to an index in one go: 22080 / 64 =
    // 345, which is frame 11040.
    const float half = v[static_cast<std::size_t>(GetParam().framesToTop / 64)];
    EXPECT_NEAR(half, 0.5f, 0.01f);
    EXPECT_FLOAT_EQ(rig.block(64)[0], 1.0f);
}

INSTANTIATE_TEST_SUITE_P(TwoTempi, MultiPointEnvelopeBeats,
                         ::testing::Values(TempoCase{120.0f, 22080}, TempoCase{60.0f, 44128}));

// Seconds become beats by doubling, 0.25 to 0.5. The repeated call must be recognised as no
// change, since a second conversion would give 1.0.
TEST(MultiPointEnvelopeBeatsSwitch, SwitchingBackRestoresTheSeconds)
{
    auto e = envelopeOf({{0.5f, 1.0f, 0.0f}, {0.25f, 0.0f, 0.0f}});
    e->setTimesInBeats(true);
    EXPECT_FLOAT_EQ(e->getPoint(1).time, 0.5f);
    e->setTimesInBeats(true);
    EXPECT_FLOAT_EQ(e->getPoint(1).time, 0.5f) << "a switch that does not change converts nothing";
    e->setTimesInBeats(false);
    EXPECT_NEAR(e->getPoint(0).time, 0.5f, 1e-6f);
    EXPECT_NEAR(e->getPoint(1).time, 0.25f, 1e-6f);
}

// Entering bipolar maps a level x to 2x - 1, so 0.5 becomes 0; leaving maps it to (x + 1) / 2, so
// 0 becomes 0.5. The level 1 stays put in both directions.
struct BipolarCase
{
    bool enter;
    float from;
    float to;
};

class MultiPointEnvelopeBipolar : public ::testing::TestWithParam<BipolarCase>
{
};

TEST_P(MultiPointEnvelopeBipolar, LevelsMapBetweenTheRanges)
{
    const BipolarCase c = GetParam();
    auto e = envelopeOf({{0.0f, c.from, 0.0f}});
    // To test leaving, the envelope is made bipolar first and its point replaced afterwards, so
    // that from is stored as a bipolar level. Left in place, a point of 0 would have turned into
    // -1 on the way in and come out as 0 instead of 0.5.
    if (!c.enter)
        e->setBipolar(true), e->clearPoints(), e->addPoint(0.0f, c.from, 0.0f);
    e->setBipolar(c.enter);
    EXPECT_FLOAT_EQ(e->getPoint(0).level, c.to);
    EXPECT_EQ(e->getPolarity(), c.enter ? ControlSignalSource::Bipolar : ControlSignalSource::Unipolar);
}

INSTANTIATE_TEST_SUITE_P(BothWays, MultiPointEnvelopeBipolar,
                         ::testing::Values(BipolarCase{true, 0.0f, -1.0f}, BipolarCase{true, 0.5f, 0.0f},
                                           BipolarCase{true, 1.0f, 1.0f}, BipolarCase{false, -1.0f, 0.0f},
                                           BipolarCase{false, 0.0f, 0.5f}, BipolarCase{false, 1.0f, 1.0f}));

TEST(MultiPointEnvelopeBipolarRender, NegativeLevelsAreRenderedInBipolarMode)
{
    // The list is empty at the switch and the points are added after it, so -0.8 is stored as
    // given and no conversion touches it.
    auto e = envelopeOf({});
    e->setBipolar(true);
    e->addPoint(0.0f, -0.8f, 0.0f);
    e->addPoint(1.0f, -0.8f, 0.0f);
    SourceRig<MultiEnvelope> rig(rate, std::move(e));
    const std::vector<float> v = rig.block(64, false);
    EXPECT_FLOAT_EQ(v[0], -0.8f);
    EXPECT_FLOAT_EQ(v[2], -0.8f);
}

struct VelocityTextCase
{
    float amount;
    const char* text;
};

class MultiPointEnvelopeVelocityText : public ::testing::TestWithParam<VelocityTextCase>
{
};

TEST_P(MultiPointEnvelopeVelocityText, ShowsPercentAndRange)
{
    // The std::string on the left makes this a comparison of characters, where two plain char
    // pointers would be compared by address.
    EXPECT_EQ(MultiPointEnvelope::velocityAmountText(GetParam().amount).toStdString(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Amounts, MultiPointEnvelopeVelocityText,
                         ::testing::Values(VelocityTextCase{0.0f, "0.0% (0.0dB)"},
                                           VelocityTextCase{0.5f, "50.0% (6.0dB)"},
                                           VelocityTextCase{0.9f, "90.0% (20.0dB)"},
                                           VelocityTextCase{1.0f, "100.0% (400.0dB)"}));

// Amount blends between a constant gain of 1 and the velocity curve; sensitivity bends that curve,
// from x at 0 to x cubed at 0.75. For velocity 64, x is 0.504, so the full amount gives 0.128 at
// 0.75 and half the amount gives 0.752 at 0.
TEST(MultiPointEnvelopeVelocity, TheGainFollowsAmountAndSensitivity)
{
    for (int v : {1, 32, 64, 100, 127})
    {
        EXPECT_FLOAT_EQ(MultiPointEnvelope::velocityGainFor(static_cast<float>(v), 0.0f, 0.75f), 1.0f);
        const float x = static_cast<float>(v) / 127.0f;
        EXPECT_NEAR(MultiPointEnvelope::velocityGainFor(static_cast<float>(v), 1.0f, 0.75f), x * x * x, 1e-5f);
        EXPECT_NEAR(MultiPointEnvelope::velocityGainFor(static_cast<float>(v), 1.0f, 0.0f), x, 1e-5f);
        EXPECT_NEAR(MultiPointEnvelope::velocityGainFor(static_cast<float>(v), 0.5f, 0.0f), 0.5f * x + 0.5f, 1e-5f);
    }
}

// ----- guards ------------------------------------------------------------------------------------------

TEST(MultiPointEnvelopeGuards, WithoutPointsTheValueStaysAtZeroAndTheStateEnds)
{
    SourceRig<MultiEnvelope> rig(rate, envelopeOf({}));
    const std::vector<float> v = rig.block(256);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_FLOAT_EQ(v[0], 0.0f);
    EXPECT_EQ(stateOf(rig).stage, ControlSignalSourceState::Finished);
}

// Step 7 does not exist in a list of two points, so endVoice must leave the envelope where it is.
// Both levels are 0.6, so the level alone could not show a wrong jump; currentStep does.
TEST(MultiPointEnvelopeGuards, AReleaseStepBeyondTheLastPointStartsNoSegment)
{
    auto e = envelopeOf({{frames(64), 0.6f, 0.0f}, {10.0f, 0.6f, 0.0f}});
    e->setReleaseStep(7, true);
    SourceRig<MultiEnvelope> rig(rate, std::move(e));
    // 128 frames lead past the first point at frame 64 and into the 10 s segment that the note end
    // has to leave running.
    rig.series(2, 64);
    EngineEvent off;
    rig.source->endVoice(rig.context, off);
    const std::vector<float> v = rig.block(64, false);
    EXPECT_FLOAT_EQ(v[0], 0.6f);
    EXPECT_EQ(stateOf(rig).currentStep, 1u);
}

TEST(MultiPointEnvelopeGuards, ALoopPointBeyondTheListIsItsLastPoint)
{
    auto e = envelopeOf({{0.0f, 0.0f, 0.0f}, {frames(320), 1.0f, 0.0f}, {frames(320), 0.0f, 0.0f}});
    e->setLoopStart(0);
    e->setLoopEnd(40);
    SourceRig<MultiEnvelope> rig(rate, std::move(e));
    const std::vector<float> v = rig.series(10, 256);
    // Rendering returns and the loop runs as 0..2: up and down every 640 frames.
    EXPECT_NEAR(v[10], 1.0f, 0.11f);
    EXPECT_NEAR(v[20], 0.0f, 0.11f);
    EXPECT_NEAR(v[30], 1.0f, 0.11f);
}

// An index equal to the point count is the boundary: insertPoint accepts it and appends, while
// removePoint ignores it. Refused edits must not fire pointsChanged, and an accepted one fires it
// exactly once.
TEST(MultiPointEnvelopeGuards, EditsOutOfRangeChangeNothing)
{
    auto e = envelopeOf({{0.1f, 1.0f, 0.0f}, {0.2f, 0.0f, 0.0f}});
    int changes = 0;
    struct Counter
    {
        int* n;
        void bump() { ++*n; }
    } counter{&changes};
    e->pointsChanged.connect(&counter, &Counter::bump);
    EXPECT_FALSE(e->insertPoint(5, 1.0f, 1.0f, 0.0f));
    e->removePoint(2);
    e->removePoint(100);
    EXPECT_EQ(e->getPointCount(), 2u);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(e->insertPoint(2, 0.3f, 0.5f, 0.0f));
    EXPECT_EQ(e->getPointCount(), 3u);
    EXPECT_FLOAT_EQ(e->getPoint(2).level, 0.5f);
    EXPECT_EQ(changes, 1);
    // The signal was given the address of counter, which is declared after the envelope and so
    // destroyed before it; disconnecting keeps the signal from holding a dangling pointer.
    e->pointsChanged.disconnect(&counter, &Counter::bump);
}

// Index 0 is a valid place to insert, so the second refusal comes from the full list of 128 and
// not from the position.
TEST(MultiPointEnvelopeGuards, TheHundredAndTwentyNinthPointIsRefused)
{
    auto e = envelopeOf({});
    for (int i = 0; i < 128; ++i)
        ASSERT_TRUE(e->addPoint(0.01f, 0.5f, 0.0f));
    EXPECT_FALSE(e->addPoint(0.01f, 0.5f, 0.0f));
    EXPECT_FALSE(e->insertPoint(0, 0.01f, 0.5f, 0.0f));
    EXPECT_EQ(e->getPointCount(), 128u);
}

// Loop and release are stored as indices but have to keep marking the same points. Inserting at 1
// moves the loop start to 2 as well, because the point it marked, the one with level 1, now sits
// there; removing point 0 shifts the three indices back.
TEST(MultiPointEnvelopeGuards, InsertAndRemoveMoveTheLoopAndRelease)
{
    auto e = envelopeOf({{0.0f, 0.0f, 0.0f}, {0.1f, 1.0f, 0.0f}, {0.1f, 0.5f, 0.0f}, {0.1f, 0.0f, 0.0f}});
    e->setLoopStart(1);
    e->setLoopEnd(2);
    e->setReleaseStep(3, true);
    e->insertPoint(1, 0.05f, 0.2f, 0.0f);
    EXPECT_EQ(e->getLoopStart().value, 2u);
    EXPECT_EQ(e->getLoopEnd().value, 3u);
    EXPECT_EQ(e->getReleaseStep().value, 4u);
    e->removePoint(0);
    EXPECT_EQ(e->getLoopStart().value, 1u);
    EXPECT_EQ(e->getLoopEnd().value, 2u);
    EXPECT_EQ(e->getReleaseStep().value, 3u);
}

// ----- fixed shapes ------------------------------------------------------------------------------------

TEST(AHDShape, AFreshOneRisesAtOnceHoldsASecondAndFallsInATenth)
{
    modulation::installModulation();
    auto made = std::make_unique<AHD>(String("A"));
    made->setTriggerMode(NoRetrigger);
    SourceRig<AHD> rig(rate, std::move(made));
    const std::vector<float> v = rig.series(100, 512); // 1.16 s
    EXPECT_FLOAT_EQ(v[0], 1.0f);
    EXPECT_FLOAT_EQ(v[static_cast<std::size_t>(0.99 * rate / 32)], 1.0f);
    // 1.05 s is the middle of the fall from 1.0 s to 1.1 s, so a straight fall reads one half.
    EXPECT_NEAR(v[static_cast<std::size_t>(1.05 * rate / 32)], 0.5f, 0.01f);
    const std::vector<float> after = rig.series(4, 512);
    EXPECT_FLOAT_EQ(after.back(), 0.0f);
    EXPECT_EQ(rig.shared().stage, ControlSignalSourceState::Finished);
}

// Step ids and generic positions are two more ways to address the same parameters, and both must
// resolve to the shape's own ids. Writing through such an id changes the matching point: hold time
// is the time of point 1, attack curve the curve of point 0.
TEST(AHDShape, ItsNamesMapToItsPoints)
{
    modulation::installModulation();
    AHD e(String("A"));
    EXPECT_EQ(e.toParameterId(MultiPointEnvelope::stepTimeId(0)), AHD::attackTimeId());
    EXPECT_EQ(e.toParameterId(MultiPointEnvelope::stepTimeId(1)), AHD::holdTimeId());
    EXPECT_EQ(e.toParameterId(MultiPointEnvelope::stepCurveId(2)), AHD::decayCurveId());
    EXPECT_EQ(e.toParameterId(Element::genericParameterId(2)), AHD::attackTimeId());
    EXPECT_EQ(e.toParameterId(Element::genericParameterId(8)), MultiPointEnvelope::noteOffRetriggerId());
    e.setFloatParameter(AHD::holdTimeId(), 2.0f);
    EXPECT_FLOAT_EQ(e.getPoint(1).time, 2.0f);
    e.setFloatParameter(AHD::attackCurveId(), 1.0f);
    EXPECT_FLOAT_EQ(e.getPoint(0).curve, 1.0f);
}

// A straight attack over 0.5 s would read 0.25 after a quarter of it. With curve 1 the value there
// must be below 0.1, and the top is still reached by 0.6 s, within the hold.
TEST(AHDShape, ALateCurveRisesSlowlyFirst)
{
    modulation::installModulation();
    auto made = std::make_unique<AHD>(String("A"));
    made->setTriggerMode(NoRetrigger);
    made->setFloatParameter(AHD::attackTimeId(), 0.5f);
    made->setFloatParameter(AHD::attackCurveId(), 1.0f);
    SourceRig<AHD> rig(rate, std::move(made));
    const std::vector<float> v = rig.series(60, 512);
    // Stops the test before the highest index used below could run past the end of the series.
    ASSERT_GT(v.size(), static_cast<std::size_t>(0.6 * rate / 32));
    const std::size_t quarter = static_cast<std::size_t>(0.125 * rate / 32);
    const std::size_t threeQuarters = static_cast<std::size_t>(0.375 * rate / 32);
    EXPECT_LT(v[quarter], 0.1f);
    EXPECT_LT(v[threeQuarters] - v[quarter], v[static_cast<std::size_t>(0.49 * rate / 32)]);
    EXPECT_NEAR(v[static_cast<std::size_t>(0.6 * rate / 32)], 1.0f, 1e-5f);
}

// The loop starts and ends at point 3, so the shape sustains at that point's level and releases
// into point 4. That is why the sustain level must write point 3 and leave point 2 alone, and why
// switching the sustain hold off shows up as no longer looping.
TEST(DAHDSRShape, TheDefaultIsASustainedFivePointShape)
{
    modulation::installModulation();
    std::unique_ptr<DAHDSR> e(DAHDSR::createDefault(String("Amp. Env")));
    ASSERT_EQ(e->getPointCount(), 5u);
    EXPECT_EQ(e->getLoopStart().value, 3u);
    EXPECT_EQ(e->getLoopEnd().value, 3u);
    EXPECT_TRUE(e->getReleaseStep().valid);
    EXPECT_EQ(e->getReleaseStep().value, 4u);
    EXPECT_FLOAT_EQ(e->getPoint(1).curve, 0.5f);
    EXPECT_FLOAT_EQ(e->getPoint(3).curve, -0.97f);
    EXPECT_FLOAT_EQ(e->getPoint(4).curve, -0.97f);
    EXPECT_FLOAT_EQ(e->getPoint(4).time, 0.05f);
    EXPECT_FLOAT_EQ(e->getFloatParameter(MultiPointEnvelope::velocityAmountId()), 0.83f);
    e->setFloatParameter(DAHDSR::sustainLevelId(), 0.4f);
    EXPECT_FLOAT_EQ(e->getPoint(3).level, 0.4f);
    EXPECT_FLOAT_EQ(e->getPoint(2).level, 1.0f);
    e->setSustainHold(false);
    EXPECT_FALSE(e->isLooping());
    e->setSustainHold(true);
    EXPECT_TRUE(e->isLooping());
    EXPECT_EQ(e->toParameterId(MultiPointEnvelope::stepTimeId(0)), DAHDSR::delayTimeId());
    EXPECT_EQ(e->toParameterId(MultiPointEnvelope::stepTimeId(4)), DAHDSR::releaseTimeId());
}

} // namespace
} // namespace zeq::test
