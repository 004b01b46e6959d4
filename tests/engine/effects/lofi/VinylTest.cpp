/*
 * Tests the Vinyl effect by rendering known input through a BenchRig and by reading or setting its
 * shared processing state directly. The state holds the live counters for dust, scratches, noise
 * loops and rotation, while the sample tables converted to the current rate sit on the effect
 * itself, so checks on rendered noise and scratches compare the output with those tables.
 * Converted tables and scratch marks are looked at only once a rig has been built around the
 * effect. Setters act on the state at once, which lets many checks follow a parameter change
 * without rendering. Random events are tested by their ranges or by seeding the generator.
 */
#include "engine/effects/lofi/Vinyl.h"

#include "support/effectbench/EffectBench.h"
#include "utils/platform/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace zeq;
using namespace zeqtest;

namespace
{

std::unique_ptr<BasicProcessingElement> vinyl(const BenchValues& values = {})
{
    std::unique_ptr<BasicProcessingElement> e = createEffect("Vinyl");
    if (e)
        applyValues(*e, values);
    return e;
}

// The cast is unchecked, so pass only a Vinyl effect. The result refers to the live state: a test
// sees changes after each render or setter call and can also force a field.
VinylState& stateOf(BasicProcessingElement& e)
{
    return static_cast<VinylState&>(*e.getProcessingSharedState());
}

Vinyl& tablesOf(BasicProcessingElement& e)
{
    return static_cast<Vinyl&>(e);
}

const unsigned blocks[] = {512};

float largestStep(const std::vector<float>& a)
{
    float top = 0.0f;
    for (std::size_t i = 1; i < a.size(); ++i)
        top = std::max(top, std::fabs(a[i] - a[i - 1]));
    return top;
}

// Needs at least two values: with one the mean divides 0 by 0, and with none size() - 1 wraps
// round.
double rmsStep(const std::vector<float>& a)
{
    double sum = 0.0;
    for (std::size_t i = 1; i < a.size(); ++i)
        sum += static_cast<double>(a[i] - a[i - 1]) * (a[i] - a[i - 1]);
    return std::sqrt(sum / static_cast<double>(a.size() - 1));
}

TEST(Vinyl, DefaultsPassTheSignalAt44k)
{
    auto e = vinyl();
    ASSERT_NE(e, nullptr);
    BenchRig rig(*e, 44100.0f, 2, 512);
    const Channels in = benchNoise(2, 20000, 3);
    const Channels out = rig.render(in, blocks);
    for (unsigned c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < in[c].size(); ++i)
            ASSERT_NEAR(out[c][i], in[c][i], 1e-6f) << "channel " << c << " frame " << i;
}

TEST(Vinyl, DefaultsAt96kLowPassAt25k)
{
    auto e = vinyl();
    BenchRig rig(*e, 96000.0f, 1, 512);
    const unsigned n = 32768;
    auto tone = [&](double hz)
    {
        Channels in(1, std::vector<float>(n));
        for (unsigned i = 0; i < n; ++i)
            in[0][i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * hz * i / 96000.0));
        return in;
    };
    // Measures the RMS of the second half, after the filters have settled, relative to a sine of
    // amplitude 0.5, so an unchanged tone gives 1.
    auto level = [&](const Channels& out)
    {
        double s = 0.0;
        for (unsigned i = n / 2; i < n; ++i)
            s += static_cast<double>(out[0][i]) * out[0][i];
        return std::sqrt(s / (n / 2)) / (0.5 / std::sqrt(2.0));
    };
    const double low = level(rig.render(tone(1000.0), blocks));
    // Clears the 1 kHz tone's filter histories, so they cannot leak into the 40 kHz measurement.
    e->reset();
    const double high = level(rig.render(tone(40000.0), blocks));
    EXPECT_NEAR(low, 1.0, 0.01);
    EXPECT_LT(high, 0.1) << "four low-pass sections at 25 kHz leave 40 kHz far down";
}

