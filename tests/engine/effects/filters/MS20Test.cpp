/*
 * Tests a nonlinear filter that morphs between high-pass and low-pass, and a dual version that
 * runs a high-pass stage into a low-pass stage. Text conversion and coefficient tables are checked
 * directly. Small-signal behaviour is measured through the fixture's response and settle calls and
 * compared with the analog formulas. Other tests step the iterative solver by hand or drive full
 * resonance to check that the output stays finite and bounded. Tests that look into the state
 * render a frame first.
 */
#include "engine/effects/filters/MS20.h"
#include "engine/effects/filters/MS20Dual.h"

#include "FilterTestSupport.h"
#include "engine/effects/filters/FilterConventions.h"
#include "engine/elements/ElementXml.h"
#include "engine/parameters/ParameterRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace zeq;
using namespace zeqtest;

namespace
{

MS20::State& stateOf(BasicProcessingElement& e)
{
    return static_cast<MS20::State&>(*e.getProcessingSharedState());
}

MS20Dual::State& dualOf(BasicProcessingElement& e)
{
    return static_cast<MS20Dual::State&>(*e.getProcessingSharedState());
}

// A null c_str() becomes an empty string, since building a std::string from a null pointer is
// undefined.
std::string text(const String& s)
{
    return std::string(s.c_str() != nullptr ? s.c_str() : "");
}

double db(std::complex<double> h)
{
    return 20.0 * std::log10(std::abs(h));
}

// Only note matters to the cutoff checks: with KeyTracking 1, every 12 notes above 60 double the
// cutoff.
EngineEvent noteOn(int note)
{
    EngineEvent e{};
    e.type = 144;
    e.data1 = note;
    e.data2 = 100;
    return e;
}

} // namespace

TEST(MS20, ReferenceVoltageTextsAndParsing)
{
    struct Shown
    {
        float volts;
        const char* text;
    };
    // Below one volt the millivolts are truncated, not rounded: 0.9999 gives "999 mV" and not
    // "1000 mV".
    const Shown shown[] = {{0.5f, "500 mV"}, {0.75f, "750 mV"}, {0.9999f, "999 mV"}, {1, "1.00 V"}, {2.5f, "2.50 V"},
                           {5, "5.00 V"}};
    for (const Shown& s : shown)
        EXPECT_EQ(text(MS20::referenceVoltageToText(s.volts)), s.text) << s.volts;
    struct Parsed
    {
        const char* text;
        bool ok;
        float volts;
    };
    // A number without a unit is read by its size: 0.5 and 2.5 are volts, while 7 and 500 are
    // millivolts. The unit's case and the space before it do not matter.
    const Parsed parsed[] = {{"500 mV", true, 0.5f}, {"500mv", true, 0.5f}, {"0.5 V", true, 0.5f}, {"0.5v", true, 0.5f},
                             {"0.5", true, 0.5f},    {"500", true, 0.5f},   {"7", true, 0.007f},  {"2.5", true, 2.5f},
                             {"loud", false, 0},     {"V", false, 0},       {"", false, 0}};
    for (const Parsed& p : parsed)
    {
        // On a failed parse only the return value is checked, so the content of v after a failure
        // is not part of the contract tested here.
        float v = -1.0f;
        EXPECT_EQ(MS20::textToReferenceVoltage(String(p.text), v), p.ok) << p.text;
        if (p.ok)
        {
            EXPECT_NEAR(v, p.volts, 1e-6f) << p.text;
        }
    }
    // The same conversions must also be reachable through the registered parameter description,
    // here called with a null first argument.
    const ParameterDescription<float>& d = ParameterRegistry::instance().findFloat(MS20::referenceVoltageId());
    EXPECT_EQ(text(d.valueToText(nullptr, 0.75f)), "750 mV");
    float v = 0.0f;
    EXPECT_TRUE(d.textToValue(nullptr, String("2 V"), v));
    EXPECT_FLOAT_EQ(v, 2.0f);
    EXPECT_EQ(text(d.displayName), "Reference Voltage");
}

TEST(MS20, MorphTexts)
{
    struct Row
    {
        float morph;
        const char* text;
    };
    // The suffix follows the rounded percentage and not the exact value: 0.004 rounds to 0 and
    // already reads as HP, 0.996 rounds to 100 and reads as LP.
    const Row rows[] = {{0, "0% (HP)"}, {0.004f, "0% (HP)"}, {0.37f, "37%"}, {0.996f, "100% (LP)"}, {1, "100% (LP)"}};
    const ParameterDescription<float>& d = ParameterRegistry::instance().findFloat(MS20::morphId());
    for (const Row& r : rows)
    {
        EXPECT_EQ(text(MS20::morphToText(r.morph)), r.text) << r.morph;
        EXPECT_EQ(text(d.valueToText(nullptr, r.morph)), r.text) << r.morph;
    }
    EXPECT_EQ(text(d.displayName), "HP/LP");
}

