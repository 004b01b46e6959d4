/*
 * Checks the "Rez" filter against arithmetic kept beside the tests: a coefficient formula and a
 * z-domain response solved from the recursion. Rendering cases build an element in a bench and
 * compare its output, or the state reached through stateOf, with those figures. The response test
 * takes f and the damping from the live state, so it proves the recursion and leaves the tuning to
 * the coefficient test. The remaining cases cover modes outside the list, resonance past its range
 * and the reading of older XML.
 */
#include "engine/effects/filters/Rez.h"

#include "FilterTestSupport.h"
#include "engine/effects/filters/FilterConventions.h"
#include "engine/elements/ElementXml.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cmath>

using namespace zeq;
using namespace zeqtest;

namespace
{

using cd = std::complex<double>;

// The cast is unchecked, so the element must be one created as "Rez". The result refers to the
// element's own state, not to a snapshot, so later calls on the element can change what it shows.
RezState& stateOf(BasicProcessingElement& e)
{
    return static_cast<RezState&>(*e.getProcessingSharedState());
}

EngineEvent noteOn(int note)
{
    EngineEvent e{};
    e.type = 144;
    e.data1 = note;
    e.data2 = 100;
    return e;
}

// The recursion low += f band; high = d x - low - d band; band += f high, in the z domain,
// scaled by 1 / d: mode 0 the low, 1 the high, 2 the band output.
cd rezResponse(int mode, double f, double d, double normalised)
{
    const cd zi = std::polar(1.0, -2.0 * M_PI * normalised);
    const cd one = 1.0;
    // Found by putting low and high into the middle equation. Both low and the damping term use
    // the band of the previous frame, hence the zi on each. At a normalised frequency of 0 the
    // term 1 - zi vanishes and the division breaks down, so a constant input is tested by settling
    // instead.
    const cd band = d / ((one - zi) / f + f * zi / (one - zi) + d * zi);
    const cd low = f * zi * band / (one - zi);
    const cd high = band * (one - zi) / f;
    const cd out = mode == 0 ? low : mode == 1 ? high : band;
    return out / d;
}

double expectedCoefficient(double rate, double freq, double tracking, double note)
{
    // Tracking counts semitones from note 60: 5000 Hz at note 72 with tracking 1 becomes 10000 Hz,
    // which at a rate of 96000 gives a = 0.104 and a coefficient near 0.643. Holding a at 0.5
    // keeps the sine on its rising half; beyond that a higher cutoff would yield a smaller
    // coefficient.
    const double a = std::clamp(freq * std::pow(2.0, (note - 60.0) * tracking / 12.0) / rate, 0.0, 0.5);
    // The recursion is stable while 4 - 2 f d - f^2 stays positive. At f = 1.55 and the largest
    // damping in the table, 0.49, that leaves 4 - 1.519 - 2.4025 = 0.0785, so raising the cap has
    // almost no room.
    return std::min(2.0 * std::sin(M_PI * a), 1.55);
}

} // namespace

TEST(Rez, CoefficientsFollowTheTrackedCutoffDampingAndScale)
{
    struct Row
    {
        float rate, freq, q, tracking;
        int note;
        double damp;
    };
    // The damping column follows 0.49 - 0.41 q: q 0.2 gives 0.408 and q 1 gives 0.08. Note 127
    // lifts 1000 Hz to about 47900 Hz and so reaches the cap, while note 0 lowers it to 31.25 Hz.
    const Row rows[] = {
        {44100, 1000, 0.2f, 0, 60, 0.408},
        {44100, 1000, 0, 0, 60, 0.49},
        {44100, 1000, 1, 0, 60, 0.08},
        {48000, 20, 0.5f, 0, 60, 0.285},
        {96000, 5000, 0.2f, 1, 72, 0.408},
        // 20000 Hz at 44100 Hz: 2 sin(pi 0.4535) = 1.98, held to 1.55.
        {44100, 20000, 0.2f, 0, 60, 0.408},
        {44100, 1000, 0.2f, 1, 127, 0.408},
        {44100, 1000, 0.2f, 1, 0, 0.408},
    };
    for (const Row& r : rows)
    {
        FilterUnderTest t("Rez", {{"Freq", r.freq}, {"Q", r.q}, {"KeyTracking", r.tracking}}, r.rate, 2);
        t.element->startVoice(t.rig.context, noteOn(r.note));
        t.rig.render(benchSilence(2, 1), {});
        const RezState& s = stateOf(*t.element);
        EXPECT_NEAR(s.f, expectedCoefficient(r.rate, r.freq, r.tracking, r.note), 1e-6)
            << r.freq << " " << r.note;
        EXPECT_NEAR(s.damp, r.damp, 1e-6) << r.q;
        EXPECT_NEAR(s.scale, 1.0 / r.damp, 1e-4) << r.q;
    }
    // Nothing is rendered for these two, so the coefficients must already be in place once the
    // element has been set up.
    FilterUnderTest top("Rez", {{"Freq", 20000}}, 44100.0f, 1);
    EXPECT_EQ(stateOf(*top.element).f, 1.55);
    FilterUnderTest full("Rez", {{"Q", 1}}, 44100.0f, 1);
    EXPECT_NEAR(stateOf(*full.element).scale, 12.5, 1e-5);
}

