/*
 * Exercises the two-band and three-band equalisers through their shared state, whose EqBand
 * members hold settings, coefficients and per-channel histories together. Setting a parameter
 * stores it at once, but coefficients need a sample rate, so the first design waits for prepare,
 * which building a BenchRig brings about. Later changes redesign the affected band immediately and
 * leave its histories alone. Expected results come from reference shelves and peaks, from copies
 * of the bands run by hand, and from documents read and written back.
 */
#include "engine/effects/eq/ThreeBandEq.h"
#include "engine/effects/eq/TwoBandEq.h"

#include "EqTestSupport.h"

#include <gtest/gtest.h>

using namespace zeq;
using namespace zeqtest;

namespace
{

// Two bands in cascade run by hand on one channel, the way the effect runs them.
std::vector<float> cascade(EqBand low, EqBand high, std::vector<float> x)
{
    low.process(0, x.data(), static_cast<std::uint32_t>(x.size()));
    high.process(0, x.data(), static_cast<std::uint32_t>(x.size()));
    return x;
}

} // namespace

TEST(TwoBandEq, ValuesSetBeforePrepareAreKeptAndDesignedByPrepare)
{
    registerEffectTypes();
    std::unique_ptr<BasicProcessingElement> e = createEffect("TwoBandEq");
    ASSERT_NE(e, nullptr);
    applyValues(*e, {{"LowGain", 12}, {"LowFreq", 300}, {"HighGain", -6}});
    const TwoBandEqState& before = sharedStateOf<TwoBandEqState>(*e);
    // No rate, no design: the coefficients are still the zeros of a new band.
    EXPECT_EQ(before.low.b0, 0.0f);
    EXPECT_EQ(before.low.a1, 0.0f);
    EXPECT_EQ(before.high.b0, 0.0f);
    EXPECT_EQ(before.lowGain, 12.0f);
    // Amplitude and frequency need no rate, so they are already in the band before any design.
    EXPECT_EQ(before.low.A, EqBand::amplitude(12.0f));
    EXPECT_EQ(before.low.frequency, 300.0f);

    // From here on a rate is known: 44100 Hz, two channels, blocks of up to 64 frames.
    BenchRig rig(*e, 44100.0f, 2, 64);
    const TwoBandEqState& s = sharedStateOf<TwoBandEqState>(*e);
    const Section2 low = lowShelf(300.0, 12.0, 44100.0);
    EXPECT_NEAR(s.low.b0, low.b0, 1e-5);
    EXPECT_NEAR(s.low.a1, low.a1, 1e-5);
    // HighFreq was never set, so the shelf sits at its default of 10000 Hz.
    EXPECT_NEAR(s.high.b0, highShelf(10000.0, -6.0, 44100.0).b0, 1e-5);
    EXPECT_EQ(s.channels, 2u);
    EXPECT_EQ(e->getFloatParameter(TwoBandEq::lowGainId()), 12.0f);
    EXPECT_EQ(e->getFloatParameter(TwoBandEq::lowFreqId()), 300.0f);
}

