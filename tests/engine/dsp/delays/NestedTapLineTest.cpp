#include "engine/dsp/delays/NestedTapLine.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace zeq;
using zeqtest::AllocationCounter;

namespace
{

NestedTapLine lineWith(std::uint32_t crossfade, std::size_t history = 4096)
{
    NestedTapLine line;
    line.resizeHistory(history);
    line.setCrossfadeLength(crossfade);
    return line;
}

void setPattern(NestedTapLine& line, std::int32_t firstInterval, double gain)
{
    for (int k = 0; k < NestedTapLine::kTaps; ++k)
        line.taps[static_cast<std::size_t>(k)] = {k == 0 ? firstInterval : 3 + k, gain * (k % 2 == 0 ? 1.0 : -1.0)};
}

std::int32_t totalOf(std::int32_t firstInterval)
{
    std::int32_t t = firstInterval;
    for (int k = 1; k < NestedTapLine::kTaps; ++k)
        t += 3 + k;
    return t;
}

void run(NestedTapLine& line, std::uint32_t frames)
{
    std::vector<float> silence(frames, 0.0f);
    line.process(silence.data(), frames);
}

TEST(NestedTapLine, CrossfadeEndsOnTheNewPattern)
{
    NestedTapLine line = lineWith(100);
    setPattern(line, 10, 0.4);
    line.requestChange();
    EXPECT_EQ(line.getMode(), 1);
    EXPECT_EQ(line.set(0).size(), line.set(1).size()); // merged: the same delays in both
    run(line, 100);
    EXPECT_EQ(line.getMode(), 0);
    EXPECT_EQ(line.getCurrentSet(), 1);
    const auto& s = line.set(1);
    ASSERT_EQ(s.size(), 16u);
    EXPECT_EQ(s.front().first, totalOf(10));
    for (std::size_t k = 1; k < s.size(); ++k)
        EXPECT_LT(s[k].first, s[k - 1].first);
    EXPECT_EQ(s.back().first, 3 + 15);
    for (const NestedTapLine::Tap& t : s)
        EXPECT_NE(t.second, 0.0);
    EXPECT_EQ(line.total(1), totalOf(10));
}

// A second change during a crossfade waits for it, then fades to the latest pattern.
TEST(NestedTapLine, ChangeDuringACrossfadeIsQueued)
{
    NestedTapLine line = lineWith(64);
    setPattern(line, 10, 0.4);
    line.requestChange();
    run(line, 20);
    setPattern(line, 30, 0.2);
    line.requestChange();
    EXPECT_EQ(line.getMode(), 2);
    run(line, 44);
    EXPECT_EQ(line.getMode(), 1);
    EXPECT_EQ(line.getCrossfadeCount(), 0u);
    EXPECT_EQ(line.total(1 - line.getCurrentSet()), totalOf(30));
    run(line, 64);
    EXPECT_EQ(line.getMode(), 0);
    EXPECT_EQ(line.total(line.getCurrentSet()), totalOf(30));
    EXPECT_EQ(line.set(line.getCurrentSet()).front().first, totalOf(30));
}

// With every gain 0 the line is a plain delay of the pattern's total.
TEST(NestedTapLine, ZeroGainsArePlainDelay)
{
    NestedTapLine line = lineWith(32);
    setPattern(line, 7, 0.0);
    line.requestChange();
    run(line, 32);
    ASSERT_EQ(line.getMode(), 0);
    EXPECT_TRUE(line.set(line.getCurrentSet()).empty());
    const std::int32_t T = totalOf(7);
    std::vector<float> x(static_cast<std::size_t>(T) + 50, 0.0f);
    x[3] = 1.0f;
    line.process(x.data(), static_cast<std::uint32_t>(x.size()));
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ(x[i], i == static_cast<std::size_t>(T) + 3 ? 1.0f : 0.0f) << i;
}

// Nested all-passes keep the energy: an impulse through a steady pattern comes out whole.
TEST(NestedTapLine, SteadyPatternIsLossless)
{
    NestedTapLine line = lineWith(16, 1 << 16);
    setPattern(line, 40, 0.5);
    line.requestChange();
    run(line, 16);
    std::vector<float> x(60000, 0.0f);
    x[0] = 1.0f;
    line.process(x.data(), static_cast<std::uint32_t>(x.size()));
    double energy = 0.0;
    for (float v : x)
        energy += double(v) * v;
    EXPECT_NEAR(energy, 1.0, 1e-3);
    line.reset();
    EXPECT_EQ(line.getMode(), 0);
}

// The sets keep room for two merged patterns, in copies too: a change takes no memory.
TEST(NestedTapLine, ChangesOfACopyTakeNoMemory)
{
    NestedTapLine line = lineWith(32);
    setPattern(line, 10, 0.4);
    line.requestChange();
    run(line, 32);
    NestedTapLine copy(line);
    setPattern(copy, 25, 0.3);
    std::vector<float> block(64, 0.0f);
    AllocationCounter::clear();
    {
        AllocationCounter::Scope counting;
        copy.requestChange();
        copy.process(block.data(), 64);
    }
    EXPECT_EQ(copy.getMode(), 0);
    EXPECT_EQ(copy.total(copy.getCurrentSet()), totalOf(25));
    if (!AllocationCounter::available())
        GTEST_SKIP() << "allocation counting needs a sanitizer build";
    EXPECT_EQ(AllocationCounter::count(), 0);
}

} // namespace