TEST(Vinyl, FramesPerRevolution)
{
    // Types 0, 1 and 2 match 33 1/3, 45 and 78 turns per minute: frames are rate * 60 / speed,
    // such as 44100 * 60 / 78 = 33923.08, kept as 33923.
    struct Case
    {
        double rate;
        int type;
        std::uint32_t frames;
    } cases[] = {{44100, 0, 79380}, {44100, 1, 58800}, {44100, 2, 33923},
                 {48000, 0, 86400}, {48000, 1, 64000}, {48000, 2, 36923}, {96000, 2, 73846}};
    for (const Case& c : cases)
        EXPECT_EQ(VinylState::framesPerRevolutionFor(c.rate, c.type), c.frames) << c.rate << " Hz, type " << c.type;

    auto e = vinyl({{"RPMType", 1}});
    BenchRig rig(*e, 44100.0f, 2, 64);
    EXPECT_EQ(stateOf(*e).framesPerRevolution, 58800u);
    e->setIntParameter(Vinyl::rpmTypeId(), 2);
    EXPECT_EQ(stateOf(*e).framesPerRevolution, 33923u);
}

TEST(Vinyl, WearIndexAndCurve)
{
    // The index is wear / 10 rounded to nearest with halves going up: 4.9 stays at 0, 5 gives 1,
    // 44 gives 4 and 95 gives 10.
    const std::pair<float, int> indices[] = {{0, 0}, {4.9f, 0}, {5, 1}, {41, 4}, {44, 4}, {46, 5}, {95, 10}, {100, 10}};
    for (auto [w, k] : indices)
        EXPECT_EQ(VinylState::wearIndexFor(w), k) << w;
    for (float x : {0.0f, 0.1f, 0.3f, 0.5f, 0.9f, 1.0f, -0.7f})
        EXPECT_FLOAT_EQ(VinylState::wearCurve(0, x), x);
    // Row 10 is flat from 0.136 upwards, even past 1, and the curve mirrors for negative input.
    for (float x : {0.136f, 0.2f, 0.5f, 0.999f, 1.0f, 1.7f})
    {
        EXPECT_NEAR(VinylState::wearCurve(10, x), 0.121f, 1e-6f) << x;
        EXPECT_NEAR(VinylState::wearCurve(10, -x), -0.121f, 1e-6f) << x;
    }
    // Inside a segment of row 1: between (0.4, 0.4) and (0.836, 0.72).
    EXPECT_NEAR(VinylState::wearCurve(1, 0.618f), 0.4f + 0.218f * 0.32f / 0.436f, 1e-6f);
    // Above 1 the last segment goes on: row 1 rises 0.03 per 0.164.
    EXPECT_NEAR(VinylState::wearCurve(1, 1.164f), 0.78f, 1e-5f);
}

TEST(Vinyl, WearRedesignsOnlyWhenItsIndexChanges)
{
    auto e = vinyl({{"Wear", 41}});
    BenchRig rig(*e, 44100.0f, 1, 256);
    const Channels loud(1, std::vector<float>(256, 0.8f));
    rig.render(loud, blocks);
    EXPECT_EQ(stateOf(*e).wearIndex, 4);
    // 41 to 44: the filters keep their histories, so a silent block still rings.
    e->setFloatParameter(Vinyl::wearId(), 44.0f);
    Channels quiet = rig.render(benchSilence(1, 64), blocks);
    EXPECT_NE(quiet[0][0], 0.0f);
    rig.render(loud, blocks);
    // 44 to 46: new filters, cleared histories: silence stays silent.
    e->setFloatParameter(Vinyl::wearId(), 46.0f);
    EXPECT_EQ(stateOf(*e).wearIndex, 5);
    quiet = rig.render(benchSilence(1, 64), blocks);
    for (float v : quiet[0])
        ASSERT_EQ(v, 0.0f);
}

