/*
 * Checks the FormantCrusher effect by rendering fixed noise through a bench and then looking at
 * the audio, the effect's shared state, or both. Most cases build a FilterUnderTest from named
 * parameter values, render a block, and read the formants or the reducers through stateOf. The
 * interpolation case drives two bare RateReducer objects instead, with no element around them.
 * State written by hand takes effect in the next render, so the order of write and render matters
 * there.
 */
#include "engine/effects/eq/FormantCrusher.h"

#include "EqTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zeq;
using namespace zeqtest;

namespace
{

using State = FormantCrusher::State;

State& stateOf(FilterUnderTest& t)
{
    return sharedStateOf<State>(*t.element);
}

} // namespace

TEST(FormantCrusher, TheVowelTableRows)
{
    EXPECT_STREQ(FormantCrusher::vowels[0].name, "A");
    EXPECT_EQ(FormantCrusher::vowels[0].f1, 700.0f);
    EXPECT_EQ(FormantCrusher::vowels[4].f2, 870.0f);
    EXPECT_STREQ(FormantCrusher::vowels[6].name, "/uh/");
    EXPECT_EQ(FormantCrusher::vowels[10].f1, 270.0f);
    EXPECT_EQ(FormantCrusher::vowels[10].f2, 2290.0f);
}

// F1, F2 and the reducer period for vowel pairs, morphs and formant shifts.
TEST(FormantCrusher, FormantsAndPeriodForVowelPairsAndShifts)
{
    struct Row
    {
        int a, b;
        float morph, formant;
        double f1, f2;
    };
    // Morph interpolates the formants geometrically and Formant scales them by a power of two. For
    // vowels 3 and 9 at 0.25, F1 is 570 * (390 / 570)^0.25, then halved because Formant is -1.
    // With the same vowel on both sides Morph has no effect, as the first three rows show.
    const Row rows[] = {
        {0, 0, 0.3f, 0.0f, 700, 1100},
        {0, 0, 0.9f, 1.0f, 1400, 2200},
        {0, 0, 0.0f, -1.0f, 350, 550},
        {0, 2, 0.5f, 0.0f, std::sqrt(700.0 * 250.0), std::sqrt(1100.0 * 1700.0)},
        {0, 2, 1.0f, 1.0f, 500, 3400},
        {3, 9, 0.25f, -1.0f, 0.5 * 570 * std::pow(390.0 / 570, 0.25), 0.5 * 840 * std::pow(1990.0 / 840, 0.25)},
    };
    for (const Row& r : rows)
    {
        FilterUnderTest t("FormantCrusher", {{"FilterA", r.a}, {"FilterB", r.b}, {"Morph", r.morph}, {"Formant", r.formant}},
                          44100.0f, 2);
        t.rig.render(benchNoise(2, 64, 1), {});
        const FormantCrusher::Formants f = FormantCrusher::formants(stateOf(t));
        EXPECT_NEAR(f.f1, r.f1, 1e-3 * r.f1) << r.a << " " << r.b;
        EXPECT_NEAR(f.f2, r.f2, 1e-3 * r.f2) << r.a << " " << r.b;
        for (unsigned c = 0; c < 2; ++c)
            EXPECT_NEAR(stateOf(t).reducers[c].period, 44100.0 / (r.f1 + r.f2), 1e-4 * 44100.0 / (r.f1 + r.f2));
    }
    // Vowel 0 on both sides gives 44100 / (700 + 1100) = 24.5 samples, a period that is not a
    // whole number.
    FilterUnderTest aa("FormantCrusher", {{"FilterA", 0}, {"FilterB", 0}}, 44100.0f, 1);
    aa.rig.render(benchNoise(1, 8, 1), {});
    EXPECT_NEAR(stateOf(aa).reducers[0].period, 24.5, 1e-5);
}

// Bite 1 holds each taken sample for a period (within the rounding of (held - ramp) + ramp); bite 0 draws straight lines between them.
TEST(FormantCrusher, BiteOneStepsAndBiteZeroInterpolates)
{
    FormantCrusher::RateReducer stepped, smooth;
    stepped.period = smooth.period = 24.5;
    stepped.bite = 1.0f;
    smooth.bite = 0.0f;
    std::vector<float> x(4900);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(std::sin(0.01 * i) + 0.3 * std::sin(0.13 * i));
    std::vector<float> a = x, b = x;
    stepped.process(a.data(), static_cast<unsigned>(a.size()));
    smooth.process(b.data(), static_cast<unsigned>(b.size()));
    // 4900 samples at 24.5 per period make 200 held values, with a margin for the ends. The 1e-5
    // threshold keeps rounding inside a hold from counting as a step.
    int steps = 0;
    for (std::size_t i = 1; i < a.size(); ++i)
        if (std::fabs(a[i] - a[i - 1]) > 1e-5f)
            ++steps;
    EXPECT_NEAR(steps, 4900 / 24.5, 2.0);
    // Between knots the second difference vanishes.
    int bends = 0;
    for (std::size_t i = 2; i < b.size(); ++i)
        if (std::fabs(b[i] - 2 * b[i - 1] + b[i - 2]) > 1e-5f)
            ++bends;
    EXPECT_NEAR(bends, 4900 / 24.5, 3.0);
    // The ramp is one period late: it reaches each held sample when the next is taken.
    EXPECT_EQ(b[0], 0.0f);
    // With bite 1 the first sample is taken and sent out at once, without the ramp's delay.
    EXPECT_EQ(a[0], x[0]);
}