namespace
{

// Two requests inside one crossfade: the first pattern fades in completely, then the second one
// fades in over another crossfade, so it is current after two crossfade lengths and not before.
TEST(NestedTapLine, SecondRequestWaitsForTheFirstCrossfade)
{
    constexpr std::uint32_t L = 50;
    NestedTapLine line = lineWith(L);
    setPattern(line, 10, 0.4);
    line.requestChange();
    run(line, 5);
    setPattern(line, 30, 0.2);
    line.requestChange();
    run(line, L - 6);
    EXPECT_EQ(line.getMode(), 2) << "the first crossfade was cut short";
    EXPECT_EQ(line.getCurrentSet(), 0);
    run(line, 1);
    // The first pattern is now current and is faded out toward the second.
    EXPECT_EQ(line.getMode(), 1);
    EXPECT_EQ(line.total(line.getCurrentSet()), totalOf(10));
    run(line, L - 1);
    EXPECT_EQ(line.getMode(), 1);
    run(line, 1);
    EXPECT_EQ(line.getMode(), 0);
    EXPECT_EQ(line.total(line.getCurrentSet()), totalOf(30));
    ASSERT_EQ(line.set(line.getCurrentSet()).size(), 16u);
    for (const NestedTapLine::Tap& t : line.set(line.getCurrentSet()))
        EXPECT_NEAR(std::fabs(t.second), 0.2, 1e-12);
}

// A reset during a crossfade drops it: the line stays on its current set in steady mode, and the
// entries merged for the dropped change do not pile up over further changes.
TEST(NestedTapLine, ResetDuringACrossfadeKeepsTheCurrentSet)
{
    NestedTapLine line = lineWith(40);
    setPattern(line, 10, 0.4);
    line.requestChange();
    run(line, 40);
    ASSERT_EQ(line.getCurrentSet(), 1);
    for (int k = 0; k < 5; ++k)
    {
        setPattern(line, 20 + 7 * k, 0.3);
        line.requestChange();
        run(line, 13);
        line.reset();
        EXPECT_EQ(line.getMode(), 0);
        EXPECT_EQ(line.getCurrentSet(), 1);
        EXPECT_EQ(line.total(1), totalOf(10));
        EXPECT_LE(line.set(1).size(), 16u);
    }
    // Steady on the first pattern: an impulse comes out as from a line that never saw the changes.
    NestedTapLine reference = lineWith(40);
    setPattern(reference, 10, 0.4);
    reference.requestChange();
    run(reference, 40);
    reference.reset();
    std::vector<float> x(300, 0.0f);
    x[0] = 1.0f;
    std::vector<float> r = x;
    line.process(x.data(), static_cast<std::uint32_t>(x.size()));
    reference.process(r.data(), static_cast<std::uint32_t>(r.size()));
    EXPECT_EQ(line.getMode(), 0);
    EXPECT_EQ(x, r);
    EXPECT_NE(x[static_cast<std::size_t>(totalOf(10))], 0.0f);
}

} // namespace