TEST(Vinyl, DustWaitsFollowTheAmount)
{
    // The longest waits are 5 seconds scaled by what the amount leaves of 100: 50 gives 0.5 *
    // 220500 = 110250 frames at 44100 Hz, and 100 leaves no wait.
    struct Case
    {
        float amount;
        std::int32_t longest; // W rounded
    } cases[] = {{100, 0}, {50, 110250}, {90, 22050}, {1, 218295}};
    for (const Case& c : cases)
    {
        auto e = vinyl({{"DustAmount", c.amount}});
        BenchRig rig(*e, 44100.0f, 1, 64);
        VinylState& s = stateOf(*e);
        std::int32_t top = 0, bottom = 1 << 30;
        std::vector<int> tablesSeen(13, 0);
        for (int k = 0; k < 2000; ++k)
        {
            // Each call draws a table and a wait and rewinds the position, so 2000 draws can be
            // sampled without rendering any dust.
            s.scheduleDust(false);
            ASSERT_EQ(s.dustActive, 1);
            ASSERT_EQ(s.dustPosition, 0);
            ASSERT_GE(s.dustTable, 0);
            ASSERT_LT(s.dustTable, 13);
            ++tablesSeen[static_cast<std::size_t>(s.dustTable)];
            top = std::max(top, s.dustCountdown);
            bottom = std::min(bottom, s.dustCountdown);
        }
        EXPECT_GE(bottom, 0) << c.amount;
        EXPECT_LE(top, c.longest) << c.amount;
        // If the waits are evenly spread, the chance that 2000 draws all miss the top 5 percent is
        // 0.95^2000, practically nil. The same goes for the bottom check.
        EXPECT_GE(top, static_cast<std::int32_t>(0.95 * c.longest)) << c.amount << ": the waits span the range";
        EXPECT_LE(bottom, static_cast<std::int32_t>(0.05 * c.longest)) << c.amount;
        for (int n : tablesSeen)
            EXPECT_GT(n, 0) << "every dust table is drawn";
    }
    // No dust: inactive.
    auto e = vinyl();
    BenchRig rig(*e, 44100.0f, 1, 64);
    EXPECT_EQ(stateOf(*e).dustActive, 0);
}

TEST(Vinyl, DustAtFullAmountFollowsEachSampleWithTheNext)
{
    auto e = vinyl({{"DustAmount", 100}, {"DustGain", 0}});
    // Blocks of one frame let the state be inspected after every single sample.
    BenchRig rig(*e, 44100.0f, 1, 1);
    const VinylState& s = stateOf(*e);
    const unsigned one[] = {1};
    int starts = 0;
    std::int32_t lastPosition = s.dustPosition;
    for (int f = 0; f < 40000; ++f)
    {
        const Channels out = rig.render(benchSilence(1, 1), one);
        ASSERT_EQ(s.dustActive, 1);
        ASSERT_EQ(s.dustCountdown, 0) << "frame " << f << ": no wait between dust samples";
        if (s.dustPosition < lastPosition)
            ++starts;
        lastPosition = s.dustPosition;
    }
    // The longest table has 12288 values at this rate, so three full tables take at most 36864 of
    // the 40000 frames. Each drop in position marks one handover.
    EXPECT_GE(starts, 3) << "each table is followed at once by the next";
}

