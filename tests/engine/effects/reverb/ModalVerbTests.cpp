/*
 * Exercises the ModalVerb element through the bench rig and checks both what it renders and the
 * resonator coefficients in its shared state. The modes are in place once a rig has prepared the
 * element, and changed settings, rate or width reach them with the next rendered block, so
 * coefficients are read after one of these. Expected values are worked out again here in double
 * precision from the same seeded generator. The rows at the top feed the shared effect bench
 * through the macro at the end.
 */
#include "engine/effects/reverb/ModalVerb.h"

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

// Tails are twice the decay: 2 s for the default decay of 1 s, and 0.2 s for the row that sets
// Decay to 0.1. The last row closes the range completely, so the bench also runs an element
// without modes.
const EffectBenchRow modalRows[] = {
    {.typeKey = "ModalVerb",
     .displayName = "ModalVerb [Internal]",
     .group = zeq::EffectGroupReverb,
     .displayType = "Modal Verb",
     .aliases = {"Decay", "DecayHigh", "FreqMin", "FreqMax", "ModalDensity"},
     .tail = TailRule::after(2.0),
     // The longest decay's tail (40 s of silence to render) is checked by the element's own tests.
     .settings = {{"longest, bright, from 10 Hz", {{"Decay", 20}, {"DecayHigh", 10}, {"FreqMin", 10}}},
                  {"sparse, swapped ends", {{"FreqMin", 8000}, {"FreqMax", 200}, {"ModalDensity", 0.01}, {"Decay", 0.1}},
                   TailRule::after(0.2)},
                  {"no modes", {{"FreqMin", 10}, {"FreqMax", 10}}}},
     .extraWidths = {6}},
};

// The call is qualified because this plain function hides the shared template of the same name
// inside the unnamed namespace.
ModalVerb::State& stateOf(BasicProcessingElement& e)
{
    return zeqtest::modebank::stateOf<ModalVerb::State>(e);
}

// The result can be null, so the tests assert it before use.
std::unique_ptr<BasicProcessingElement> modalVerb(const BenchValues& values = {})
{
    return makeReverb("ModalVerb", values);
}

struct CountCase
{
    const char* label;
    float freqMin, freqMax, density;
    std::uint32_t expected;
};

// floor((hi - lo) x density), at most 1024; ends closer than 0.1 % move lo to 0.999 hi.
TEST(ModalVerb, ModeCounts)
{
    // Worked through: 19980 Hz x 0.1 = 1998 is cut to 1024, and 10230 Hz x 0.1 = 1023 stays just
    // below the cap. Equal ends at 10 kHz open to 10 Hz, one mode, but at 10 Hz they open to 0.01
    // Hz, which rounds down to none. Ends 5 Hz apart at 10 kHz would give 0 by themselves; the
    // widening to 10 Hz makes it 1.
    const CountCase cases[] = {
        {"defaults: 1998 cut to 1024", 20.0f, 20000.0f, 0.1f, 1024},
        {"sparsest over the whole range", 20.0f, 20000.0f, 0.01f, 199},
        {"swapped ends", 20000.0f, 20.0f, 0.01f, 199},
        {"just under the cap", 100.0f, 10330.0f, 0.1f, 1023},
        {"equal ends at 10 Hz", 10.0f, 10.0f, 0.1f, 0},
        {"equal ends at 10 kHz: lo becomes 9990 Hz", 10000.0f, 10000.0f, 0.1f, 1},
        {"ends 0.05 % apart count as equal", 9995.0f, 10000.0f, 0.1f, 1},
        {"ends 0.5 % apart keep their span", 9950.0f, 10000.0f, 0.1f, 5},
    };
    for (const CountCase& c : cases)
    {
        EXPECT_EQ(ModalVerb::State::modeCount(c.freqMin, c.freqMax, c.density), c.expected) << c.label;
        auto e = modalVerb({{"FreqMin", c.freqMin}, {"FreqMax", c.freqMax}, {"ModalDensity", c.density}});
        ASSERT_TRUE(e);
        BenchRig rig(*e, 48000.0f, 2, 64);
        // The static function was checked on its own; this block makes the element apply the same
        // count to both banks.
        rig.render(benchImpulse(2, 64), {});
        EXPECT_EQ(stateOf(*e).banks.bank(0).getCount(), c.expected) << c.label;
        EXPECT_EQ(stateOf(*e).banks.bank(1).getCount(), c.expected) << c.label;
    }
}

