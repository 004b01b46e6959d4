// The per-sample blocks of the maximisers, the gate and the ducker, case by case.
#include "engine/dsp/dynamics/DualReleaseSmoother.h"
#include "engine/dsp/dynamics/EnvelopeFollower.h"
#include "engine/dsp/dynamics/HoldGate.h"
#include "engine/dsp/dynamics/MovingAverage.h"
#include "engine/dsp/dynamics/SlewLimiter.h"
#include "engine/dsp/dynamics/SlidingMax.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

namespace
{

using zeq::DualReleaseSmoother;
using zeq::EnvelopeFollower;
using zeq::HoldGate;
using zeq::MovingAverage;
using zeq::SlewLimiter;
using zeq::SlidingMax;

// Compares exactly, without tolerance, so the expected values in the tables must be what float
// arithmetic gives. The size check comes first because the loop indexes both vectors, and a
// mismatch leaves only this helper, not the calling test.
void expectSame(const std::vector<float>& got, const std::vector<float>& want, const std::string& what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], want[i]) << what << " at sample " << i;
}

// The window is the number of samples the maximum looks back over, the present one included; the
// capacity is how many entries the block may store.
struct SlidingMaxCase
{
    std::string name;
    std::uint32_t window;
    std::uint32_t capacity;
    std::vector<float> input;
    std::vector<float> expected;
};

class SlidingMaxCases : public ::testing::TestWithParam<SlidingMaxCase>
{
};

TEST_P(SlidingMaxCases, GivesTheMaximumOfTheWindow)
{
    const SlidingMaxCase& c = GetParam();
    SlidingMax max(c.capacity);
    max.window = c.window;
    std::vector<float> x = c.input;
    max.process(x.data(), static_cast<std::uint32_t>(x.size()));
    expectSame(x, c.expected, c.name);
    // The counter advances by one per sample, whatever the number of stored entries.
    EXPECT_EQ(max.getCounter(), c.input.size());

    // One sample at a time gives the same.
    SlidingMax single(c.capacity);
    single.window = c.window;
    std::vector<float> y = c.input;
    for (float& v : y)
        single.process(&v, 1);
    expectSame(y, c.expected, c.name + " sample by sample");
}

// Each output is the largest of the present input and the window - 1 before it; nothing before the
// first sample counts. In the falling ramp with window 3, output 3 is max(4, 3, 2) = 4, so a fall
// shows two samples late while a rise shows at once.
INSTANTIATE_TEST_SUITE_P(
    Blocks, SlidingMaxCases,
    ::testing::Values(
        SlidingMaxCase{"window1", 1, 4, {0.3f, -1.0f, 2.0f, 0.5f, 0.5f}, {0.3f, -1.0f, 2.0f, 0.5f, 0.5f}},
        SlidingMaxCase{"fallingRampDelayed", 3, 3, {5, 4, 3, 2, 1, 0}, {5, 5, 5, 4, 3, 2}},
        SlidingMaxCase{"constant", 4, 4, {0.7f, 0.7f, 0.7f, 0.7f, 0.7f, 0.7f}, {0.7f, 0.7f, 0.7f, 0.7f, 0.7f, 0.7f}},
        // Two equal maxima at 0 and 2: the older one holds until it expires at sample 3, then the
        // newer one takes over without a gap until it expires at sample 5.
        SlidingMaxCase{"equalMaxima", 3, 3, {1, 0, 1, 0, 0, 0}, {1, 1, 1, 1, 1, 0}},
        SlidingMaxCase{"risingRampAtOnce", 3, 3, {1, 2, 3, 4}, {1, 2, 3, 4}},
        SlidingMaxCase{"peakExpires", 2, 2, {0, 9, 1, 1, 1}, {0, 9, 9, 1, 1}}),
    [](const auto& info) { return info.param.name; });