TEST(Vinyl, ScratchMarkCounts)
{
    // The count is amount / 10 rounded with halves up, so 5 already gives one mark and 55 gives 6.
    const std::pair<float, int> counts[] = {{0, 0}, {4, 0}, {5, 1}, {30, 3}, {31, 3}, {55, 6}, {100, 10}};
    for (auto [amount, n] : counts)
    {
        EXPECT_EQ(VinylState::scratchMarkCountFor(amount), n) << amount;
        auto e = vinyl({{"ScratchAmount", amount}});
        BenchRig rig(*e, 44100.0f, 1, 64);
        const VinylState& s = stateOf(*e);
        ASSERT_EQ(s.scratchMarks.size(), static_cast<std::size_t>(n)) << amount;
        for (const VinylState::ScratchMark& m : s.scratchMarks)
        {
            EXPECT_GE(m.table, 0);
            EXPECT_LT(m.table, 3);
            EXPECT_GE(m.trigger, 0);
            // 79380 is one revolution at the default speed and 44100 Hz; the rotation counter
            // would never reach a trigger beyond it.
            EXPECT_LT(m.trigger, 79380);
        }
    }
    // 30 to 31 keeps the same three marks where they are.
    auto e = vinyl({{"ScratchAmount", 30}});
    BenchRig rig(*e, 44100.0f, 1, 64);
    std::vector<std::int32_t> before;
    for (const auto& m : stateOf(*e).scratchMarks)
        before.push_back(m.trigger);
    e->setFloatParameter(Vinyl::scratchAmountId(), 31.0f);
    std::vector<std::int32_t> after;
    for (const auto& m : stateOf(*e).scratchMarks)
        after.push_back(m.trigger);
    EXPECT_EQ(before, after);
}

TEST(Vinyl, AScratchReplacesTheSignalOncePerRevolution)
{
    auto e = vinyl({{"ScratchAmount", 10}, {"ScratchGain", 0}, {"RPMType", 2}});
    BenchRig rig(*e, 44100.0f, 2, 512);
    const VinylState& s = stateOf(*e);
    ASSERT_EQ(s.scratchMarks.size(), 1u);
    const VinylState::ScratchMark mark = s.scratchMarks[0];
    const std::vector<float>& left = tablesOf(*e).scratchLeft[static_cast<std::size_t>(mark.table)];
    const std::vector<float>& right = tablesOf(*e).scratchRight[static_cast<std::size_t>(mark.table)];
    const unsigned revolution = 33923;
    const unsigned frames = 3 * revolution;
    const Channels in(2, std::vector<float>(frames, 0.25f));
    const Channels out = rig.render(in, blocks);
    // Frame f sees the counter at (f + 1) mod the revolution.
    const unsigned first = (static_cast<unsigned>(mark.trigger) + revolution - 1) % revolution;
    for (unsigned lap = 0; lap < 2; ++lap)
    {
        const unsigned at = first + lap * revolution;
        for (std::size_t i = 0; i < left.size(); ++i)
        {
            // Exact equality holds because ScratchGain 0 leaves the table unscaled and the scratch
            // replaces the input instead of adding to it.
            ASSERT_EQ(out[0][at + i], left[i]) << "lap " << lap << " frame " << i;
            ASSERT_EQ(out[1][at + i], right[i]) << "lap " << lap << " frame " << i;
        }
        // A mark with trigger 1 starts on frame 0, where there is no earlier frame to check.
        if (at > 0)
        {
            EXPECT_EQ(out[0][at - 1], 0.25f);
        }
        EXPECT_EQ(out[0][at + left.size()], 0.25f);
    }
}

TEST(Vinyl, ChangingTheSpeedStopsASoundingScratch)
{
    auto e = vinyl({{"ScratchAmount", 10}, {"ScratchGain", 0}});
    BenchRig rig(*e, 44100.0f, 1, 512);
    VinylState& s = stateOf(*e);
    // Puts the mark into mid-scratch by hand, which avoids rendering up to its random trigger.
    s.scratchMarks[0].active = 1;
    s.scratchMarks[0].position = 3;
    e->setIntParameter(Vinyl::rpmTypeId(), 1);
    ASSERT_EQ(s.scratchMarks.size(), 1u);
    EXPECT_EQ(s.scratchMarks[0].active, 0);
    EXPECT_EQ(s.scratchMarks[0].position, 0);
    // Triggers have to fit the shorter revolution of 58800 frames, or a mark at 70000 would never
    // sound.
    EXPECT_LT(s.scratchMarks[0].trigger, 58800);
}

