/*
 * Checks the diode clipper both as a bare circuit and as a whole effect. For the bare circuit,
 * circuitFor turns a State's controls and a sample rate into a Circuit, and solve replaces the
 * samples in place and returns a count of Newton rounds. The Record passed to solve carries the
 * circuit's memory from call to call, so a signal can be cut into pieces as long as the same
 * Record follows it. The other tests render through DriveUnderTest, which adds the gain, the
 * filters and the per-channel state, and some of them read that state directly.
 */
#include "engine/effects/drive/DiodeClipper.h"

#include "DriveTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

using namespace zeq;
using namespace zeqtest;

namespace
{

struct Peaks
{
    float low = 0.0f, high = 0.0f;
};

// Both peaks start from 0, so a signal that stays on one side reports 0 for the other, and an
// empty range reports 0 for both.
Peaks peaks(const std::vector<float>& x, std::size_t from)
{
    Peaks p;
    for (std::size_t i = from; i < x.size(); ++i)
    {
        p.low = std::min(p.low, x[i]);
        p.high = std::max(p.high, x[i]);
    }
    return p;
}

// The start value 0.0 makes the sum run in double. The index from must be below the size, or the
// division is by zero.
double mean(const std::vector<float>& x, std::size_t from)
{
    return std::accumulate(x.begin() + static_cast<std::ptrdiff_t>(from), x.end(), 0.0) /
           static_cast<double>(x.size() - from);
}

} // namespace

TEST(DiodeClipper, PeaksOfSinesAtRest)
{
    struct Row
    {
        const char* label;
        BenchValues values;
        double amplitude;
        double peak;
        double tolerance;
    };
    // Output gain is in decibels and acts after the clipping: -40 dB turns 0.514 into 0.00514, and
    // 10 dB multiplies it by 3.1623.
    const Row rows[] = {
        {"small sine passes", {}, 0.01, 0.00995, 0.0001},
        {"full-scale sine is clipped", {}, 1.0, 0.514, 0.01},
        {"output gain -40 scales the clipped sine", {{"OutputGain", -40}}, 1.0, 0.00514, 0.0001},
        {"output gain 10 scales the clipped sine", {{"OutputGain", 10}}, 1.0, 0.514 * 3.1623, 0.03},
    };
    for (const Row& r : rows)
    {
        DriveUnderTest t("DiodeClipper", r.values);
        const std::vector<float> out = t.run(sine(44100, 1000.0 / 44100.0, r.amplitude));
        // The first half second is left out so that the start-up does not count.
        const Peaks p = peaks(out, 22050);
        EXPECT_NEAR(p.high, r.peak, r.tolerance) << r.label;
        EXPECT_NEAR(-p.low, r.peak, r.tolerance) << r.label;
    }
}

TEST(DiodeClipper, FullDriveReachesTheNewtonCapAndStaysFinite)
{
    DiodeClipper::State s(nullptr);
    s.drive = 30.0f;
    const DiodeClipper::Circuit c = DiodeClipper::circuitFor(s, 44100.0f);
    EXPECT_NEAR(c.gain, 31.6227766, 1e-6);
    DiodeClipper::Record record;
    std::vector<float> x = sine(4410, 1000.0 / 44100.0, 1.0);
    int most = 0;
    // Ten calls of 441 samples share one record, so together they act as one run while each
    // reports its own rounds.
    for (std::size_t i = 0; i < x.size(); i += 441)
        most = std::max(most, DiodeClipper::solve(c, record, x.data() + i, 441));
    // The cap must really be reached, so that the limits below are tested on samples where Newton
    // was stopped early.
    EXPECT_EQ(most, DiodeClipper::maxNewtonRounds);
    for (float v : x)
    {
        ASSERT_TRUE(std::isfinite(v));
        ASSERT_LE(std::fabs(v), 1.5f);
    }
    const Peaks p = peaks(x, 2205);
    EXPECT_NEAR(p.high, 0.61, 0.03);
    EXPECT_NEAR(-p.low, 0.61, 0.03);
}