TEST(ModalVerb, NoModesGiveSilence)
{
    auto e = modalVerb({{"FreqMin", 10}, {"FreqMax", 10}});
    ASSERT_TRUE(e);
    MersenneTwister g(1);
    // Full-scale input with an output of exact zeros shows that no dry signal is mixed in. A NaN
    // from dividing by a count of zero would fail the comparison too.
    const Channels out = render(*e, 48000.0f, fullScaleNoise(2, 1024, g));
    for (const std::vector<float>& channel : out)
        EXPECT_TRUE(std::all_of(channel.begin(), channel.end(), [](float v) { return v == 0.0f; }));
}

// N modes of gain 1/N and phase 0 answer a unit impulse with 1, then ring with the sum of
// r^n cos(omega n) / N.
TEST(ModalVerb, FirstSampleOfAnImpulse)
{
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
        for (const BenchValues& values : {BenchValues{}, BenchValues{{"FreqMin", 300}, {"FreqMax", 900}, {"ModalDensity", 0.05}}})
        {
            // The gain 1/N is exact in single precision for 1024 modes but not for the second set,
            // where 600 Hz x 0.05 gives 30, hence the small tolerance.
            auto e = modalVerb(values);
            ASSERT_TRUE(e);
            const Channels out = render(*e, rate, benchImpulse(2, 512));
            EXPECT_NEAR(out[0][0], 1.0f, 1e-5f) << rate;
            EXPECT_NEAR(out[1][0], 1.0f, 1e-5f) << rate;
            EXPECT_EQ(out[0], out[1]) << "both channels run identical modes";
        }
}

// Modes from 20 Hz to 20 kHz drawn from MT19937 seeded 5489, each update: the mode at slot j
// lies at lo/fs + u_j x span, u_j from the j-th pair of draws.
TEST(ModalVerb, ModesFollowTheSeededDraws)
{
    auto e = modalVerb({{"Decay", 2}, {"DecayHigh", 0.2}});
    ASSERT_TRUE(e);
    const float fs = 48000.0f;
    BenchRig rig(*e, fs, 1, 64);
    const ResonatorBank& bank = stateOf(*e).banks.bank(0);
    ASSERT_EQ(bank.getCount(), 1024u);
    MersenneTwister g(5489u);
    // The ends are divided in single precision and widened afterwards, so that low and span carry
    // the same rounding as the element's. The loop must draw once per slot, in slot order; one
    // draw too many would shift all later modes.
    const double low = static_cast<double>(20.0f / fs);
    const double span = static_cast<double>(20000.0f / fs) - low;
    for (std::uint32_t j = 0; j < 1024; ++j)
    {
        const double v = low + g.nextDouble() * span;
        // DecayHigh acts as a factor raised to frequency / 200000: at 20 kHz the exponent is 0.1,
        // and 2 s x 0.2^0.1 is about 1.70 s.
        const double t = 2.0 * std::pow(0.2, v * fs / 200000.0);
        // The radius shrinks the amplitude to 10^-3, which is 60 dB down, after t x fs samples.
        const double r = std::pow(10.0, -3.0 / (t * fs));
        ASSERT_NEAR(bank.a2[j], r * r, 1e-6) << j;
        ASSERT_NEAR(bank.a1[j], -2.0 * r * std::cos(2.0 * M_PI * v), 2e-6) << j;
        ASSERT_FLOAT_EQ(bank.b0[j], 1.0f / 1024.0f) << j;
        ASSERT_EQ(bank.b2[j], 0.0f) << j;
    }
}

TEST(ModalVerb, TwoRunsAreIdentical)
{
    const BenchValues values{{"Decay", 3}, {"FreqMin", 150}, {"FreqMax", 6000}, {"ModalDensity", 0.05}};
    MersenneTwister g(9);
    const Channels input = fullScaleNoise(2, 8192, g);
    auto a = modalVerb(values);
    auto b = modalVerb(values);
    ASSERT_TRUE(a && b);
    const Channels first = render(*a, 48000.0f, input);
    const Channels second = render(*b, 48000.0f, input);
    EXPECT_EQ(first, second);

    // A changed range regenerates every mode from the same seed: going back gives the first modes.
    BenchRig rig(*a, 48000.0f, 2, 256);
    // Held by value, because the renders below rewrite the bank that a reference would show.
    const ResonatorBank before = stateOf(*a).banks.bank(0);
    applyValues(*a, {{"FreqMin", 40}});
    rig.render(benchSilence(2, 256), {});
    EXPECT_NE(stateOf(*a).banks.bank(0).a1[0], before.a1[0]);
    applyValues(*a, {{"FreqMin", 150}});
    rig.render(benchSilence(2, 256), {});
    const ResonatorBank& after = stateOf(*a).banks.bank(0);
    for (std::uint32_t j = 0; j < after.getCount(); ++j)
    {
        ASSERT_EQ(after.a1[j], before.a1[j]) << j;
        ASSERT_EQ(after.a2[j], before.a2[j]) << j;
        ASSERT_EQ(after.b1[j], before.b1[j]) << j;
    }
}

