#include "engine/effects/reverb/SpringReverb.h"

#include "ModeBankReverbTestSupport.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

using namespace zeq;
using namespace zeqtest;
using namespace zeqtest::modebank;

namespace
{

const EffectBenchRow springRows[] = {
    {.typeKey = "SpringReverb",
     .displayName = "SpringReverb [Internal]",
     .group = zeq::EffectGroupReverb,
     .displayType = "Spring Reverb",
     .aliases = {"Decay", "Delay", "Cutoff"},
     .tail = TailRule::after(2.0),
     // The longest decay's tail (40 s of silence to render) is checked by the element's own tests.
     .settings = {{"longest, most modes", {{"Decay", 20}, {"Delay", 200}, {"Cutoff", 5000}}},
                  {"shortest, fewest modes", {{"Decay", 0.1}, {"Delay", 5}, {"Cutoff", 1000}}, TailRule::after(0.2)}},
     .extraWidths = {6}},
};

SpringReverb::State& stateOf(BasicProcessingElement& e)
{
    return zeqtest::modebank::stateOf<SpringReverb::State>(e);
}

std::unique_ptr<BasicProcessingElement> springReverb(const BenchValues& values = {})
{
    return makeReverb("SpringReverb", values);
}

// The frequency in Hz of the pole a1 = -2 r cos(w), a2 = r^2.
double modeFrequency(const ResonatorBank& bank, std::uint32_t slot, double rate)
{
    const double r = std::sqrt(static_cast<double>(bank.a2[slot]));
    return std::acos(-static_cast<double>(bank.a1[slot]) / (2.0 * r)) * rate / (2.0 * M_PI);
}

struct CountCase
{
    const char* label;
    float delay, cutoff;
    std::uint32_t expected;
};

// floor((pi / 2) x Delay x Cutoff), Delay in seconds, at most 512.
TEST(SpringReverb, ModeCounts)
{
    const CountCase cases[] = {
        {"defaults", 52.0f, 3600.0f, 294},
        {"small delay, low cutoff", 5.0f, 1000.0f, 7},
        {"small delay, high cutoff", 5.0f, 5000.0f, 39},
        {"long delay, low cutoff", 200.0f, 1000.0f, 314},
        {"1570 asked, cut to 512", 200.0f, 5000.0f, 512},
    };
    for (const CountCase& c : cases)
    {
        EXPECT_EQ(SpringReverb::State::modeCount(c.delay, c.cutoff), c.expected) << c.label;
        auto e = springReverb({{"Delay", c.delay}, {"Cutoff", c.cutoff}});
        ASSERT_TRUE(e);
        BenchRig rig(*e, 48000.0f, 2, 64);
        rig.render(benchImpulse(2, 64), {});
        EXPECT_EQ(stateOf(*e).banks.bank(0).getCount(), c.expected) << c.label;
        EXPECT_EQ(stateOf(*e).banks.bank(1).getCount(), c.expected) << c.label;
    }
}

// Cutoff x sin(k d): about 1/Delay apart at the bottom, the highest at the cutoff; capped at 512
// the highest lies at 5000 sin(0.512), about 2449 Hz.
TEST(SpringReverb, ModesFollowTheDispersionLaw)
{
    const double rate = 48000.0;
    {
        auto e = springReverb();
        ASSERT_TRUE(e);
        BenchRig rig(*e, static_cast<float>(rate), 1, 64);
        const ResonatorBank& bank = stateOf(*e).banks.bank(0);
        ASSERT_EQ(bank.getCount(), 294u);
        // Single-precision coefficients place the lowest poles to within a fraction of a hertz.
        EXPECT_NEAR(modeFrequency(bank, 0, rate), 1.0 / 0.052, 1.0);
        EXPECT_NEAR(modeFrequency(bank, 1, rate) - modeFrequency(bank, 0, rate), 1.0 / 0.052, 1.0);
        EXPECT_NEAR(modeFrequency(bank, 293, rate), 3600.0, 2.0);
        const double d = 1.0 / (0.052 * 3600.0);
        for (std::uint32_t k = 1; k <= 294; ++k)
            ASSERT_NEAR(modeFrequency(bank, k - 1, rate), 3600.0 * std::sin(k * d), 1.0) << k;
    }
    auto e = springReverb({{"Delay", 200}, {"Cutoff", 5000}});
    ASSERT_TRUE(e);
    BenchRig rig(*e, static_cast<float>(rate), 1, 64);
    const ResonatorBank& bank = stateOf(*e).banks.bank(0);
    ASSERT_EQ(bank.getCount(), 512u);
    EXPECT_NEAR(modeFrequency(bank, 511, rate), 2449.0, 2.0);
}

// Every mode shares the radius 10^(-3 / (fs x Decay)); the signs alternate from -g at k = 1 and
// the gains are 1 / ((1 + sin(k d)) N); the first output sample of a unit impulse is their sum.
TEST(SpringReverb, FirstSampleIsTheSumOfTheSignedGains)
{
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
        for (const BenchValues& values : {BenchValues{}, BenchValues{{"Delay", 5}, {"Cutoff", 1000}, {"Decay", 4}}})
        {
            auto e = springReverb(values);
            ASSERT_TRUE(e);
            const Channels out = render(*e, rate, benchImpulse(2, 256));
            const ResonatorBank& bank = stateOf(*e).banks.bank(0);
            const SpringReverb::State& s = stateOf(*e);
            const std::uint32_t n = bank.getCount();
            ASSERT_GT(n, 0u);
            const double d = 1.0 / (s.delay * 0.001 * s.cutoff);
            const double r = std::pow(10.0, -3.0 / static_cast<double>(rate * s.decay));
            double sum = 0.0;
            for (std::uint32_t k = 1; k <= n; ++k)
            {
                const double g = 1.0 / ((1.0 + std::sin(k * d)) * n);
                const double signedGain = (k % 2 == 1) ? -g : g;
                ASSERT_NEAR(bank.b0[k - 1], signedGain, 1e-7) << k;
                ASSERT_NEAR(bank.a2[k - 1], r * r, 1e-6) << k;
                sum += signedGain;
            }
            EXPECT_LT(bank.b0[0], 0.0f);
            EXPECT_NEAR(out[0][0], sum, 1e-5) << rate;
            EXPECT_EQ(out[0], out[1]) << "both channels run identical modes";
        }
}

TEST(SpringReverb, TwoRunsAreIdentical)
{
    const BenchValues values{{"Decay", 3}, {"Delay", 80}, {"Cutoff", 4200}};
    MersenneTwister g(9);
    const Channels input = fullScaleNoise(2, 8192, g);
    auto a = springReverb(values);
    auto b = springReverb(values);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(render(*a, 48000.0f, input), render(*b, 48000.0f, input));
}

// Out-of-range values from a document or automation are held in range: no mode grows.
TEST(SpringReverb, ValuesPastTheRangeStayStable)
{
    auto e = springReverb({{"Decay", -1}, {"Delay", 1e6}, {"Cutoff", NAN}});
    ASSERT_TRUE(e);
    const Channels out = render(*e, 48000.0f, benchImpulse(2, 8192), 512);
    float peak = 0.0f;
    EXPECT_TRUE(allFinite(out, peak));
    EXPECT_LE(peak, 1.0f + 1e-4f);
    EXPECT_LE(stateOf(*e).banks.bank(0).getCount(), SpringReverb::maxModes);
}

} // namespace

ZEQ_EFFECT_BENCH_ROWS(SpringReverb, springRows)