TEST(Vinyl, NoiseLoopsWrapWithinABlock)
{
    auto e = vinyl({{"MechanicalNoiseGain", 0}});
    BenchRig rig(*e, 44100.0f, 2, 4096);
    const std::vector<float>& loop = tablesOf(*e).mechanical;
    ASSERT_EQ(loop.size(), 124930u);
    // With blocks of 4096 the loop's end at 124930 falls 2050 frames into the 31st block, so that
    // block must continue across the join.
    const unsigned frames = 130000;
    const unsigned big[] = {4096};
    const Channels out = rig.render(benchSilence(2, frames), big);
    for (unsigned i = 0; i < frames; ++i)
    {
        ASSERT_EQ(out[0][i], loop[i % loop.size()]) << i;
        ASSERT_EQ(out[1][i], loop[i % loop.size()]) << i;
    }
    EXPECT_EQ(stateOf(*e).mechanicalPhase, frames % loop.size());
    // At their minimum both loops still move on, silently.
    e->setFloatParameter(Vinyl::mechanicalNoiseGainId(), -30.0f);
    const Channels quiet = rig.render(benchSilence(2, 1000), big);
    for (float v : quiet[0])
        ASSERT_EQ(v, 0.0f);
    // 131000 frames have run in all, which leaves 6070 for the mechanical loop and 6837 for the
    // electrical one with its 9551 values at this rate.
    EXPECT_EQ(stateOf(*e).mechanicalPhase, (frames + 1000) % loop.size());
    EXPECT_EQ(stateOf(*e).electricalPhase, (frames + 1000) % 9551);
}

TEST(Vinyl, ElectricalLoopAtOneStepAboveItsMinimum)
{
    auto e = vinyl({{"ElectricalNoiseGain", -29}});
    BenchRig rig(*e, 44100.0f, 1, 512);
    const std::vector<float>& loop = tablesOf(*e).electrical;
    const Channels out = rig.render(benchSilence(1, 9000), blocks);
    // 0.115129255 is ln(10) / 20, so this converts -29 dB to a factor of about 0.0355. The 9000
    // frames stay inside the 9551-value loop, so the index below needs no wrap.
    const float g = std::exp(-29.0f * 0.115129255f);
    for (unsigned i = 0; i < 9000; ++i)
        ASSERT_FLOAT_EQ(out[0][i], loop[i] * g);
}

TEST(Vinyl, MixToMonoAveragesAndResets)
{
    auto e = vinyl({{"MixToMono", 1}});
    BenchRig rig(*e, 44100.0f, 2, 512);
    const Channels in = benchNoise(2, 4096, 5);
    const Channels out = rig.render(in, blocks);
    for (std::size_t i = 0; i < in[0].size(); ++i)
    {
        ASSERT_NEAR(out[0][i], (in[0][i] + in[1][i]) / 2.0f, 1e-6f);
        ASSERT_EQ(out[1][i], out[0][i]);
    }
    // Switching it resets the loops to their start.
    e->setFloatParameter(Vinyl::mechanicalNoiseGainId(), 0.0f);
    rig.render(benchSilence(2, 777), blocks);
    // The loop also advanced through the first 4096 frames, when its gain was still at the
    // default, so the phase counts both renders.
    EXPECT_EQ(stateOf(*e).mechanicalPhase, 4096u + 777u);
    // The reset happens inside the setter: both counters read 0 with no block rendered in between.
    e->setBoolParameter(Vinyl::mixToMonoId(), false);
    EXPECT_EQ(stateOf(*e).mechanicalPhase, 0u);
    EXPECT_EQ(stateOf(*e).rotation, 0u);
}

Channels seededRender(std::uint32_t seed)
{
    // Seeded before the effect is built, since the scratch marks are already drawn by the time the
    // rig exists. The 100000 frames exceed one revolution of 86400, so every mark comes round at
    // least once.
    zeq::srand(seed);
    auto e = vinyl({{"DustAmount", 95}, {"DustGain", 0}, {"ScratchAmount", 60}, {"ScratchGain", -6}, {"Wear", 30}});
    BenchRig rig(*e, 48000.0f, 2, 512);
    return rig.render(benchNoise(2, 100000, 9), blocks);
}

