/*
 * Runs impulses and noise through single all-pass units and through networks of them, where each
 * stage chains several units on one channel. Unit lengths follow from the start delay and sample
 * rate plus an offset per stage, and prepare() or rebuild() sets them. The gain is a public field
 * that setGain() passes on to the units. Expected values come from the all-pass formula, whose
 * echoes shrink by the gain on each trip round the delay.
 */
#include "engine/dsp/delays/DiffusionNetwork.h"

#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zeq
{
namespace
{

std::vector<std::uint32_t> lengths(const DiffusionNetwork& n, std::size_t stage)
{
    std::vector<std::uint32_t> out;
    for (std::size_t k = 0; k < DiffusionNetwork::kUnitsPerStage; ++k)
        out.push_back(n.unit(stage, k).getLength());
    return out;
}

TEST(AllpassDelay, PassesEveryFrequencyAtFullLevel)
{
    AllpassDelay unit;
    unit.setLength(37);
    unit.setGain(0.7f);
    std::vector<float> x(20000, 0.0f);
    x[0] = 1.0f;
    unit.process(x.data(), static_cast<std::uint32_t>(x.size()));
    double energy = 0.0;
    for (float v : x)
        energy += static_cast<double>(v) * v;
    // The first output carries 0.7 squared = 0.49 of the energy and the echoes together the other
    // 0.51. The 20000 samples hold some 540 trips of 37, so what is cut off is negligible.
    EXPECT_NEAR(energy, 1.0, 1e-4);
    EXPECT_FLOAT_EQ(x[0], 0.7f); // g v with v = 1
    EXPECT_FLOAT_EQ(x[37], 1.0f - 0.7f * 0.7f);
}

TEST(AllpassDelay, DecayTime)
{
    AllpassDelay unit;
    unit.setLength(100);
    unit.setGain(0.5f);
    // Each trip scales the echo by the gain, and 0.05 turns decibels into a power of ten: -3 /
    // log10(0.5) is about 9.97 trips, or 997 samples.
    EXPECT_NEAR(unit.decayTime(-60.0), 100 * -60 * 0.05 / std::log10(0.5), 1e-9);
    unit.setGain(0.995f);
    // A gain this close to 1 would need about 1378 trips; -1 is returned in place of a length.
    EXPECT_EQ(unit.decayTime(-60.0), -1.0);
    AllpassDelay empty;
    float x = 0.25f;
    empty.process(&x, 1);
    EXPECT_EQ(x, 0.25f);
}

TEST(DiffusionNetwork, DefaultsAndOneChannelLengths)
{
    DiffusionNetwork n;
    EXPECT_FALSE(n.isPrepared());
    EXPECT_EQ(n.gain, 0.6179999709f);
    EXPECT_EQ(n.startDelayMs, 5.0f);
    EXPECT_EQ(n.tailLength(-100.0), -1.0);
    n.prepare(48000.0f, 512, 1);
    ASSERT_EQ(n.stageCount(), 1u);
    // 5 ms at 48 kHz are 240 samples, the first unit's length. With one channel no offset is
    // added.
    EXPECT_EQ(lengths(n, 0), (std::vector<std::uint32_t>{240, 377, 592, 930}));
    EXPECT_EQ(n.unit(0, 2).getGain(), n.gain);
}

TEST(DiffusionNetwork, ChannelOffsetsDecorrelate)
{
    struct Case
    {
        std::uint32_t channels;
        std::vector<std::vector<std::uint32_t>> offsets;
    };
    // In each table no two stages share an offset at the same unit, so the channels never have
    // equal delays there. Six channels still get four stages.
    const Case cases[] = {
        {2, {{0, 23, 0, 23}, {23, 0, 23, 0}}},
        {3, {{0, 23, 0, 11}, {11, 0, 11, 23}, {23, 11, 23, 0}}},
        {4, {{0, 23, 11, 37}, {23, 0, 37, 11}, {11, 37, 0, 23}, {37, 11, 23, 0}}},
        {6, {{0, 23, 11, 37}, {23, 0, 37, 11}, {11, 37, 0, 23}, {37, 11, 23, 0}}},
    };
    const std::uint32_t base[] = {240, 377, 592, 930};
    for (const Case& c : cases)
    {
        DiffusionNetwork n;
        n.prepare(48000.0f, 256, c.channels);
        ASSERT_EQ(n.stageCount(), c.offsets.size()) << c.channels;
        for (std::size_t j = 0; j < c.offsets.size(); ++j)
            for (std::size_t k = 0; k < 4; ++k)
                EXPECT_EQ(n.unit(j, k).getLength(), base[k] + c.offsets[j][k]) << c.channels << " " << j << " " << k;
    }
}

TEST(DiffusionNetwork, ShortStartDelayKeepsOneSample)
{
    DiffusionNetwork n;
    n.startDelayMs = 0.005f; // 0.22 samples at 44.1 kHz
    n.prepare(44100.0f, 256, 1);
    // Even the longest unit would come to less than one sample here, so all four are held at 1.
    EXPECT_EQ(lengths(n, 0), (std::vector<std::uint32_t>{1, 1, 1, 1}));
    std::vector<float> x = zeqtest::noise(64, 3);
    float* p = x.data();
    n.process(&p, 64);
    for (float v : x)
        ASSERT_TRUE(std::isfinite(v));
}

TEST(DiffusionNetwork, RebuildAndGainChanges)
{
    DiffusionNetwork n;
    n.prepare(48000.0f, 256, 2);
    std::vector<float> a = zeqtest::noise(256, 1), b = zeqtest::noise(256, 2);
    float* p[2] = {a.data(), b.data()};
    n.process(p, 256);

    n.gain = 0.3f;
    n.setGain();
    EXPECT_EQ(n.unit(1, 3).getGain(), 0.3f);
    EXPECT_NE(n.unit(0, 0).getIndex(), 0u); // a new gain keeps the state

    n.startDelayMs = 10.0f;
    n.rebuild();
    // Doubling the start delay doubles the base lengths, but the offset of 23 samples stays as it
    // is.
    EXPECT_EQ(lengths(n, 0), (std::vector<std::uint32_t>{480, 754 + 23, 1184, 1860 + 23}));
    // A rebuild starts the units afresh, yet the gain set earlier must survive it.
    EXPECT_EQ(n.unit(0, 0).getIndex(), 0u);
    EXPECT_EQ(n.unit(1, 1).getGain(), 0.3f);

    DiffusionNetwork unprepared;
    unprepared.rebuild();
    unprepared.setGain();
    EXPECT_EQ(unprepared.stageCount(), 0u);
}

TEST(DiffusionNetwork, TailLength)
{
    DiffusionNetwork n;
    n.prepare(48000.0f, 256, 1);
    const double g = n.gain;
    // The units run in series, so their decay times add up: 2139 samples in total times about 23.9
    // trips, roughly 51170.
    const double expected = (240.0 + 377.0 + 592.0 + 930.0) * -100.0 * 0.05 / std::log10(g);
    EXPECT_NEAR(n.tailLength(-100.0), expected, 1e-6 * expected);
    n.gain = 0.995f;
    n.setGain();
    // One -1 from the units must make the whole tail -1 and not enter the sum.
    EXPECT_EQ(n.tailLength(-100.0), -1.0);
    n.gain = 0.0f;
    n.setGain();
    // Without feedback nothing is left to decay, so the tail is 0.
    EXPECT_EQ(n.tailLength(-100.0), 0.0);
}

// Stages run on the channels of their layout; an all-pass chain keeps the energy of what it smears.
TEST(DiffusionNetwork, StagesRunOnTheirChannels)
{
    EXPECT_EQ(DiffusionNetwork::stageChannel(2, 4), 2u);
    EXPECT_EQ(DiffusionNetwork::stageChannel(2, 5), 3u);
    EXPECT_EQ(DiffusionNetwork::stageChannel(3, 5), 4u);
    EXPECT_EQ(DiffusionNetwork::stageChannel(2, 6), 4u);
    EXPECT_EQ(DiffusionNetwork::stageChannel(3, 8), 5u);
    EXPECT_EQ(DiffusionNetwork::stageChannel(2, 12), 5u);
    EXPECT_EQ(DiffusionNetwork::stageChannel(1, 12), 1u);

    DiffusionNetwork n;
    n.prepare(48000.0f, 256, 5);
    const std::size_t frames = 48000;
    std::vector<std::vector<float>> ch(5, std::vector<float>(frames, 0.0f));
    for (auto& c : ch)
        c[0] = 1.0f;
    std::vector<float*> p;
    for (auto& c : ch)
        p.push_back(c.data());
    for (std::size_t i = 0; i < frames; i += 256)
    {
        std::vector<float*> q;
        for (float* c : p)
            q.push_back(c + i);
        // Blocks must not exceed the 256 frames given to prepare(). The last one has 128, as 48000
        // is 187.5 blocks.
        n.process(q.data(), static_cast<std::uint32_t>(std::min<std::size_t>(256, frames - i)));
    }
    EXPECT_EQ(ch[2][0], 1.0f); // the centre channel is left alone
    for (int c : {0, 1, 3, 4})
    {
        double energy = 0.0;
        for (float v : ch[static_cast<std::size_t>(c)])
            energy += static_cast<double>(v) * v;
        EXPECT_NEAR(energy, 1.0, 1e-3) << c;
        // The first output of four units in series is the gain to the fourth power, about 0.146.
        EXPECT_LT(std::fabs(ch[static_cast<std::size_t>(c)][0]), 0.5f) << c; // smeared
    }
}

} // namespace
} // namespace zeq
