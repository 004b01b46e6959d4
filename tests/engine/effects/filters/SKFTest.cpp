/*
 * Tests the "SKF" low-pass from its derived values up to its sound: rails, gain and step first,
 * then the small-signal curve, then clipping, extreme settings and decay. Parameters go in through
 * the element, and the results are read from rendered output or from the per-channel values in its
 * shared state. Quiet signals are compared with the ideal two-pole circuit, while loud ones are
 * held only to bounds. Two further cases cover how older rail attributes convert on loading and
 * whether a cloned state can play without its element.
 */
#include "engine/effects/filters/SKF.h"

#include "FilterTestSupport.h"
#include "engine/effects/filters/FilterConventions.h"
#include "engine/elements/ElementXml.h"
#include "engine/parameters/ParameterRegistry.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cmath>
#include <string>

using namespace zeq;
using namespace zeqtest;

namespace
{

// Valid only for an element created as "SKF", since the cast checks nothing. The reference follows
// the live state, so values read after a render are those the render left.
SKF::State& stateOf(BasicProcessingElement& e)
{
    return static_cast<SKF::State&>(*e.getProcessingSharedState());
}

std::string text(const String& s)
{
    // Building a std::string from a null pointer is undefined, so a null text is turned into an
    // empty one first.
    return std::string(s.c_str() != nullptr ? s.c_str() : "");
}

std::vector<float> sine(double hz, double rate, float amplitude, std::size_t n)
{
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
    return v;
}

double db(std::complex<double> h)
{
    return 20.0 * std::log10(std::abs(h));
}

} // namespace

TEST(SKF, RailsGainAndStepFromTheValues)
{
    struct Row
    {
        float range, bias;
        double lower, upper;
    };
    // The range sets the farther rail and the bias pulls the other one in: 10 with 0.5 gives 10 *
    // (1 - 0.5) = 5 below and 10 above, and -0.5 mirrors that. A bias of 1 puts the lower rail at
    // 0.
    const Row rows[] = {{15, 0, -15, 15}, {10, 0.5f, -5, 10}, {10, -0.5f, -10, 5}, {10, 1, 0, 10}, {0, 0, 0, 0}};
    for (const Row& r : rows)
    {
        FilterUnderTest t("SKF", {{"SaturationRange", r.range}, {"SaturationBias", r.bias}, {"Q", 1}}, 48000.0f, 2);
        t.rig.render(benchSilence(2, 1), {});
        for (const SKF::Channel& c : stateOf(*t.element).channels)
        {
            EXPECT_DOUBLE_EQ(c.lowerRail, r.lower) << r.range << " " << r.bias;
            EXPECT_DOUBLE_EQ(c.upperRail, r.upper) << r.range << " " << r.bias;
            EXPECT_NEAR(c.q, 100.0, 1e-9);
            // Gain follows 3 - 1 / q: a quality of 100 gives 2.99, just under the value of 3 at
            // which the circuit would oscillate by itself. The lowest quality, 0.5, gives 1.
            EXPECT_NEAR(c.gain, 2.99, 1e-12);
            EXPECT_NEAR(c.stepConstant, M_PI * 1000.0 / 48000.0, 1e-12);
        }
    }
    // 20000 Hz lies above half of 32000, so the cutoff is held at 16000.
    FilterUnderTest capped("SKF", {{"Freq", 20000}}, 32000.0f, 1);
    capped.rig.render(benchSilence(1, 1), {});
    EXPECT_EQ(stateOf(*capped.element).channels[0].cutoff, 16000.0);
    EXPECT_EQ(stateOf(*capped.element).channels[0].gain, 1.0);
    EXPECT_EQ(stateOf(*capped.element).channels[0].q, 0.5);
}