TEST(SlidingMaxTest, EqualMaximaKeepTheOlderEntry)
{
    SlidingMax max(3);
    max.window = 3;
    float x[] = {1.0f, 1.0f};
    max.process(x, 2);
    ASSERT_EQ(max.size(), 2u); // the equal newer value does not push the older one out
    EXPECT_EQ(max.oldest().position, 0u);
    EXPECT_EQ(max.newest().position, 1u);
}

TEST(SlidingMaxTest, ClearKeepsTheCounterAndCapacityKeepsTheOldest)
{
    SlidingMax max(4);
    max.window = 4;
    // With falling input every value may still become the maximum once the older ones expire, so
    // all four are stored.
    float x[] = {4.0f, 3.0f, 2.0f, 1.0f};
    max.process(x, 4);
    ASSERT_EQ(max.size(), 4u);
    // Reducing the capacity drops the newest entries, 2 and 1, and keeps the current maximum.
    max.setCapacity(2);
    EXPECT_EQ(max.size(), 2u);
    EXPECT_EQ(max.oldest().value, 4.0f);
    EXPECT_EQ(max.newest().value, 3.0f);
    max.clear();
    EXPECT_EQ(max.size(), 0u);
    EXPECT_EQ(max.getCounter(), 4u);
    // A negative value shows both that the old entries are gone and that an empty block does not
    // start from a floor of zero.
    float y = -2.0f;
    max.process(&y, 1);
    EXPECT_EQ(y, -2.0f);
    // Positions go on from the counter that clear has kept, so the first new entry is at 4 and not
    // at 0.
    EXPECT_EQ(max.oldest().position, 4u);
}

TEST(MovingAverageTest, FirstLengthFillsWithZerosSoTheOutputRises)
{
    MovingAverage avg(8);
    // The ring starts as four zeros and the divisor is the full length from the start: one sample
    // of 1 gives 1/4, two give 2/4.
    avg.setLength(4);
    EXPECT_EQ(avg.getLength(), 4u);
    EXPECT_EQ(avg.getSum(), 0.0);
    std::vector<float> x(6, 1.0f);
    avg.process(x.data(), 6);
    expectSame(x, {0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 1.0f}, "rising average");
}

TEST(MovingAverageTest, GrowingKeepsTheAverage)
{
    MovingAverage avg(8);
    avg.setLength(4);
    std::vector<float> x(5, 0.5f);
    // Five samples in a ring of four wrap the index to 1, so the growth below happens in the
    // middle of the ring.
    avg.process(x.data(), 5);
    ASSERT_EQ(x.back(), 0.5f);
    ASSERT_EQ(avg.getIndex(), 1u);
    avg.setLength(8);
    EXPECT_EQ(avg.getLength(), 8u);
    EXPECT_EQ(avg.getIndex(), 1u);
    // The sum is scaled with the length, 2.0 * 8 / 4 = 4.0, and the new entries hold the average
    // 0.5. Sum and entries must agree, or the output would drift as old entries are replaced.
    EXPECT_DOUBLE_EQ(avg.getSum(), 4.0);
    for (std::uint32_t k = 0; k < 8; ++k)
        EXPECT_EQ(avg.at(k), 0.5f) << k;
    std::vector<float> y(20, 0.5f);
    avg.process(y.data(), 20);
    for (float v : y)
        EXPECT_EQ(v, 0.5f);
    EXPECT_EQ(avg.getReserved(), 8u); // no growth beyond the reserve
}

TEST(MovingAverageTest, GrowingInsertsCopiesAtTheIndex)
{
    MovingAverage avg(6);
    avg.setLength(3);
    float x[] = {3.0f, 6.0f}; // ring {3, 6, 0}, index 2, sum 9
    avg.process(x, 2);
    ASSERT_EQ(avg.getIndex(), 2u);
    // Scaling gives 9 * 5 / 3 = 15, which is also the sum of the new ring, 3 + 6 + 3 + 3 + 0.
    avg.setLength(5); // sum 15, copies of 3 at the index, {3, 6, 3, 3, 0}
    EXPECT_DOUBLE_EQ(avg.getSum(), 15.0);
    EXPECT_EQ(avg.getIndex(), 2u);
    const float want[] = {3.0f, 6.0f, 3.0f, 3.0f, 0.0f};
    for (std::uint32_t k = 0; k < 5; ++k)
        EXPECT_EQ(avg.at(k), want[k]) << k;
}