TEST(FormantCrusher, MixZeroIsTheInputExactlyAndMixDoesNotReapply)
{
    FilterUnderTest t("FormantCrusher", {{"Mix", 0}, {"Bite", 1}}, 48000.0f, 2);
    const Channels in = benchNoise(2, 4096, 7);
    const Channels out = t.rig.render(in, {});
    for (unsigned c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < in[c].size(); ++i)
            ASSERT_EQ(out[c][i], in[c][i]);
    // The filters and reducers kept running.
    EXPECT_NE(stateOf(t).reducers[0].held, 0.0f);
    // Mix must be tried before Q: Q raises the changed flag, which would hide whether Mix had
    // raised it too.
    applyValues(*t.element, {{"Mix", 0.5}});
    EXPECT_FALSE(stateOf(t).changed);
    applyValues(*t.element, {{"Q", 12}});
    EXPECT_TRUE(stateOf(t).changed);
}

TEST(FormantCrusher, ANewElementDiffersFromTheRegisteredDefaults)
{
    FilterUnderTest fresh("FormantCrusher", {}, 44100.0f, 1);
    EXPECT_FLOAT_EQ(static_cast<float>(*readValue(*fresh.element, "Bite")), 0.2f);
    EXPECT_EQ(readValue(*fresh.element, "FilterB"), 1.0);
    // An attribute missing from a document takes the registered default, not a new element's
    // starting value: Bite reads 0 instead of 0.2, and FilterB 2 instead of 1.
    std::unique_ptr<BasicProcessingElement> read = readDocument("FormantCrusher", "<ZEQ4><FormantCrusher/></ZEQ4>");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(readValue(*read, "Bite"), 0.0);
    EXPECT_EQ(readValue(*read, "FilterB"), 2.0);
    EXPECT_EQ(readValue(*read, "Q"), 10.0);
    const unsigned id = fresh.element->getParameterIdByName("FilterB");
    EXPECT_EQ(fresh.element->getIntParameter(id), 1);
}

// Indices outside the table are held to its ends and render finite.
TEST(FormantCrusher, AnOutOfTableVowelIndexIsHeldToTheTable)
{
    FilterUnderTest t("FormantCrusher", {{"FilterA", 0}, {"FilterB", 0}}, 44100.0f, 1);
    State& s = stateOf(t);
    // Writing the state directly bypasses the parameter path, so changed has to be raised by hand.
    s.vowelA = 50;
    s.vowelB = -7;
    s.changed = true;
    const Channels out = t.rig.render(benchNoise(1, 2048, 2), {});
    for (float v : out[0])
        ASSERT_TRUE(std::isfinite(v));
    const FormantCrusher::Formants f = FormantCrusher::formants(s);
    // Index 50 is held to row 10, whose F1 is 270.
    EXPECT_NEAR(f.f1, 270.0, 1e-6);
    EXPECT_EQ(&FormantCrusher::vowel(-7), &FormantCrusher::vowels[0]);
    EXPECT_EQ(&FormantCrusher::vowel(11), &FormantCrusher::vowels[10]);
}

// Twelve channels are crushed; further ones pass unchanged.
TEST(FormantCrusher, ChannelsBeyondTwelvePassUnchanged)
{
    FilterUnderTest t("FormantCrusher", {}, 48000.0f, 16);
    const Channels in = benchNoise(16, 1024, 3);
    const Channels out = t.rig.render(in, {});
    // Channel 11 is the last one crushed, so the limit is checked from both sides.
    EXPECT_NE(out[11], in[11]);
    for (unsigned c = 12; c < 16; ++c)
        EXPECT_EQ(out[c], in[c]) << c;
}

TEST(FormantCrusher, AfterAResetTheFirstSampleIsHeldAndTheRampStartsAtZero)
{
    FilterUnderTest t("FormantCrusher", {{"Bite", 1}, {"FilterA", 0}, {"FilterB", 0}}, 44100.0f, 1);
    t.rig.render(benchNoise(1, 1000, 4), {});
    t.element->reset();
    // A countdown of 0 makes the reducer take the very next sample. The period is not lost in the
    // reset and still reads 24.5.
    EXPECT_EQ(stateOf(t).reducers[0].countdown, 0.0);
    EXPECT_EQ(stateOf(t).reducers[0].ramp, 0.0f);
    EXPECT_NEAR(stateOf(t).reducers[0].period, 24.5, 1e-5);
}
