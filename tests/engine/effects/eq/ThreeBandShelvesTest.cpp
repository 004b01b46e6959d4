/*
 * Checks when the filter takes up new settings and what becomes of its memory when the channel
 * count changes or it is reset. Coefficients are read from the shared state, which holds one
 * section per channel, before and after a render. The histories are made audible by rendering
 * noise and then silence: a cleared section answers silence with exact zeros, while one that still
 * rings does not.
 */
#include "engine/effects/eq/ThreeBandShelves.h"

#include "EqTestSupport.h"

#include <gtest/gtest.h>

using namespace zeq;
using namespace zeqtest;

TEST(ThreeBandShelves, EachProcessCallLoadsTheDesignOfTheCurrentSettings)
{
    registerEffectTypes();
    FilterUnderTest t("ThreeBandShelves", {{"GainLow", 12}, {"GainMid", -3}, {"GainHigh", 6}}, 48000.0f, 2);
    t.rig.render(benchNoise(2, 64, 1), {});
    ThreeBandShelves::State& s = sharedStateOf<ThreeBandShelves::State>(*t.element);
    ASSERT_EQ(s.sections.size(), 2u);
    // The corner frequencies are divided in float and only then widened, because dividing in
    // double gives slightly different values and the comparison allows just 1e-9.
    const BiquadCoeffs want = BiquadCoeffs::makeDualShelf(12.0, -3.0, 6.0, static_cast<double>(200.0f / 48000.0f),
                                                          static_cast<double>(4000.0f / 48000.0f));
    for (const SmoothedBiquad& section : s.sections)
    {
        EXPECT_NEAR(section.getCoefficients().b0, want.b0, 1e-9);
        EXPECT_NEAR(section.getCoefficients().a2, want.a2, 1e-9);
        EXPECT_FALSE(section.isGliding());
    }
    // A setter only stores its value; the next process call designs it.
    applyValues(*t.element, {{"FreqLowMid", 900}});
    EXPECT_NEAR(s.sections[0].getCoefficients().b0, want.b0, 1e-9);
    t.rig.render(benchNoise(2, 64, 2), {});
    EXPECT_NEAR(s.sections[0].getCoefficients().b0, ThreeBandShelves::design(s, 48000.0f).b0, 1e-12);
    EXPECT_GT(std::fabs(s.sections[0].getCoefficients().b0 - want.b0), 1e-6);
}

TEST(ThreeBandShelves, AChannelCountChangeAtPrepareKeepsTheHistoriesThatRemain)
{
    registerEffectTypes();
    // A strong boost with a corner at 20 Hz decays slowly, so the histories still ring clearly
    // through the few hundred samples of silence.
    const BenchValues values{{"GainLow", 18}, {"FreqLowMid", 20}};
    FilterUnderTest narrowed("ThreeBandShelves", values, 44100.0f, 4);
    FilterUnderTest kept("ThreeBandShelves", values, 44100.0f, 4);
    const Channels noise = benchNoise(4, 1000, 6);
    narrowed.rig.render(noise, {});
    kept.rig.render(noise, {});

    // Prepared again for two channels: the first two ring on as if nothing happened.
    narrowed.rig.setWidth(2);
    narrowed.element->prepareTree(44100.0f, 512);
    EXPECT_EQ(sharedStateOf<ThreeBandShelves::State>(*narrowed.element).sections.size(), 2u);
    const Channels tail2 = narrowed.rig.render(benchSilence(2, 300), {});
    const Channels tail4 = kept.rig.render(benchSilence(4, 300), {});
    // Guards the two comparisons that follow: two silent outputs would be equal as well and would
    // say nothing about kept histories.
    EXPECT_NE(tail2[0], benchSilence(1, 300)[0]);
    EXPECT_EQ(tail2[0], tail4[0]);
    EXPECT_EQ(tail2[1], tail4[1]);

    // Widened again to three: the new one starts cleared, the two others keep ringing.
    narrowed.rig.setWidth(3);
    narrowed.element->prepareTree(44100.0f, 512);
    const Channels tail3 = narrowed.rig.render(benchSilence(3, 200), {});
    const Channels more4 = kept.rig.render(benchSilence(4, 200), {});
    EXPECT_EQ(tail3[0], more4[0]);
    // The third channel carried noise before the narrowing, so silence here shows that its old
    // history was dropped and not picked up again.
    EXPECT_EQ(tail3[2], benchSilence(1, 200)[0]);
}

TEST(ThreeBandShelves, ResetClearsEveryHistory)
{
    registerEffectTypes();
    FilterUnderTest t("ThreeBandShelves", {{"GainLow", 18}, {"FreqLowMid", 20}}, 44100.0f, 2);
    t.rig.render(benchNoise(2, 1000, 6), {});
    t.element->reset();
    EXPECT_EQ(t.rig.render(benchSilence(2, 100), {}), benchSilence(2, 100));
}