TEST(MovingAverageTest, ShrinkingKeepsTheFirstEntriesAndTheIndexInside)
{
    MovingAverage avg(8);
    avg.setLength(8);
    std::vector<float> x = {1, 2, 3, 4, 5, 6, 7};
    avg.process(x.data(), 7);
    ASSERT_EQ(avg.getIndex(), 7u);
    avg.setLength(4);
    EXPECT_EQ(avg.getLength(), 4u);
    EXPECT_EQ(avg.getIndex(), 3u);
    // The seven inputs add to 28 over a length of 8. Scaling to 14 over 4 keeps the average at
    // 3.5; the sum is not recomputed from the entries 1 to 4 that remain.
    EXPECT_DOUBLE_EQ(avg.getSum(), 4.0 * 28.0 / 8.0);
    for (std::uint32_t k = 0; k < 4; ++k)
        EXPECT_EQ(avg.at(k), static_cast<float>(k + 1));
    float y = 10.0f;
    avg.process(&y, 1); // replaces the entry 4 at index 3
    EXPECT_EQ(avg.getIndex(), 0u);
    // The subtracted value is the entry being replaced: 14 + 10 - 4 = 20, divided by 4 gives 5.
    // The index then wraps from 3 to 0.
    EXPECT_EQ(y, static_cast<float>((14.0 + 10.0 - 4.0) / 4.0));
    avg.setLength(0); // not a ring: ignored
    EXPECT_EQ(avg.getLength(), 4u);
}

TEST(MovingAverageTest, TheDoubleSumDoesNotDrift)
{
    MovingAverage avg(4);
    avg.setLength(4);
    std::vector<float> x(4000);
    // Next to sums around 2e6 a float has steps of 0.125 and would lose the 1e-3 samples on each
    // update. Four zeros then empty the ring, so whatever is left in the output is accumulated
    // error.
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = i % 2 == 0 ? 1.0e6f : 1.0e-3f;
    avg.process(x.data(), 4000);
    std::vector<float> zero(4, 0.0f);
    avg.process(zero.data(), 4);
    EXPECT_NEAR(zero[3], 0.0f, 1.0e-6f);
}

// rise and fall are the largest steps allowed per sample, both given as positive numbers, and
// start is the output before the first sample.
struct SlewCase
{
    std::string name;
    float rise, fall, start;
    std::vector<float> input, expected;
};

class SlewLimiterCases : public ::testing::TestWithParam<SlewCase>
{
};

TEST_P(SlewLimiterCases, LimitsEachStep)
{
    const SlewCase& c = GetParam();
    SlewLimiter s{c.rise, c.fall, c.start};
    std::vector<float> x = c.input;
    s.process(x.data(), static_cast<std::uint32_t>(x.size()));
    expectSame(x, c.expected, c.name);
    // The state must be the last output, since the next block continues from it.
    EXPECT_EQ(s.state, c.expected.back());
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, SlewLimiterCases,
    ::testing::Values(SlewCase{"unlimited", FLT_MAX, FLT_MAX, 0.0f, {0.3f, -0.7f, 1e20f, 0.1f}, {0.3f, -0.7f, 1e20f, 0.1f}},
                      SlewCase{"neverFalls", FLT_MAX, 0.0f, 0.0f, {1.0f, 0.0f, -5.0f, 2.0f}, {1.0f, 1.0f, 1.0f, 2.0f}},
                      SlewCase{"steps", 0.5f, 0.25f, 0.0f, {2.0f, 2.0f, 2.0f, 2.0f, 0.0f, 0.0f}, {0.5f, 1.0f, 1.5f, 2.0f, 1.75f, 1.5f}},
                      SlewCase{"exactLimit", 0.5f, 0.5f, 1.0f, {1.5f, 1.0f}, {1.5f, 1.0f}}),
    [](const auto& info) { return info.param.name; });