TEST(SKF, SmallSignalShapeOfTheTwoPoleLowPass)
{
    // Q 0: the equal-component circuit at gain 1 is 1 / (s + 1)^2: -6 dB at the cutoff, unity
    // below it, two poles beyond. Well below the rate the two trapezoidal sub-steps follow it.
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
        for (float freq : {200.0f, 1000.0f, 2500.0f})
            for (int output : {0, 1})
            {
                FilterUnderTest t("SKF", {{"Freq", freq}, {"Output", output}}, rate, 1);
                for (double ratio : {0.05, 0.5, 1.0, 2.0, 4.0})
                {
                    const double hz = freq * ratio;
                    // Above a sixteenth of the rate the stepped circuit drifts from the analog
                    // curve, so those points are skipped. At 44100 Hz the limit is 2756 Hz: a
                    // cutoff of 2500 keeps its ratios up to 1 and drops 2 and 4.
                    if (hz > rate / 16.0)
                        continue;
                    const double expected = -20.0 * std::log10(1.0 + ratio * ratio);
                    EXPECT_NEAR(db(t.quietResponse(hz, 0.1f)), expected, 0.3) << rate << " " << freq << " " << output
                                                                             << " at " << hz;
                }
                EXPECT_NEAR(db(t.quietResponse(freq, 0.1f)), -6.0206, 0.3) << rate << " " << freq;
            }
    // Q 1: quality 100, a strong peak at the cutoff.
    FilterUnderTest t("SKF", {{"Freq", 1000}, {"Q", 1}}, 96000.0f, 1);
    // An ideal two-pole low-pass of quality 100 reaches a gain of 100, or 40 dB, at its cutoff, so
    // the bar of 30 leaves 10 dB for what the stepping loses.
    EXPECT_GT(db(t.quietResponse(1000, 0.01f)), 30.0);
}

TEST(SKF, HardEqualsSoftWithWideRails)
{
    for (float q : {0.0f, 0.5f, 0.9f})
    {
        std::vector<float> x = benchNoise(1, 4000, 12)[0];
        for (float& v : x)
            v *= 0.5f;
        FilterUnderTest soft("SKF", {{"Q", q}, {"Freq", 1200}}, 48000.0f, 1);
        FilterUnderTest hard("SKF", {{"Q", q}, {"Freq", 1200}, {"Output", 1}}, 48000.0f, 1);
        const std::vector<float> a = soft.rig.render({x}, {})[0];
        const std::vector<float> b = hard.rig.render({x}, {})[0];
        // ASSERT rather than EXPECT, so the first differing frame ends the test instead of
        // reporting thousands.
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR(a[i], b[i], 1e-6f) << q << " frame " << i;
    }
}

TEST(SKF, HardOutputStaysWithinTheRailsOverTheGain)
{
    FilterUnderTest t("SKF", {{"Q", 1}, {"Output", 1}, {"SaturationRange", 0.5f}, {"Freq", 700}}, 48000.0f, 1);
    const Channels out = t.rig.render({sine(700, 48000, 1.0f, 48000)}, {});
    float peak = 0.0f;
    ASSERT_TRUE(allFinite(out, peak));
    // The hard output is the clipped voltage divided by the gain, so its ceiling is 0.5 / 2.99 =
    // 0.167. The lower bound, nine tenths of that, shows that the sine at the cutoff really drives
    // the stage into its rails; without it a silent filter would pass.
    EXPECT_LE(peak, 0.5f / 2.99f + 1e-6f);
    EXPECT_GT(peak, 0.9f * 0.5f / 2.99f);
    // The soft output is driven on to the rails by the clipped feedback yet stays bounded.
    FilterUnderTest s("SKF", {{"Q", 1}, {"SaturationRange", 0.5f}, {"Freq", 700}}, 48000.0f, 1);
    EXPECT_TRUE(allFinite(s.rig.render({sine(700, 48000, 1.0f, 48000)}, {}), peak));
    EXPECT_LT(peak, 2.0f);
}

TEST(SKF, FullResonanceAndEveryRailStayFinite)
{
    for (float rate : {44100.0f, 96000.0f, 192000.0f})
        for (int output : {0, 1})
            for (float range : {0.0f, 1.0f, 15.0f})
                for (float bias : {-1.0f, 0.3f, 1.0f})
                {
                    // These settings stack the worst cases: highest resonance, a cutoff near or at
                    // its limit, noise eight times as loud, and rails that may coincide at 0 or
                    // leave no room on one side.
                    FilterUnderTest t("SKF", {{"Q", 1}, {"Freq", 20000}, {"KeyTracking", 1}, {"Output", output},
                                              {"SaturationRange", range}, {"SaturationBias", bias}},
                                      rate, 1);
                    Channels in = benchNoise(1, static_cast<unsigned>(rate / 2), 5);
                    for (float& x : in[0])
                        x *= 8.0f;
                    float peak = 0.0f;
                    EXPECT_TRUE(allFinite(t.rig.render(in, {}), peak)) << rate << " " << range << " " << bias;
                }
}