TEST(MS20, TrimTableAndCoefficients)
{
    struct Row
    {
        float trim;
        double e, f;
    };
    // The last two rows are equal because a trim above 1 is held at the end of the table.
    const Row rows[] = {{0, 2.063635, 1.314278}, {0.25f, 2.061677, 1.506025}, {0.5f, 2.065561, 1.749079},
                        {1, 2.087344, 2.568901}, {1.5f, 2.087344, 2.568901}};
    for (const Row& r : rows)
    {
        const std::array<double, 2> pair = MS20::trimPair(r.trim);
        EXPECT_NEAR(pair[0], r.e, 1e-6) << r.trim;
        EXPECT_NEAR(pair[1], r.f, 1e-6) << r.trim;
    }
    // Note 72 doubles 20000 Hz to 40000 Hz, which is capped at 22050 Hz. The angle per sample is
    // then pi, and two substeps halve it to the pi / 2 expected of g.
    FilterUnderTest t("MS20", {{"Freq", 20000}, {"Q", 1}, {"KeyTracking", 1}}, 44100.0f, 1);
    t.element->startVoice(t.rig.context, noteOn(72));
    t.rig.render(benchSilence(1, 1), {});
    const MS20::Channel& c = stateOf(*t.element).channels[0];
    EXPECT_EQ(c.cutoff, 22050.0);
    EXPECT_NEAR(c.g, M_PI / 2.0, 1e-6);
    EXPECT_NEAR(c.k, 10000.0 / 18200.0, 1e-12);
    EXPECT_EQ(c.substeps, 2);
}

TEST(MS20, SmallSignalShapes)
{
    // Q 0: linear; Morph 1 the two-pole low-pass 1 / (s + 1)^2 (-6 dB at the cutoff, 12 dB per
    // octave above), Morph 0 the inverted one-pole high-pass -s / (s + 1) (minus the input far
    // above the cutoff).
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
        for (float freq : {300.0f, 1000.0f})
        {
            FilterUnderTest lp("MS20", {{"Freq", freq}, {"Morph", 1}}, rate, 1);
            EXPECT_NEAR(db(lp.response(freq / 20.0)), 0.0, 0.05) << rate << " " << freq;
            EXPECT_NEAR(db(lp.response(freq)), -6.0, 0.4) << rate << " " << freq;
            // Between 4 and 8 times the cutoff the ideal drop is 11.65 dB, not yet the full 12,
            // which the tolerance of 1 dB covers.
            EXPECT_NEAR(db(lp.response(freq * 8.0)) - db(lp.response(freq * 4.0)), -12.0, 1.0) << rate << " " << freq;
            FilterUnderTest hp("MS20", {{"Freq", freq}, {"Morph", 0}}, rate, 1);
            // Keeps the probe at or below a sixteenth of the rate. For 1000 Hz at 44100 Hz the
            // ratio is 2.756 and the expected magnitude 0.940, so the ideal is computed for the
            // ratio used instead of assuming 1.
            const double ratio = std::min(16.0, rate / 16.0 / freq);
            const std::complex<double> top = hp.response(freq * ratio);
            EXPECT_NEAR(std::abs(top), ratio / std::sqrt(1.0 + ratio * ratio), 0.02) << rate << " " << freq;
            EXPECT_LT(top.real(), 0.0) << "inverted";
            EXPECT_NEAR(db(hp.response(freq)), -3.0103, 0.3) << rate << " " << freq;
            // At an eighth of the cutoff the one-pole high-pass has magnitude 1 / sqrt(65), about
            // -18.1 dB.
            EXPECT_NEAR(db(hp.response(freq / 8.0)), -20.0 * std::log10(std::sqrt(65.0)), 0.1) << rate << " " << freq;
        }
    // Without resonance neither the trim nor the reference changes anything.
    const Channels in = benchNoise(1, 2000, 4);
    FilterUnderTest a("MS20", {{"Morph", 0.5f}}, 48000.0f, 1);
    FilterUnderTest b("MS20", {{"Morph", 0.5f}, {"ResonanceTrim", 0.1f}, {"ReferenceVoltage", 4}}, 48000.0f, 1);
    const Channels ya = a.rig.render(in, {}), yb = b.rig.render(in, {});
    for (std::size_t i = 0; i < in[0].size(); ++i)
        ASSERT_NEAR(ya[0][i], yb[0][i], 1e-5f);
    // A constant settles to Morph times itself.
    for (float morph : {0.0f, 0.3f, 1.0f})
    {
        for (float q : {0.0f, 0.3f})
        {
            FilterUnderTest t("MS20", {{"Morph", morph}, {"Q", q}}, 48000.0f, 1);
            EXPECT_NEAR(t.settle(0.2f, 48000), 0.2f * morph, 1e-4f) << morph << " " << q;
        }
    }
}