TEST(Rez, ResponsesMatchTheRecursionAtEveryRate)
{
    const double at[] = {0.2, 0.5, 0.9, 1.0, 1.1, 2.0, 4.0};
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
        for (int mode : {0, 1, 2})
            for (float q : {0.0f, 0.2f, 0.7f})
                for (float freq : {300.0f, 2500.0f})
                {
                    FilterUnderTest t("Rez", {{"Mode", mode}, {"Freq", freq}, {"Q", q}}, rate, 2);
                    const RezState& s = stateOf(*t.element);
                    for (double ratio : at)
                    {
                        const double hz = freq * ratio;
                        const double expected = std::abs(rezResponse(mode, s.f, s.damp, hz / rate));
                        const double got = std::abs(t.response(hz, 1));
                        // The tolerance is relative, one part in a thousand, with a floor of 1e-5
                        // so that deeply attenuated points are not held to an impossibly small
                        // error.
                        EXPECT_NEAR(got, expected, 1e-3 * std::max(expected, 1e-2))
                            << "mode " << mode << ", q " << q << ", " << freq << " Hz at " << hz << ", "
                            << rate;
                    }
                }
}

TEST(Rez, AConstantInputSettlesAtOneOnTheLowPassOnly)
{
    struct Row
    {
        int mode;
        float expected;
    };
    const Row rows[] = {{0, 1.0f}, {1, 0.0f}, {2, 0.0f}};
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
        for (const Row& r : rows)
            for (float q : {0.0f, 0.2f, 1.0f})
                for (unsigned width : {1u, 2u, 5u})
                {
                    // The state shrinks by sqrt(1 - f d) a frame. The slowest case, q 1 at 96000
                    // Hz, has f near 0.033 and d = 0.08, about 0.0013 a frame, so 96000 frames
                    // leave nothing measurable of the transient.
                    FilterUnderTest t("Rez", {{"Mode", r.mode}, {"Freq", 500}, {"Q", q}}, rate, width);
                    for (unsigned c = 0; c < width; ++c)
                        EXPECT_NEAR(t.settle(1.0f, 96000, c), r.expected, 1e-4f)
                            << "mode " << r.mode << ", q " << q << ", " << rate << ", channel " << c;
                }
}