TEST(SKF, RailsOfOlderFilesAndTheVersionWritten)
{
    struct Row
    {
        const char* xml;
        float range, bias;
    };
    // Old rails convert to the larger magnitude as range and the shortfall of the other as bias: 4
    // and -8 give 8 and -(1 - 4 / 8) = -0.5. Two zero rails must give a bias of 0 rather than
    // divide by zero. SKFVersion decides which attributes count: without it SaturationRange is
    // ignored, with it the old rails are.
    const Row rows[] = {
        {R"(<ZEQ4><SKF PositiveSaturation="10" NegativeSaturation="-5"/></ZEQ4>)", 10, 0.5f},
        {R"(<TollicProgram><SKF PositiveSaturation="10" NegativeSaturation="-5"/></TollicProgram>)", 10, 0.5f},
        {R"(<ZEQ4><SKF SaturationRange="3"/></ZEQ4>)", 15, 0},
        {R"(<ZEQ4><SKF PositiveSaturation="4" NegativeSaturation="-8"/></ZEQ4>)", 8, -0.5f},
        {R"(<ZEQ4><SKF PositiveSaturation="0" NegativeSaturation="0"/></ZEQ4>)", 0, 0},
        {R"(<ZEQ4><SKF SKFVersion="1" PositiveSaturation="10" NegativeSaturation="-5" SaturationRange="3"/></ZEQ4>)", 3, 0},
    };
    for (const Row& r : rows)
    {
        std::unique_ptr<BasicProcessingElement> e = createEffect("SKF");
        const std::string xml(r.xml);
        XmlLoadContext load;
        ASSERT_TRUE(Element::loadFromXmlText(*e, std::vector<char>(xml.begin(), xml.end()), load)) << xml;
        EXPECT_FLOAT_EQ(e->getFloatParameter(SKF::saturationRangeId()), r.range) << xml;
        EXPECT_FLOAT_EQ(e->getFloatParameter(SKF::saturationBiasId()), r.bias) << xml;
        EXPECT_EQ(e->getFloatParameter(filterFreqId()), 1000.0f) << xml;
    }

    std::unique_ptr<BasicProcessingElement> e = createEffect("SKF");
    std::vector<char> out;
    XmlSaveContext save;
    e->toXmlText(out, save);
    const std::string saved(out.begin(), out.end());
    // The version has to be written, because a saved SaturationRange would otherwise be ignored on
    // the next load, as in the third row above.
    EXPECT_NE(saved.find("SKFVersion=\"1\""), std::string::npos) << saved;
    EXPECT_EQ(saved.find("PositiveSaturation"), std::string::npos);
    EXPECT_EQ(saved.find("NegativeSaturation"), std::string::npos);

    const ParameterDescription<int>& output = ParameterRegistry::instance().findInt(SKF::outputId());
    EXPECT_EQ(text(output.valueToText(nullptr, 0)), "Soft");
    EXPECT_EQ(text(output.valueToText(nullptr, 1)), "Hard");
    EXPECT_EQ(text(output.descriptionText), "Toggle between pre (soft) and post opamp (hard) outputs");
}

TEST(SKF, AVoiceCloneKeepsItsOutput)
{
    FilterUnderTest t("SKF", {{"Output", 1}, {"SaturationRange", 0.2f}, {"Q", 0.8f}}, 48000.0f, 1);
    ScratchArena arena(std::size_t(1) << 20);
    // Cloned before the element renders, so both runs begin from the same unplayed state.
    auto* clone = static_cast<SKF::State*>(t.element->getProcessingSharedState()->clone(arena));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->output, SKF::Hard);
    EXPECT_EQ(clone->saturationRange, 0.2f);
    EXPECT_TRUE(clone->dirty);
    const Channels in = {sine(900, 48000, 1.0f, 3000)};
    const Channels fromElement = t.rig.render(in, {});
    FilterUnderTest other("SKF", {}, 48000.0f, 1);
    // The other element keeps its default settings, so equal output shows that the clone carries
    // its own. It needs preparing for the rate before the rig plays it.
    clone->prepare(48000.0f, 512);
    other.rig.useState(clone);
    EXPECT_EQ(other.rig.render(in, {}), fromElement);
    // The rig must let go of the clone before it is destroyed, and the clone must be destroyed
    // while its arena still exists.
    other.rig.useState(nullptr);
    ElementState::destroyInArena(clone);
}

TEST(SKF, SilenceDecaysToZero)
{
    FilterUnderTest t("SKF", {{"Q", 0.9f}, {"Freq", 400}}, 44100.0f, 1);
    t.rig.render(benchNoise(1, 2000, 1), {});
    const Channels out = t.rig.render(benchSilence(1, 44100), {});
    // Filter state carries over between the two renders, so the last frame shows what is left of
    // the noise after one second of silence.
    EXPECT_LT(std::abs(out[0].back()), 1e-6f);
}