TEST(TwoBandEq, AFrequencyChangeRedesignsAtOnceAndKeepsTheHistories)
{
    registerEffectTypes();
    FilterUnderTest t("TwoBandEq", {{"LowGain", 18}, {"HighGain", 9}}, 48000.0f, 1);
    const std::vector<float> a = benchNoise(1, 700, 3)[0], b = benchNoise(1, 700, 4)[0];
    const unsigned blocks[] = {100};
    t.rig.render(Channels{a}, blocks);
    // A copy, not a reference: the live histories move on in the next render, and the hand-run
    // bands must start from this moment.
    const TwoBandEqState kept = sharedStateOf<TwoBandEqState>(*t.element);
    applyValues(*t.element, {{"LowFreq", 600}, {"HighFreq", 5000}});
    const std::vector<float> out = t.rig.render(Channels{b}, blocks)[0];

    // The same bands, redesigned with their histories.
    EqBand low = kept.low, high = kept.high;
    // Only the frequency changes. The gain comes along in the copied band, and makeLowShelf
    // designs from the fields the band already holds.
    low.frequency = 600.0f;
    low.makeLowShelf();
    high.frequency = 5000.0f;
    high.makeHighShelf();
    EXPECT_EQ(out, cascade(low, high, b));
    // Cleared histories would give another start.
    EqBand clearedLow = low, clearedHigh = high;
    // Clearing x1 and y1 of the low band alone is enough to change the start, which proves that
    // the match above depends on the kept histories.
    std::fill(std::begin(clearedLow.y1), std::end(clearedLow.y1), 0.0f);
    std::fill(std::begin(clearedLow.x1), std::end(clearedLow.x1), 0.0f);
    EXPECT_NE(out, cascade(clearedLow, clearedHigh, b));
}

TEST(TwoBandEq, ATwoChannelBusLeavesTheOtherHistoriesAtZero)
{
    registerEffectTypes();
    FilterUnderTest t("TwoBandEq", {{"LowGain", 6}, {"HighGain", 6}}, 44100.0f, 2);
    t.rig.render(benchNoise(2, 512, 8), {});
    const TwoBandEqState& s = sharedStateOf<TwoBandEqState>(*t.element);
    // The bands have room for channelCapacity channels, but a bus of two may touch only entries 0
    // and 1.
    for (const EqBand* band : {&s.low, &s.high})
    {
        EXPECT_NE(band->y1[0], 0.0f);
        EXPECT_NE(band->y1[1], 0.0f);
        for (int c = 2; c < EqBand::channelCapacity; ++c)
        {
            EXPECT_EQ(band->x1[c], 0.0f) << c;
            EXPECT_EQ(band->x2[c], 0.0f) << c;
            EXPECT_EQ(band->y1[c], 0.0f) << c;
            EXPECT_EQ(band->y2[c], 0.0f) << c;
        }
    }
}

TEST(TwoBandEq, AResetKeepsTheHistories)
{
    registerEffectTypes();
    FilterUnderTest t("TwoBandEq", {{"LowGain", 6}}, 44100.0f, 1);
    t.rig.render(benchNoise(1, 256, 8), {});
    const float y1 = sharedStateOf<TwoBandEqState>(*t.element).low.y1[0];
    // Without this check a history of zero would pass the comparison after the reset and prove
    // nothing.
    ASSERT_NE(y1, 0.0f);
    t.element->reset();
    EXPECT_EQ(sharedStateOf<TwoBandEqState>(*t.element).low.y1[0], y1);
}

TEST(TwoBandEq, OnlyLegacyDocumentsReadTheOlderAttributeNames)
{
    registerEffectTypes();
    // Both documents carry the same attributes and differ only in their root element, so the root
    // alone decides whether the older names are read.
    const char* attributes = R"(EQLowGain="6" EQLowFreq="200" EQHighGain="-3" EQHighFreq="bad")";
    const std::unique_ptr<BasicProcessingElement> legacy =
        readDocument("TwoBandEq", std::string("<Legacy><TwoBandEq ") + attributes + "/></Legacy>");
    EXPECT_EQ(legacy->getFloatParameter(TwoBandEq::lowGainId()), 6.0f);
    EXPECT_EQ(legacy->getFloatParameter(TwoBandEq::lowFreqId()), 200.0f);
    EXPECT_EQ(legacy->getFloatParameter(TwoBandEq::highGainId()), -3.0f);
    EXPECT_EQ(legacy->getFloatParameter(TwoBandEq::highFreqId()), 10000.0f); // unreadable: unchanged

    const std::unique_ptr<BasicProcessingElement> current =
        readDocument("TwoBandEq", std::string("<ZEQ4><TwoBandEq ") + attributes + "/></ZEQ4>");
    // The older names are ignored here, leaving the defaults of 0 dB and 80 Hz.
    EXPECT_EQ(current->getFloatParameter(TwoBandEq::lowGainId()), 0.0f);
    EXPECT_EQ(current->getFloatParameter(TwoBandEq::lowFreqId()), 80.0f);

    // Saved, it writes its own names and no version.
    applyValues(*current, {{"LowGain", 4}});
    const std::string text = writeDocument(*current);
    EXPECT_NE(text.find("LowGain=\"4\""), std::string::npos) << text;
    EXPECT_EQ(text.find("Version"), std::string::npos) << text;
    EXPECT_EQ(text.find("EQLowGain"), std::string::npos) << text;
}