TEST(Rez, LegacyRezModeIsReadOnlyWithoutAVersion)
{
    struct Row
    {
        const char* xml;
        int version;
        int mode;
        float freq;
    };
    // With -1 for the version, RezMode wins over Mode, an unreadable RezMode leaves Mode standing,
    // and a missing or unreadable Freq becomes 20. With version 1, RezMode is ignored and a
    // missing Freq becomes 1000.
    const Row rows[] = {
        {R"(<Rez RezMode="2"/>)", -1, 2, 20.0f},
        {R"(<Rez RezMode="2"/>)", 1, 0, 1000.0f},
        {R"(<Rez RezMode="1" Mode="2" Freq="440"/>)", -1, 1, 440.0f},
        {R"(<Rez RezMode="1" Mode="2" Freq="440"/>)", 1, 2, 440.0f},
        {R"(<Rez RezMode="one" Mode="2" Freq="abc"/>)", -1, 2, 20.0f},
        {R"(<Rez Mode="1"/>)", -1, 1, 20.0f},
    };
    for (const Row& r : rows)
    {
        tinyxml2::XMLDocument document;
        ASSERT_EQ(document.Parse(r.xml), tinyxml2::XML_SUCCESS);
        std::unique_ptr<BasicProcessingElement> e = createEffect("Rez");
        ASSERT_NE(e, nullptr);
        XmlLoadContext load;
        ASSERT_TRUE(e->readXml(*document.FirstChildElement(), load, r.version)) << r.xml;
        EXPECT_EQ(e->getIntParameter(Rez::modeId()), r.mode) << r.xml << " " << r.version;
        EXPECT_EQ(e->getFloatParameter(filterFreqId()), r.freq) << r.xml << " " << r.version;
    }
}

TEST(Rez, AModeOutsideTheListLeavesTheChannelAndTheIntegrators)
{
    FilterUnderTest t("Rez", {{"Freq", 800}}, 44100.0f, 2);
    FilterUnderTest fresh("Rez", {{"Freq", 800}}, 44100.0f, 2);
    t.element->setIntParameter(Rez::modeId(), 3);
    const Channels in = benchNoise(2, 2000, 41);
    EXPECT_EQ(t.rig.render(in, {}), in);
    // Back in the list, the integrators start from where they stood: at rest.
    t.element->setIntParameter(Rez::modeId(), 0);
    EXPECT_EQ(t.rig.render(in, {}), fresh.rig.render(in, {}));
}

TEST(Rez, AResonanceSetPastItsRangeStaysStable)
{
    for (float q : {1.2f, 5.0f, -3.0f})
    {
        FilterUnderTest t("Rez", {{"Freq", 1000}}, 48000.0f, 2);
        t.element->setFloatParameter(filterQId(), q);
        EXPECT_EQ(t.element->getFloatParameter(filterQId()), q); // kept as set
        const Channels out = t.rig.render(benchNoise(2, 48000, 42), {});
        float peak = 0.0f;
        EXPECT_TRUE(allFinite(out, peak)) << q;
        EXPECT_LT(peak, 100.0f) << q;
        EXPECT_GE(stateOf(*t.element).damp, 0.08 - 1e-7) << q;
    }
}

TEST(Rez, RezModeInDocumentsWithAndWithoutAVersionAttribute)
{
    struct Row
    {
        const char* xml;
        int mode;
        float freq;
    };
    // An older program is legacy throughout and reads "RezMode"; an element document is current,
    // with or without the version attribute, and leaves it.
    const Row rows[] = {
        {R"(<TollicProgram><Rez RezMode="2"/></TollicProgram>)", 2, 20.0f},
        {R"(<TollicProgram><Rez RezMode="2" Freq="900"/></TollicProgram>)", 2, 900.0f},
        {R"(<ZEQ4><Rez RezMode="2" RezVersion="1"/></ZEQ4>)", 0, 1000.0f},
        {R"(<ZEQ4><Rez RezMode="1" Mode="2" RezVersion="3" Freq="900"/></ZEQ4>)", 2, 900.0f},
        {R"(<ZEQ4><Rez RezMode="2"/></ZEQ4>)", 0, 1000.0f},
    };
    for (const Row& r : rows)
    {
        std::unique_ptr<BasicProcessingElement> e = createEffect("Rez");
        ASSERT_NE(e, nullptr);
        // No row expects mode 1, so a load that left the earlier value in place would fail,
        // including in the rows where the mode falls back to 0.
        e->setIntParameter(Rez::modeId(), 1);
        const std::string xml(r.xml);
        XmlLoadContext load;
        ASSERT_TRUE(Element::loadFromXmlText(*e, std::vector<char>(xml.begin(), xml.end()), load)) << xml;
        EXPECT_EQ(e->getIntParameter(Rez::modeId()), r.mode) << xml;
        EXPECT_EQ(e->getFloatParameter(filterFreqId()), r.freq) << xml;
    }
}
