/*
 * Checks PolyMoogResonator, which runs three parallel bands, each a chain of a biquad and a gain,
 * and adds them up. Some tests read the inner elements to see that the outer parameters, whether
 * set by a setter or loaded from XML, arrive there. The others compare the rendered output with
 * separate BiquadFilter elements that are scaled and summed here. The fixture registers the
 * effects before each test, which createEffect and FilterUnderTest need for this type.
 */
#include "engine/effects/filters/PolyMoogResonator.h"

#include "FilterTestSupport.h"
#include "engine/effects/filters/BiquadFilter.h"
#include "engine/effects/filters/FilterConventions.h"
#include "engine/effects/stereo/Gain.h"
#include "engine/elements/ElementXml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace zeq;
using namespace zeqtest;

namespace
{

// An internal type: only registerEffects registers it.
class PolyMoog : public ::testing::Test
{
protected:
    void SetUp() override { ElementRegistry::instance().registerEffects(); }
};

BasicProcessingElement& inner(PolyMoogResonator& e, int band, int position)
{
    // The band selects the chain; position 0 in it is the biquad and position 1 the gain.
    return *e.getChain(static_cast<std::size_t>(band))[static_cast<std::size_t>(position)];
}

PolyMoogResonator& asPolyMoog(BasicProcessingElement& e)
{
    // A cast to a reference throws std::bad_cast for another type, so a wrong element ends the
    // test instead of being misread.
    return dynamic_cast<PolyMoogResonator&>(e);
}

} // namespace

TEST_F(PolyMoog, ANewElementHasBandPassesAt1000HzWhileXmlTakesTheDefaults)
{
    // A new element and one loaded from XML start from different values. Fresh bands have mode 2,
    // 1000 Hz and Q 0; after loading, attributes that are absent give mode 1, Q 0.5 and a
    // frequency of their own for each band.
    std::unique_ptr<BasicProcessingElement> fresh = createEffect("PolyMoogResonator");
    PolyMoogResonator& p = asPolyMoog(*fresh);
    // The registry names it by its key.
    EXPECT_EQ(p.getName().toStdString(), "PolyMoogResonator");
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_EQ(p.getIntParameter(PolyMoogResonator::modeId(k)), 2) << k;
        EXPECT_EQ(p.getFloatParameter(PolyMoogResonator::freqId(k)), 1000.0f) << k;
        EXPECT_EQ(p.getFloatParameter(PolyMoogResonator::qId(k)), 0.0f) << k;
        EXPECT_EQ(p.getFloatParameter(PolyMoogResonator::gainId(k)), 1.0f) << k;
        EXPECT_EQ(inner(p, k, 0).getIntParameter(BiquadFilter::modeId()), 2);
        EXPECT_EQ(inner(p, k, 0).getName().toStdString(), "Biquad" + std::to_string(k));
        EXPECT_EQ(inner(p, k, 1).getName().toStdString(), "Gain" + std::to_string(k));
    }

    std::unique_ptr<BasicProcessingElement> read = createEffect("PolyMoogResonator");
    const std::string text = R"(<ZEQ4><PolyMoogResonator Freq1="300" Gain2="0.5"/></ZEQ4>)";
    XmlLoadContext load;
    ASSERT_TRUE(Element::loadFromXmlText(*read, std::vector<char>(text.begin(), text.end()), load));
    PolyMoogResonator& q = asPolyMoog(*read);
    // The 300 comes from the Freq1 attribute, while 150 and 2000 are the defaults for bands 0 and
    // 2.
    const float freqs[] = {150.0f, 300.0f, 2000.0f};
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_EQ(inner(q, k, 0).getIntParameter(BiquadFilter::modeId()), 1) << k; // no "Mode%1": LP
        EXPECT_EQ(inner(q, k, 0).getFloatParameter(filterFreqId()), freqs[k]) << k;
        EXPECT_EQ(inner(q, k, 0).getFloatParameter(filterQId()), 0.5f) << k;
    }
    // Gain2 in the XML has to arrive at the second element of the last chain.
    EXPECT_EQ(inner(q, 2, 1).getFloatParameter(Gain::volumeId()), 0.5f);
}