TEST(EnvelopeFollowerTest, ZeroCoefficientsPassAndOthersFollowOnePole)
{
    // A coefficient is the weight of the old state: output = (1 - c) * input + c * state. With 0
    // nothing of the past remains and the input passes.
    EnvelopeFollower f{0.0f, 0.0f, 0.0f};
    std::vector<float> x = {0.1f, 0.9f, 0.2f, 0.0f};
    f.processInPlace(x.data(), 4);
    expectSame(x, {0.1f, 0.9f, 0.2f, 0.0f}, "coefficients 0");

    EnvelopeFollower g{0.75f, 0.5f, 0.0f}; // release 0.75, attack 0.5
    std::vector<float> y = {1.0f, 1.0f, 0.0f, 0.5f};
    g.processInPlace(y.data(), 4);
    // rise: 0.5, 0.75; fall: 0.5625; 0.5 < 0.5625 falls: 0.25 x 0.5 + 0.75 x 0.5625
    expectSame(y, {0.5f, 0.75f, 0.5625f, 0.25f * 0.5f + 0.75f * 0.5625f}, "one-pole");
    // An input equal to the state counts as rising.
    EnvelopeFollower h{1.0f, 0.0f, 0.4f};
    float z = 0.4f;
    h.processInPlace(&z, 1);
    EXPECT_EQ(z, 0.4f);
}

TEST(DualReleaseSmootherTest, BlendZeroIsOneFastOnePole)
{
    // The empty braces set the states to zero, so the smoother starts from silence.
    DualReleaseSmoother d{};
    d.fastReleaseCoefficient = 0.5f;
    d.slowReleaseCoefficient = 0.9f;
    d.attackCoefficient = 0.25f;
    // With blend 0 the slow coefficient 0.9 must not show in the output. The reference gets the
    // same values in the order release, attack, state.
    d.blend = 0.0f;
    EnvelopeFollower single{0.5f, 0.25f, 0.0f};
    std::vector<float> x = {1.0f, 1.0f, 0.0f, 0.0f, 0.5f, 2.0f, 0.0f};
    std::vector<float> y = x;
    d.process(x.data(), static_cast<std::uint32_t>(x.size()));
    single.processInPlace(y.data(), static_cast<std::uint32_t>(y.size()));
    for (std::size_t i = 0; i < x.size(); ++i)
        EXPECT_FLOAT_EQ(x[i], y[i]) << i;
}

TEST(DualReleaseSmootherTest, BlendMixesFastAndSlowRelease)
{
    DualReleaseSmoother d{};
    d.fastReleaseCoefficient = 0.5f;
    d.slowReleaseCoefficient = 0.75f;
    d.attackCoefficient = 0.0f;
    d.blend = 0.5f;
    std::vector<float> x = {1.0f, 0.0f, 0.0f};
    d.process(x.data(), 3);
    // rise at once to 1; then fast 0.5, slow 0.75 -> 0.625; fast 0.25, slow 0.5625 -> 0.40625
    expectSame(x, {1.0f, 0.625f, 0.40625f}, "blend 0.5");
    // Fast and slow states decay separately and only the output mixes them: 0.5 * 0.25 + 0.5 *
    // 0.5625 = 0.40625. Feeding the mix back into either state would give other values.
    EXPECT_EQ(d.fastState, 0.25f);
    EXPECT_EQ(d.slowState, 0.5625f);
    EXPECT_EQ(d.output, 0.40625f);
}

// The block replaces its input by 1 or 0. It opens strictly above open and closes strictly below
// close, so a value equal to a threshold changes nothing.
struct GateCase
{
    std::string name;
    float open, close;
    std::int32_t hold;
    std::vector<float> input, expected;
};