TEST(Vinyl, ASeededGeneratorGivesTheSameEventsTwice)
{
    const Channels a = seededRender(1234);
    const Channels b = seededRender(1234);
    const Channels c = seededRender(98765);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c) << "another seed places the dust and scratches elsewhere";
}

TEST(Vinyl, TablesHaveTheirLengths)
{
    const std::uint32_t dust[] = {3689, 5889, 5889, 4352, 9216, 12289, 8961, 9473, 5505, 7169, 7680, 9856, 5760};
    for (int i = 0; i < Vinyl::dustTableCount; ++i)
    {
        EXPECT_EQ(Vinyl::dustTables[i].count, dust[i]) << "dust " << i;
        EXPECT_EQ(Vinyl::dustTables[i].samples[0], 0) << "dust " << i << " starts silent";
        EXPECT_EQ(Vinyl::dustTables[i].samples[dust[i] - 1], 0) << "dust " << i << " ends silent";
    }
    const std::uint32_t scratch[] = {1808, 919, 2124};
    // Counts are doubled because left and right values share one table.
    for (int i = 0; i < Vinyl::scratchTableCount; ++i)
        EXPECT_EQ(Vinyl::scratchTables[i].count, 2 * scratch[i]) << "scratch " << i;
    EXPECT_EQ(Vinyl::mechanicalTable.count, 124930u);
    EXPECT_EQ(Vinyl::electricalTable.count, 9552u);

    // Converted at 44100 Hz: one value fewer for the interpolated ones, all for the mechanical one.
    auto e = vinyl();
    BenchRig rig(*e, 44100.0f, 1, 64);
    const Vinyl& t = tablesOf(*e);
    for (int i = 0; i < Vinyl::dustTableCount; ++i)
        EXPECT_EQ(t.dust[static_cast<std::size_t>(i)].size(), dust[i] - 1);
    for (int i = 0; i < Vinyl::scratchTableCount; ++i)
    {
        EXPECT_EQ(t.scratchLeft[static_cast<std::size_t>(i)].size(), scratch[i] - 1);
        EXPECT_EQ(t.scratchRight[static_cast<std::size_t>(i)].size(), scratch[i] - 1);
    }
    EXPECT_EQ(t.mechanical.size(), 124930u);
    EXPECT_EQ(t.electrical.size(), 9551u);
    // Dividing by 32768 maps a 16-bit sample to the range from -1 to just below 1.
    EXPECT_FLOAT_EQ(t.mechanical[100], Vinyl::mechanicalTable.samples[100] / 32768.0f);

    // At 48 kHz the interpolated tables grow by the rate ratio.
    auto f = vinyl();
    BenchRig rig48(*f, 48000.0f, 1, 64);
    const float q = 44100.0f / 48000.0f;
    // 3688 source steps read 0.91875 apart give 4014 whole steps plus the first value, so 4015.
    EXPECT_EQ(tablesOf(*f).dust[0].size(), static_cast<std::size_t>(3688.0f / q) + 1);
}

TEST(Vinyl, LoopsCrossTheirEndsWithoutAStep)
{
    for (const Vinyl::SampleTable* table : {&Vinyl::mechanicalTable, &Vinyl::electricalTable})
    {
        std::vector<float> a(table->count);
        for (std::uint32_t i = 0; i < table->count; ++i)
            a[i] = table->samples[i] / 32768.0f;
        // First and second differences across the join, against their spread inside the loop.
        const float join = std::fabs(a.front() - a.back());
        EXPECT_LE(join, 3.0 * rmsStep(a)) << table->count << " values: the end meets the start";
        std::vector<float> slope(a.size());
        // The modulo makes the last slope the step from the end back to the start, so comparing
        // the first and last slopes measures the bend at the join.
        for (std::size_t i = 0; i < a.size(); ++i)
            slope[i] = a[(i + 1) % a.size()] - a[i];
        const float bend = std::fabs(slope.front() - slope.back());
        EXPECT_LE(bend, 3.0 * rmsStep(slope)) << table->count << " values: the slope goes on across the join";
        EXPECT_LT(join, largestStep(a));
        float peak = 0.0f;
        for (float v : a)
            peak = std::max(peak, std::fabs(v));
        // Without this, a table of zeros would meet the two spread bounds, 0 against 0.
        EXPECT_GT(peak, 0.3f) << "a loop that is not silent";
    }
}

} // namespace