TEST(DiodeClipper, AsymmetryClipsNegativeHalvesEarlierWithoutLastingDc)
{
    DiodeClipper::State s(nullptr);
    s.asymmetry = 1.0f;
    s.drive = 12.0f;
    const DiodeClipper::Circuit c = DiodeClipper::circuitFor(s, 44100.0f);
    EXPECT_NEAR(c.alpha, 10.0, 1e-12);
    DiodeClipper::Record record;
    std::vector<float> node = sine(44100, 1000.0 / 44100.0, 1.0);
    DiodeClipper::solve(c, record, node.data(), static_cast<std::uint32_t>(node.size()));
    // The steep diode cuts the negative halves lower (the Newton step limit lets its node
    // voltage overshoot the diode's knee, so not by the full steepness ratio).
    const Peaks early = peaks(std::vector<float>(node.begin(), node.begin() + 441), 0);
    EXPECT_LT(-early.low, 0.85f * early.high);
    DiodeClipper::State symmetric(nullptr);
    symmetric.drive = 12.0f;
    DiodeClipper::Record plain;
    std::vector<float> even = sine(441, 1000.0 / 44100.0, 1.0);
    DiodeClipper::solve(DiodeClipper::circuitFor(symmetric, 44100.0f), plain, even.data(), 441);
    const Peaks evenPeaks = peaks(even, 0);
    EXPECT_NEAR(-evenPeaks.low, evenPeaks.high, 0.02f);
    // Compared with the symmetric circuit at the same drive, the negative peak itself must shrink
    // by at least 0.1, so a mere rise of the positive peak is not enough.
    EXPECT_LT(-early.low, -evenPeaks.low - 0.1f);

    // The whole effect: after the coupling capacitor and the DC blocker the mean is gone.
    DriveUnderTest t("DiodeClipper", {{"Asymmetry", 1}, {"Drive", 12}, {"HighPass", 20}});
    const std::vector<float> out = t.run(sine(4 * 44100, 1000.0 / 44100.0, 1.0));
    // The last second holds 1000 whole periods, so the sine averages out and what remains is DC.
    EXPECT_LT(std::fabs(mean(out, 3 * 44100)), 0.002);
    const Peaks outPeaks = peaks(out, 3 * 44100);
    // Silence would have no mean either, so a real swing is demanded.
    EXPECT_GT(outPeaks.high - outPeaks.low, 0.3f);
}

TEST(DiodeClipper, ConstantInputDecaysToSilence)
{
    DriveUnderTest t("DiodeClipper", {{"HighPass", 5}});
    const std::vector<float> out = t.run(std::vector<float>(5 * 44100, 0.5f));
    const float first = std::fabs(*std::max_element(out.begin(), out.begin() + 100));
    EXPECT_GT(first, 0.05f);
    // Newton stops within a millivolt, so a trace of that order may stay on the node.
    EXPECT_LT(std::fabs(out.back()), 0.01f * first);
    EXPECT_LT(std::fabs(out.back()), std::fabs(out[44100]));
}

TEST(DiodeClipper, ChannelsKeepTheirOwnRecordsAndAnEmptyCallChangesNothing)
{
    DriveUnderTest t("DiodeClipper", {{"Drive", 6}}, 44100.0f, 2, 64);
    Channels in{sine(256, 0.01, 0.8), std::vector<float>(256, 0.0f)};
    const Channels out = t.rig.render(in, {});
    auto& s = t.state<DiodeClipper::State>();
    EXPECT_NE(s.records[0].l, 0.0);
    EXPECT_EQ(s.records[1].l, 0.0);
    EXPECT_EQ(s.records[1].h, 0.0);
    for (float v : out[1])
        EXPECT_EQ(v, 0.0f);

    // The same left signal alone on a mono bus gives the same left output.
    DriveUnderTest mono("DiodeClipper", {{"Drive", 6}}, 44100.0f, 1, 64);
    const std::vector<float> alone = mono.run(in[0]);
    for (std::size_t i = 0; i < alone.size(); ++i)
        ASSERT_EQ(alone[i], out[0][i]) << i;

    // A copy is needed: s refers to the live state, which the zero-frame block could change.
    const DiodeClipper::Record before = s.records[0];
    const float blocker = s.blockers[0].state;
    t.rig.renderBlock(0, false);
    EXPECT_EQ(s.records[0].l, before.l);
    EXPECT_EQ(s.records[0].h, before.h);
    EXPECT_EQ(s.blockers[0].state, blocker);
}

TEST(DiodeClipper, PrepareSetsTheOneHertzBlockerAndResetClearsTheCircuit)
{
    DriveUnderTest t("DiodeClipper", {}, 44100.0f, 2, 64);
    auto& s = t.state<DiodeClipper::State>();
    // exp(-2 pi * 1 / 44100) = 0.99985753. Entry 11 is read on a two-channel bus, so blockers
    // beyond the bus width must be set as well.
    EXPECT_NEAR(s.blockers[11].coefficient, 0.99985753f, 1e-7f);
    t.run(sine(512, 0.02, 0.9));
    // Shows that the run moved the state, without which the zeros after reset() would prove
    // nothing.
    EXPECT_NE(s.records[0].l, 0.0);
    s.reset();
    EXPECT_EQ(s.records[0].l, 0.0);
    EXPECT_EQ(s.records[0].h, 0.0);
    EXPECT_EQ(s.blockers[0].state, 0.0f);
}
