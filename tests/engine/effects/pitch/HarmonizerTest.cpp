#include "engine/effects/pitch/Harmonizer.h"

#include "engine/parameters/ParameterRegistry.h"
#include "support/effectbench/EffectBench.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

using namespace zeq;
using namespace zeqtest;

namespace
{

std::unique_ptr<BasicProcessingElement> makeHarmonizer(const BenchValues& values)
{
    ElementRegistry::instance().registerEffects();
    std::unique_ptr<BasicProcessingElement> e = createEffect("Harmonizer");
    if (e)
        applyValues(*e, values);
    return e;
}

const unsigned blocks128[] = {128};

Channels renderWith(const BenchValues& values, const Channels& in)
{
    auto e = makeHarmonizer(values);
    EXPECT_TRUE(e);
    if (!e)
        return {};
    BenchRig rig(*e, 48000.0f, static_cast<unsigned>(in.size()), 128);
    return rig.render(in, blocks128);
}

} // namespace

TEST(Harmonizer, NewElementSoundsTheInputAndAMajorThird)
{
    auto e = makeHarmonizer({});
    ASSERT_TRUE(e);
    auto& s = static_cast<Harmonizer::State&>(*e->getProcessingSharedState());
    EXPECT_TRUE(s.enabled[0]);
    EXPECT_TRUE(s.enabled[1]);
    EXPECT_FALSE(s.enabled[2]);
    EXPECT_EQ(s.detune[1], 4.0f);
    BenchRig rig(*e, 48000.0f, 1, 128);
    EXPECT_FLOAT_EQ(s.cores[1].getRatio(), static_cast<float>(std::exp2(4.0 / 12.0)));
    EXPECT_EQ(s.cores[0].getRatio(), 1.0f);
    EXPECT_FLOAT_EQ(s.cores[3].getGrainLength(), 960.0f);
}

TEST(Harmonizer, AllVoicesOffIsSilence)
{
    const Channels in = benchNoise(2, 6000, 4);
    const Channels out = renderWith({{"Enabled0", 0}, {"Enabled1", 0}}, in);
    for (const auto& channel : out)
        for (float x : channel)
            ASSERT_EQ(x, 0.0f);
}

// Gain in dB per voice; two voices switched on together since preparation at the same settings
// sound alike, so together they are twice one voice.
TEST(Harmonizer, VoiceGainsAndEqualVoicesAdd)
{
    const Channels in = benchNoise(2, 6000, 5);
    const Channels one = renderWith({{"Enabled1", 0}, {"Detune0", 3}}, in);
    const Channels quiet = renderWith({{"Enabled1", 0}, {"Detune0", 3}, {"Gain0", -40}}, in);
    const Channels two = renderWith({{"Detune0", 3}, {"Detune1", 3}}, in);
    double energy = 0.0;
    for (unsigned c = 0; c < 2; ++c)
        for (std::size_t k = 0; k < in[c].size(); ++k)
        {
            energy += double(one[c][k]) * one[c][k];
            ASSERT_NEAR(quiet[c][k], one[c][k] * 0.01f, 1e-7f);
            ASSERT_EQ(two[c][k], 2.0f * one[c][k]);
        }
    EXPECT_GT(energy, 100.0);
    EXPECT_NEAR(std::pow(10.0f, -40.0f * 0.05f), 0.01f, 1e-9f);
}

// A voice switched off keeps its lines, grains and countdown; switched on again, its grains first
// read what it had received before (up to a grain length at unison), and from then on only the
// new signal: none of the old one remains.
TEST(Harmonizer, VoiceSwitchedBackOnResumesThenCarriesOnlyTheNewSignal)
{
    auto e = makeHarmonizer({{"Enabled0", 0}, {"Enabled1", 0}, {"Enabled2", 1}});
    ASSERT_TRUE(e);
    const std::size_t length = 960; // 20 ms at 48 kHz
    BenchRig rig(*e, 48000.0f, 1, 128);
    const Channels a = benchNoise(1, 128 * 40, 11);
    rig.render(a, blocks128);
    applyValues(*e, {{"Enabled2", 0}});
    const Channels b = benchNoise(1, 128 * 30, 12);
    const Channels silent = rig.render(b, blocks128);
    for (float x : silent[0])
        ASSERT_EQ(x, 0.0f);
    applyValues(*e, {{"Enabled2", 1}});
    const Channels c = benchNoise(1, 128 * 30, 13);
    const Channels out = rig.render(c, blocks128);
    float worstOld = 0.0f, worstNew = 0.0f;
    for (std::size_t j = 0; j < out[0].size(); ++j)
    {
        if (j < length)
            worstOld = std::max(worstOld, std::fabs(out[0][j] - a[0][a[0].size() + j - length]));
        else
            worstNew = std::max(worstNew, std::fabs(out[0][j] - c[0][j - length]));
    }
    EXPECT_LT(worstOld, 1e-6f);
    EXPECT_LT(worstNew, 1e-6f);
}

// The registry holds the voices one after the other (Enabled, Detune, Gain) and the grain size
// last, while the element's own order groups them by kind.
TEST(Harmonizer, RegistryOrderDiffersFromTheLocalOrder)
{
    const auto& ids = Harmonizer::parameterIds();
    ParameterRegistry& registry = ParameterRegistry::instance();
    for (unsigned v = 0; v < Harmonizer::voiceCount; ++v)
    {
        const std::string digit = std::to_string(v);
        EXPECT_EQ(registry.getName(ids[v]).toStdString(), "Enabled" + digit);
        EXPECT_EQ(registry.getName(ids[5 + v]).toStdString(), "Detune" + digit);
        EXPECT_EQ(registry.getName(ids[10 + v]).toStdString(), "Gain" + digit);
        EXPECT_EQ(registry.getDisplayName(ids[v]).toStdString(), "Voice " + digit);
        EXPECT_EQ(ids[5 + v], ids[v] + 1);
        EXPECT_EQ(ids[10 + v], ids[v] + 2);
        if (v > 0)
            EXPECT_EQ(ids[v], ids[v - 1] + 3);
        EXPECT_EQ(registry.findBool(ids[v]).defaultValue, v == 0);
    }
    EXPECT_EQ(ids[15], ids[4] + 3);
    EXPECT_EQ(registry.getDisplayName(ids[15]).toStdString(), "Window Size");
    EXPECT_EQ(registry.findFloat(ids[10]).minimum, -40.0f);
}
