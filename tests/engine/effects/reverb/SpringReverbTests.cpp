#include "engine/effects/reverb/SpringReverb.h"

#include "engine/processing/modulation/SourceGenerators.h"
#include "support/effectbench/EffectBench.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

using namespace zeq;
using namespace zeqtest;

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
    return static_cast<SpringReverb::State&>(*e.getProcessingSharedState());
}

std::unique_ptr<BasicProcessingElement> springReverb(const BenchValues& values = {})
{
    std::unique_ptr<BasicProcessingElement> e = createEffect("SpringReverb");
    if (e)
        applyValues(*e, values);
    return e;
}

Channels fullScaleNoise(unsigned channels, unsigned frames, MersenneTwister& generator)
{
    Channels c(channels, std::vector<float>(frames));
    for (std::vector<float>& channel : c)
        for (float& v : channel)
            v = static_cast<float>(2.0 * generator.nextDouble() - 1.0);
    return c;
}

Channels render(BasicProcessingElement& e, float rate, const Channels& input, unsigned block = 256)
{
    BenchRig rig(e, rate, static_cast<unsigned>(input.size()), block);
    return rig.render(input, {});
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

TEST(SpringReverb, TailIsTwiceTheDecay)
{
    auto e = springReverb();
    ASSERT_TRUE(e);
    {
        BenchRig rig(*e, 44100.0f, 2, 64);
        EXPECT_EQ(e->getTailLength(), 88200);
    }
    applyValues(*e, {{"Decay", 20}});
    BenchRig rig(*e, 48000.0f, 2, 64);
    EXPECT_EQ(e->getTailLength(), 2 * 20 * 48000);
}

TEST(SpringReverb, ThirdChannelPassesUnchanged)
{
    auto e = springReverb();
    ASSERT_TRUE(e);
    MersenneTwister g(5);
    const Channels input = fullScaleNoise(3, 2048, g);
    const Channels out = render(*e, 48000.0f, input);
    EXPECT_EQ(out[2], input[2]);
    EXPECT_NE(out[0], input[0]);
    EXPECT_NE(out[1], input[1]);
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

// Under the sanitizers the banks run some fifty times slower than in the release build, which
// renders the whole minute; there the same checks run over the first second.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZEQ_SLOW_BANKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZEQ_SLOW_BANKS 1
#endif
#endif
#ifdef ZEQ_SLOW_BANKS
constexpr int noiseSeconds = 1;
#else
constexpr int noiseSeconds = 60;
#endif

// A mode of gain g and radius r answers with g r^n cos(w n - k pi): the sum of every mode's
// |g| / (1 - r) bounds the output of a full-scale input.
double outputBound(const ResonatorBank& bank)
{
    double bound = 0.0;
    for (std::uint32_t j = 0; j < bank.getCount(); ++j)
        bound += std::fabs(static_cast<double>(bank.b0[j])) / (1.0 - std::sqrt(static_cast<double>(bank.a2[j])));
    return bound;
}

TEST(SpringReverb, SixtySecondsOfNoiseAtTheLongestDecayStayBounded)
{
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
    {
        auto e = springReverb({{"Decay", 20}, {"Delay", 200}, {"Cutoff", 5000}});
        ASSERT_TRUE(e);
        BenchRig rig(*e, rate, 2, 512);
        const auto second = static_cast<unsigned>(rate);
        MersenneTwister g(11);
        float loudest = 0.0f;
        double bound = 0.0;
        for (int s = 0; s < noiseSeconds; ++s)
        {
            const Channels out = rig.render(fullScaleNoise(2, second, g), {});
            float peak = 0.0f;
            ASSERT_TRUE(allFinite(out, peak)) << rate << " Hz, second " << s;
            for (unsigned c = 0; c < 2; ++c)
            {
                const ResonatorBank& bank = stateOf(*e).banks.bank(c);
                ASSERT_EQ(bank.getCount(), 512u);
                for (std::uint32_t j = 0; j < bank.getCount(); ++j)
                {
                    ASSERT_TRUE(std::isfinite(bank.state1[j]) && std::isfinite(bank.state2[j])) << j;
                    // The stability triangle of the stored single-precision poles: a pole just
                    // outside the unit circle would grow too slowly for the minute to show.
                    ASSERT_LT(bank.a2[j], 1.0f) << j;
                    ASSERT_LT(std::fabs(static_cast<double>(bank.a1[j])), 1.0 + static_cast<double>(bank.a2[j])) << j;
                }
                bound = std::max(bound, outputBound(bank));
            }
            ASSERT_LE(peak, bound) << rate << " Hz, second " << s;
            loudest = std::max(loudest, peak);
        }
        std::printf("SpringReverb at %.0f Hz: loudest sample %.2f of a bound of %.0f over %d s\n", rate, loudest, bound, noiseSeconds);
    }
}

TEST(SpringReverb, XmlRoundTripAwayFromTheDefaults)
{
    const BenchValues values{{"Decay", 7.5}, {"Delay", 120}, {"Cutoff", 1500}};
    auto e = springReverb(values);
    ASSERT_TRUE(e);
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* node = doc.NewElement("SpringReverb");
    int version = 0;
    e->writeAttributes(*node, version);
    auto read = springReverb();
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->readAttributes(*node, version));
    for (const BenchValue& v : values)
        EXPECT_FLOAT_EQ(static_cast<float>(readValue(*read, v.name).value_or(-1.0)), static_cast<float>(v.value)) << v.name;
    MersenneTwister g(2);
    const Channels input = fullScaleNoise(2, 2048, g);
    EXPECT_EQ(render(*e, 48000.0f, input), render(*read, 48000.0f, input));
}

} // namespace

ZEQ_EFFECT_BENCH_ROWS(SpringReverb, springRows)