TEST(ThreeBandEq, TheShelvesStayAt80HzAnd10kHz)
{
    registerEffectTypes();
    std::unique_ptr<BasicProcessingElement> e = createEffect("ThreeBandEq");
    ASSERT_NE(e, nullptr);
    // Id 0 is the answer for a name the effect doesn't have: its shelf frequencies are fixed and
    // not offered as parameters.
    EXPECT_EQ(e->getParameterIdByName("LowFreq"), 0u);
    EXPECT_EQ(e->getParameterIdByName("HighFreq"), 0u);
    applyValues(*e, {{"LowGain", 10}, {"HighGain", -10}, {"MidFreq", 400}, {"MidQ", 0.25}, {"MidGain", 5}});
    BenchRig rig(*e, 96000.0f, 1, 64);
    const ThreeBandEqState& s = sharedStateOf<ThreeBandEqState>(*e);
    EXPECT_EQ(s.low.frequency, 80.0f);
    EXPECT_EQ(s.high.frequency, 10000.0f);
    EXPECT_EQ(s.mid.frequency, 400.0f);
    // The band keeps the control value 0.25 as it is; the reference peak below shows that it
    // stands for a Q of 1.5 in the design.
    EXPECT_EQ(s.mid.shape, 0.25f);
    EXPECT_NEAR(s.low.b1, lowShelf(80.0, 10.0, 96000.0).b1, 1e-5);
    EXPECT_NEAR(s.high.b1, highShelf(10000.0, -10.0, 96000.0).b1, 1e-5);
    EXPECT_NEAR(s.mid.a2, peak(400.0, 5.0, 1.5, 96000.0).a2, 1e-5);
    // The centre in radians per sample: 2 pi x 400 / 96000 = 0.0262.
    EXPECT_NEAR(s.mid.w0, 2.0 * M_PI * 400.0 / 96000.0, 1e-6);
    EXPECT_EQ(e->getFloatParameter(ThreeBandEq::midQId()), 0.25f);
    EXPECT_EQ(e->getFloatParameter(ThreeBandEq::midGainId()), 5.0f);
}

TEST(ThreeBandEq, ParametersChangedWhileRenderingRedesignOnlyTheirBand)
{
    registerEffectTypes();
    FilterUnderTest t("ThreeBandEq", {{"LowGain", 3}, {"MidGain", 6}, {"HighGain", 9}}, 44100.0f, 1);
    t.rig.render(benchNoise(1, 256, 2), {});
    // before is a copy and after a reference, and nothing is rendered between them, so each
    // difference comes from the parameter change itself.
    const ThreeBandEqState before = sharedStateOf<ThreeBandEqState>(*t.element);
    applyValues(*t.element, {{"MidFreq", 5000}});
    const ThreeBandEqState& after = sharedStateOf<ThreeBandEqState>(*t.element);
    EXPECT_EQ(after.low.b0, before.low.b0);
    EXPECT_EQ(after.high.b0, before.high.b0);
    EXPECT_NE(after.mid.b1, before.mid.b1);
    // The redesigned band carries its history on, so the sound continues without a restart.
    EXPECT_EQ(after.mid.y1[0], before.mid.y1[0]);
}