namespace
{

// The engine gives a state its parameters again at its first block and after changes: the same
// value must not restart what the setter drives.
TEST(Vinyl, SettingAValueAgainChangesNothing)
{
    auto e = vinyl({{"DustAmount", 20}, {"MechanicalNoiseGain", 0}, {"ScratchAmount", 50}, {"Year", 3}});
    BenchRig rig(*e, 44100.0f, 2, 512);
    // Rendering first moves the countdown and the phase off their starting values; a restart would
    // otherwise go unnoticed.
    rig.render(benchNoise(2, 3000, 2), blocks);
    VinylState& s = stateOf(*e);
    const std::int32_t wait = s.dustCountdown;
    const std::uint32_t phase = s.mechanicalPhase;
    std::vector<std::int32_t> marks;
    for (const auto& m : s.scratchMarks)
        marks.push_back(m.trigger);
    e->setFloatParameter(Vinyl::dustAmountId(), 20.0f);
    e->setBoolParameter(Vinyl::mixToMonoId(), false);
    e->setIntParameter(Vinyl::rpmTypeId(), 0);
    e->setIntParameter(Vinyl::yearId(), 3);
    e->setFloatParameter(Vinyl::scratchAmountId(), 50.0f);
    EXPECT_EQ(s.dustCountdown, wait);
    EXPECT_EQ(s.mechanicalPhase, phase);
    std::vector<std::int32_t> after;
    for (const auto& m : s.scratchMarks)
        after.push_back(m.trigger);
    EXPECT_EQ(after, marks);
    // A real change still acts.
    e->setFloatParameter(Vinyl::dustAmountId(), 21.0f);
    e->setBoolParameter(Vinyl::mixToMonoId(), true);
    EXPECT_EQ(s.mechanicalPhase, 0u);
}

} // namespace

namespace
{

TEST(Vinyl, ChangingEverythingBetweenBlocksTakesNoHeap)
{
    auto e = vinyl({{"DustAmount", 50}, {"DustGain", 0}, {"ScratchGain", 0}, {"MechanicalNoiseGain", -6}});
    BenchRig rig(*e, 48000.0f, 2, 256);
    const Channels in = benchNoise(2, 256, 11);
    const unsigned block[] = {256};
    // 17, 23 and 7 share no factor with 101, so over the 60 rounds each amount takes 60 different
    // values between 0 and 100, in jumps.
    for (int k = 0; k < 60; ++k)
    {
        e->setFloatParameter(Vinyl::wearId(), static_cast<float>((k * 17) % 101));
        e->setIntParameter(Vinyl::yearId(), k % 6);
        e->setIntParameter(Vinyl::rpmTypeId(), k % 3);
        e->setFloatParameter(Vinyl::scratchAmountId(), static_cast<float>((k * 23) % 101));
        e->setFloatParameter(Vinyl::dustAmountId(), static_cast<float>((k * 7) % 101));
        // The mono mix flips every round, so each block also starts from a reset.
        e->setBoolParameter(Vinyl::mixToMonoId(), k % 2 == 0);
        // The rig counts the heap allocations of every rendered block (in a sanitizer build).
        const Channels out = rig.render(in, block);
        float peak = 0.0f;
        ASSERT_TRUE(allFinite(out, peak));
    }
    EXPECT_EQ(rig.allocationFailures, 0);
    EXPECT_EQ(rig.arenaFailures, 0);
}

} // namespace