// The modes follow the rate and the width at the next block, without a new preparation.
TEST(ModalVerb, RateAndWidthChangesReachTheNextBlock)
{
    auto e = modalVerb({{"FreqMin", 500}, {"FreqMax", 4000}, {"ModalDensity", 0.02}});
    ASSERT_TRUE(e);
    const ModalVerb::State& s = stateOf(*e);
    float at48k = 0.0f;
    {
        // The inner scope ends this rig before another one prepares the same element at 96 kHz.
        BenchRig rig(*e, 48000.0f, 1, 256);
        rig.render(benchImpulse(1, 256), {});
        at48k = s.banks.bank(0).a1[0];
        EXPECT_EQ(s.banks.bank(1).a1[0], 0.0f) << "a mono bus leaves the second bank alone";
        rig.setWidth(2);
        MersenneTwister g(3);
        const Channels noise = fullScaleNoise(1, 512, g);
        const Channels out = rig.render(Channels{noise[0], noise[0]}, {});
        EXPECT_EQ(s.banks.bank(1).a1[0], at48k);
        EXPECT_NE(out[1], noise[0]);
    }
    BenchRig rig(*e, 96000.0f, 2, 256);
    rig.render(benchImpulse(2, 256), {});
    // Slot 0 takes the first draw, so a fresh generator gives its position at the new rate without
    // going through the other modes.
    MersenneTwister g(5489u);
    const double v = static_cast<double>(500.0f / 96000.0f) +
                     g.nextDouble() * (static_cast<double>(4000.0f / 96000.0f) - static_cast<double>(500.0f / 96000.0f));
    const double t = std::pow(0.5, v * 96000.0 / 200000.0);
    const double r = std::pow(10.0, -3.0 / (t * 96000.0));
    EXPECT_NE(s.banks.bank(0).a1[0], at48k);
    EXPECT_NEAR(s.banks.bank(0).a1[0], -2.0 * r * std::cos(2.0 * M_PI * v), 2e-6);
}

TEST(ModalVerb, SwappedEndsGiveTheSameOutput)
{
    MersenneTwister g(4);
    const Channels input = fullScaleNoise(2, 4096, g);
    auto ordered = modalVerb({{"FreqMin", 200}, {"FreqMax", 5000}});
    auto swapped = modalVerb({{"FreqMin", 5000}, {"FreqMax", 200}});
    ASSERT_TRUE(ordered && swapped);
    // Exact equality needs the ends sorted before the draws are placed: counting from the upper
    // end would mirror the modes.
    EXPECT_EQ(render(*ordered, 44100.0f, input), render(*swapped, 44100.0f, input));
}

TEST(ModalVerb, ResetSilencesTheTail)
{
    auto e = modalVerb({{"Decay", 10}});
    ASSERT_TRUE(e);
    BenchRig rig(*e, 48000.0f, 2, 256);
    rig.render(benchImpulse(2, 256), {});
    // Without the reset the tail would be plain to see: at a decay of 10 s it falls by only about
    // 0.03 dB over this block.
    e->getProcessingSharedState()->reset();
    const Channels after = rig.render(benchSilence(2, 256), {});
    for (const std::vector<float>& channel : after)
        EXPECT_TRUE(std::all_of(channel.begin(), channel.end(), [](float v) { return v == 0.0f; }));
    EXPECT_EQ(stateOf(*e).banks.bank(0).getCount(), 1024u) << "the modes stay";
}

// Out-of-range values from a document or automation are held in range: no mode grows.
TEST(ModalVerb, ValuesPastTheRangeStayStable)
{
    auto e = modalVerb({{"Decay", -5}, {"DecayHigh", 1e6}, {"FreqMin", -100}, {"ModalDensity", NAN}});
    ASSERT_TRUE(e);
    const Channels out = render(*e, 48000.0f, benchImpulse(2, 8192), 512);
    float peak = 0.0f;
    EXPECT_TRUE(allFinite(out, peak));
    // N modes of gain 1/N cannot add up to more than 1 after a unit impulse while no radius
    // exceeds 1; the margin is for rounding.
    EXPECT_LE(peak, 1.0f + 1e-4f);
    for (std::uint32_t j = 0; j < stateOf(*e).banks.bank(0).getCount(); ++j)
        ASSERT_LT(stateOf(*e).banks.bank(0).a2[j], 1.0f) << j;
}

} // namespace

ZEQ_EFFECT_BENCH_ROWS(ModalVerb, modalRows)