class HoldGateCases : public ::testing::TestWithParam<GateCase>
{
};

TEST_P(HoldGateCases, OpensClosesAndHolds)
{
    const GateCase& c = GetParam();
    HoldGate g{};
    std::vector<float> x = c.input;
    g.process(x.data(), c.open, c.close, c.hold, static_cast<std::uint32_t>(x.size()));
    expectSame(x, c.expected, c.name);

    // Single-sample calls match only if the open flag and the remaining hold survive between
    // calls.
    HoldGate s{};
    std::vector<float> y = c.input;
    for (float& v : y)
        s.process(&v, c.open, c.close, c.hold, 1);
    expectSame(y, c.expected, c.name + " sample by sample");
}

// The closing sample uses up one count of the hold: hold 3 gives two more ones, and hold 1 gives
// none, just like hold 0. Reopening starts the hold afresh at the next closing.
INSTANTIATE_TEST_SUITE_P(
    Blocks, HoldGateCases,
    ::testing::Values(
        // Closes at sample 2: held 1 at 2 and 3, 0 from 4 on.
        GateCase{"hold3", 0.5f, 0.5f, 3, {1, 1, 0, 0, 0, 0}, {1, 1, 1, 1, 0, 0}},
        GateCase{"hold1", 0.5f, 0.5f, 1, {1, 0, 0}, {1, 0, 0}},
        GateCase{"hold0", 0.5f, 0.5f, 0, {1, 0, 0}, {1, 0, 0}},
        // Reopens during the hold.
        GateCase{"hold3Reopens", 0.5f, 0.5f, 3, {1, 0, 1, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 0, 0}},
        GateCase{"openThresholdExactlyStaysShut", 0.5f, 0.25f, 0, {0.5f, 0.5f, 0.51f}, {0, 0, 1}},
        GateCase{"closeThresholdExactlyKeepsOpen", 0.5f, 0.25f, 0, {0.6f, 0.25f, 0.25f, 0.24f}, {1, 1, 1, 0}},
        GateCase{"hysteresis", 0.5f, 0.25f, 0, {0.4f, 0.6f, 0.4f, 0.3f, 0.2f, 0.4f, 0.6f}, {0, 1, 1, 1, 0, 0, 1}}),
    [](const auto& info) { return info.param.name; });

TEST(HoldGateTest, ASampleThatClosesCannotReopenTheGate)
{
    // The gate was open at the start of the sample, so the open test is skipped even when the
    // close threshold lies above the open one.
    HoldGate g{1, 0};
    // 0.6 is above the open threshold 0.5 and below the close threshold 0.7, so the order of the
    // two tests decides the result.
    float x = 0.6f;
    g.process(&x, 0.5f, 0.7f, 0, 1);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(g.open, 0);
}

} // namespace

// Clearing keeps the length and forgets the past: the output rises from zero as after the first
// setLength.
TEST(MovingAverageTest, ClearForgetsThePastAndKeepsTheLength)
{
    MovingAverage avg(8);
    avg.setLength(4);
    std::vector<float> v(10, 3.0f);
    avg.process(v.data(), static_cast<std::uint32_t>(v.size()));
    EXPECT_FLOAT_EQ(v.back(), 3.0f);
    avg.clear();
    EXPECT_EQ(avg.getLength(), 4u);
    EXPECT_EQ(avg.getIndex(), 0u);
    EXPECT_EQ(avg.getSum(), 0.0);
    // Had the old samples stayed in the ring, the first output would be (9 + 2) / 4 = 2.75 and not
    // 2 / 4 = 0.5.
    std::vector<float> w(5, 2.0f);
    avg.process(w.data(), static_cast<std::uint32_t>(w.size()));
    EXPECT_FLOAT_EQ(w[0], 0.5f);
    EXPECT_FLOAT_EQ(w[1], 1.0f);
    EXPECT_FLOAT_EQ(w[3], 2.0f);
    EXPECT_FLOAT_EQ(w[4], 2.0f);
}