TEST_F(PolyMoog, TheOutputIsTheSumOfTheBandsAndAZeroGainRemovesOne)
{
    // Band 2 has settings of its own, but its gain is set to 0 further down, so the expected sum
    // leaves it out.
    const BenchValues bands{{"Mode0", 1}, {"Freq0", 200}, {"Q0", 0.7}, {"Mode1", 2}, {"Freq1", 900},
                            {"Q1", 0.5},  {"Mode2", 0}, {"Freq2", 4000}, {"Q2", 0.3}, {"Gain1", 2}};
    const Channels in = benchNoise(2, 3000, 17);
    // Each band on its own through plain elements.
    Channels want(2, std::vector<float>(3000, 0.0f));
    for (int k = 0; k < 2; ++k)
    {
        const std::string n = std::to_string(k);
        BenchValues v;
        // Keeps the entries whose last character is this band's digit, apart from the gain, and
        // drops the digit: for band 1, Freq1 becomes Freq, the name a plain biquad knows.
        for (const BenchValue& b : bands)
            if (b.name.back() == n[0] && b.name.rfind("Gain", 0) != 0)
                v.push_back({b.name.substr(0, b.name.size() - 1), b.value});
        FilterUnderTest band("BiquadFilter", v, 44100.0f, 2);
        const Channels y = band.rig.render(in, {});
        // The gain was left out of the biquad's values, so it is applied here; band 0 has no gain
        // entry and keeps 1.
        const float g = k == 1 ? 2.0f : 1.0f;
        for (unsigned c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < y[c].size(); ++i)
                want[c][i] += g * y[c][i];
    }
    BenchValues twoBands = bands;
    twoBands.push_back({"Gain2", 0});
    FilterUnderTest t("PolyMoogResonator", twoBands, 44100.0f, 2);
    const Channels out = t.rig.render(in, {});
    // The tolerance is 1e-5 absolute up to a level of 1 and relative above it, since float
    // rounding grows with the signal.
    for (unsigned c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < out[c].size(); ++i)
            ASSERT_NEAR(out[c][i], want[c][i], 1e-5f * std::max(1.0f, std::fabs(want[c][i]))) << i;

    // With three zero gains the output has to be exactly zero, so no dry signal may leak through.
    FilterUnderTest silent("PolyMoogResonator", {{"Gain0", 0}, {"Gain1", 0}, {"Gain2", 0}}, 44100.0f, 2);
    for (const auto& ch : silent.rig.render(in, {}))
        for (float x : ch)
            ASSERT_EQ(x, 0.0f);
}

TEST_F(PolyMoog, ALinkedParameterSetsTheInnerOne)
{
    FilterUnderTest t("PolyMoogResonator", {}, 48000.0f, 1);
    PolyMoogResonator& p = asPolyMoog(*t.element);
    // The setters address a different band each, which would show a link that leads to the wrong
    // chain. Band 0 has to keep its 1000 Hz when band 1 is changed.
    p.setFloatParameter(PolyMoogResonator::freqId(1), 640.0f);
    p.setIntParameter(PolyMoogResonator::modeId(2), 3);
    p.setFloatParameter(PolyMoogResonator::gainId(0), 0.25f);
    EXPECT_EQ(inner(p, 1, 0).getFloatParameter(filterFreqId()), 640.0f);
    EXPECT_EQ(inner(p, 0, 0).getFloatParameter(filterFreqId()), 1000.0f);
    EXPECT_EQ(inner(p, 2, 0).getIntParameter(BiquadFilter::modeId()), 3);
    EXPECT_EQ(inner(p, 0, 1).getFloatParameter(Gain::volumeId()), 0.25f);
    // The tail is 48000 frames, one second at the rate used here.
    EXPECT_EQ(t.element->getTailLength(), 48000);
}