TEST(MS20, NewtonStopsAtItsCapOnALoudResonantInput)
{
    FilterUnderTest t("MS20", {{"Q", 1}, {"Freq", 8000}, {"ReferenceVoltage", 5}}, 44100.0f, 1);
    t.rig.render(benchSilence(1, 1), {});
    // A copy, so stepping it by hand leaves the element's own channel alone. The one-frame render
    // before it sets up the coefficients the copy carries.
    MS20::Channel c = stateOf(*t.element).channels[0];
    int most = 0, capped = 0;
    for (int i = 0; i < 20000; ++i)
    {
        // The drive changes sign and jumps between amplitudes 80 and 400 every 50 steps, so the
        // previous solution is a poor starting point for the next.
        const double u = 400.0 * std::sin(0.31 * i) * ((i / 50) % 2 ? 1.0 : -0.2);
        c.step(u, -u);
        most = std::max(most, c.appliedSteps);
        capped += c.appliedSteps == c.maxIterations;
        ASSERT_TRUE(std::isfinite(c.x0) && std::isfinite(c.x1)) << i;
    }
    // Equality checks two things: no step went past 20 iterations, and at least one reached that
    // number. The count of capped steps is only printed.
    EXPECT_EQ(most, 20);
    std::printf("%d of 20000 steps at the cap\n", capped);
    // No iteration budget: the stored increment is taken as it is.
    MS20::Channel none = c;
    none.maxIterations = 0;
    // Both values must be read before the step, which overwrites them. With no iterations allowed,
    // the new x1 is exactly the old one plus the stored increment.
    const double x1 = none.x1, d1 = none.d1;
    none.step(1.0, 0.0);
    EXPECT_EQ(none.appliedSteps, 0);
    EXPECT_EQ(none.x1, x1 + d1);
}

TEST(MS20, SelfOscillationStaysBoundedAtEveryRate)
{
    for (float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f})
        for (float morph : {0.0f, 1.0f})
            for (float freq : {100.0f, 20000.0f})
            {
                // Note 84 multiplies the cutoff by 4, giving 400 Hz and 80000 Hz. The latter lies
                // above half the rate at every rate here but 192000 Hz.
                FilterUnderTest t("MS20", {{"Q", 1}, {"Freq", freq}, {"Morph", morph}, {"KeyTracking", 1}}, rate, 2);
                t.element->startVoice(t.rig.context, noteOn(84));
                Channels in = benchImpulse(2, static_cast<unsigned>(rate));
                float peak = 0.0f;
                EXPECT_TRUE(allFinite(t.rig.render(in, {}), peak)) << rate << " " << morph << " " << freq;
                EXPECT_LT(peak, 100.0f) << rate << " " << morph << " " << freq;
            }
    // Full resonance rings on by itself after a click.
    FilterUnderTest t("MS20", {{"Q", 1}, {"Freq", 500}}, 48000.0f, 1);
    const Channels out = t.rig.render(benchImpulse(1, 96000), {});
    float late = 0.0f;
    // Looks only at the time after 1.875 seconds, long after the click, so what remains must come
    // from self-oscillation.
    for (std::size_t i = 90000; i < out[0].size(); ++i)
        late = std::max(late, std::abs(out[0][i]));
    EXPECT_GT(late, 0.05f);
}

// The two defaults differ on purpose of this check: a new element starts at Morph 1, while loading
// XML that lacks the attribute sets 0. Making them equal would change how such files sound.
TEST(MS20, NewElementIsLowPassButXmlWithoutMorphIsHighPass)
{
    std::unique_ptr<BasicProcessingElement> e = createEffect("MS20");
    EXPECT_EQ(e->getFloatParameter(MS20::morphId()), 1.0f);
    const std::string xml = R"(<ZEQ4><MS20 Freq="500"/></ZEQ4>)";
    XmlLoadContext load;
    ASSERT_TRUE(Element::loadFromXmlText(*e, std::vector<char>(xml.begin(), xml.end()), load));
    EXPECT_EQ(e->getFloatParameter(MS20::morphId()), 0.0f);
}

TEST(MS20Dual, HighPassThenLowPass)
{
    // A constant is blocked; FreqHP 20 without resonance leaves the low-pass stage alone.
    FilterUnderTest t("MS20Dual", {{"Freq", 2000}}, 48000.0f, 1);
    EXPECT_NEAR(t.settle(0.3f, 96000), 0.0f, 1e-3f);
    FilterUnderTest single("MS20", {{"Freq", 2000}, {"Morph", 1}}, 48000.0f, 1);
    for (double hz : {500.0, 2000.0})
        EXPECT_NEAR(db(t.response(hz)), db(single.response(hz)), 0.1) << hz;
    // A band: the one-pole high-pass edge at -3 dB, the two-pole low-pass edge at -6 dB.
    FilterUnderTest band("MS20Dual", {{"Freq", 8000}, {"FreqHP", 100}}, 96000.0f, 1);
    // 900 Hz is close to the geometric middle of the band, sqrt(100 * 8000) = 894 Hz, where both
    // edges together cost only about 0.16 dB.
    EXPECT_NEAR(db(band.response(900)), 0.0, 0.3);
    EXPECT_NEAR(db(band.response(100)), -3.0, 0.5);
    EXPECT_NEAR(db(band.response(8000)), -6.3, 0.4); // with the high-pass stage's own droop
    // FreqHP above Freq: strongly reduced.
    FilterUnderTest crossed("MS20Dual", {{"Freq", 300}, {"FreqHP", 3000}}, 48000.0f, 1);
    // With the cutoffs crossed, 1000 Hz lies in both stop bands: ideally about -22 dB from the
    // low-pass and -10 dB from the high-pass.
    EXPECT_LT(db(crossed.response(1000)), -15.0);
}

TEST(MS20Dual, TrackingMovesBothCutoffsEachCappedOnItsOwn)
{
    FilterUnderTest t("MS20Dual", {{"Freq", 15000}, {"FreqHP", 2000}, {"KeyTracking", 1}}, 44100.0f, 1);
    t.element->startVoice(t.rig.context, noteOn(72));
    t.rig.render(benchSilence(1, 1), {});
    // Tracking doubles both cutoffs: 15000 Hz becomes 30000 Hz and is capped at 22050 Hz, while
    // 2000 Hz becomes 4000 Hz and is not touched by the other stage's cap.
    EXPECT_EQ(dualOf(*t.element).lowStages[0].cutoff, 22050.0);
    EXPECT_EQ(dualOf(*t.element).highStages[0].cutoff, 4000.0);
    std::unique_ptr<BasicProcessingElement> e = createEffect("MS20Dual");
    EXPECT_EQ(e->getFloatParameter(filterFreqId()), 3000.0f);
    const ParameterDescription<float>& freqHP = ParameterRegistry::instance().findFloat(MS20Dual::freqHighPassId());
    // 440 Hz is shown as A3, so in this numbering middle C is C3.
    EXPECT_EQ(text(freqHP.valueToText(nullptr, 440.0f)), "440.0 Hz (A3)");
    float hz = 0.0f;
    EXPECT_TRUE(freqHP.textToValue(nullptr, String("2.5 kHz"), hz));
    EXPECT_FLOAT_EQ(hz, 2500.0f);
}

TEST(MS20Dual, FullResonanceOnBothStagesStaysFinite)
{
    for (float rate : {44100.0f, 96000.0f, 192000.0f})
    {
        // Note 96 multiplies 20000 Hz by 8 to 160000 Hz, above half of even the highest rate, so
        // both stages run at their cap.
        FilterUnderTest t("MS20Dual", {{"Q", 1}, {"Q_HP", 1}, {"Freq", 20000}, {"FreqHP", 20000}, {"KeyTracking", 1}},
                          rate, 2);
        t.element->startVoice(t.rig.context, noteOn(96));
        Channels in = benchNoise(2, static_cast<unsigned>(rate / 2), 6);
        float peak = 0.0f;
        EXPECT_TRUE(allFinite(t.rig.render(in, {}), peak)) << rate;
        EXPECT_LT(peak, 100.0f) << rate;
    }
}
