/*
 * Compares the eight-band equaliser with biquad designs worked out here in double precision, and
 * checks when its setters take effect. The local shelf and pass helpers and the shared peak give
 * the expected section; for each table row a new element with one band switched on is measured at
 * four probe tones. The later tests hold a reference to the element's shared state and watch its
 * flags and histories change between renders. Parameter names count the bands from 1 but ids and
 * state arrays count from 0, so Enable3 belongs to active[2].
 */
#include "engine/effects/eq/ParametricEQ.h"

#include "EqTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace zeq;
using namespace zeqtest;

namespace
{

// The cast checks nothing at run time, so the element passed in must have been created as
// "ParametricEQ".
ParametricEQState& stateOf(BasicProcessingElement& e)
{
    return static_cast<ParametricEQState&>(*e.getProcessingSharedState());
}

// The shelves as the equaliser takes them, with A = 10^(dB / 20) and slope S from the quality
// 0.2 .. 12 (peaks: the shared cookbook peak).
Section2 shelf(bool low, double hz, double db, double q, double rate)
{
    // Maps the quality linearly onto the slope: 0.2 gives 0.1, 12 gives 1.0, and 0.7 gives 0.5 /
    // 11.8 * 0.9 + 0.1, about 0.138.
    const double S = (q - 0.2) / (12.0 - 0.2) * 0.9 + 0.1;
    const double A = std::pow(10.0, db / 20.0), w = 2.0 * M_PI * hz / rate, c = std::cos(w);
    // With S at most 1 the value under the root is at least 2A, so the root is real for any gain
    // as long as the quality stays within 0.2 .. 12.
    const double s = std::sin(w) * std::sqrt((A * A + 1.0) / S - (A - 1.0) * (A - 1.0));
    // Flipping the sign of the cosine terms turns the low shelf into the high shelf, so one set of
    // formulas serves both.
    const double sign = low ? 1.0 : -1.0;
    const double a0 = (A + 1) + sign * (A - 1) * c + s;
    return {A * ((A + 1) - sign * (A - 1) * c + s) / a0, sign * 2 * A * ((A - 1) - sign * (A + 1) * c) / a0,
            A * ((A + 1) - sign * (A - 1) * c - s) / a0, -sign * 2 * ((A - 1) + sign * (A + 1) * c) / a0,
            ((A + 1) + sign * (A - 1) * c - s) / a0};
}

Section2 pass(bool low, double hz, double q, double rate)
{
    const double w = 2.0 * M_PI * hz / rate, c = std::cos(w), alpha = std::sin(w) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    const double e = low ? (1.0 - c) : (1.0 + c);
    const double sign = low ? 1.0 : -1.0;
    return {e / 2.0 / a0, sign * e / a0, e / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0};
}

} // namespace

TEST(ParametricEQ, ANewEqualiserPassesAudioBitForBit)
{
    for (unsigned width : {1u, 2u, 5u})
    {
        FilterUnderTest t("ParametricEQ", {}, 44100.0f, width);
        const Channels in = benchNoise(width, 3000, 4);
        EXPECT_EQ(t.rig.render(in, {}), in) << width << " channels";
    }
}

TEST(ParametricEQ, EachBandMatchesItsCookbookDesign)
{
    // The lambdas capture nothing and so convert to the plain function pointer in the row. They
    // take quality before gain, while shelf and peak take gain before quality; keep the swap when
    // adding a row.
    const struct
    {
        float rate;
        int band; // 1..8
        float freq, q, gain;
        Section2 (*design)(double hz, double q, double db, double rate);
    } rows[] = {
        {44100.0f, 1, 30.0f, 0.7f, 0.0f, [](double f, double q, double, double r) { return pass(false, f, q, r); }},
        {44100.0f, 2, 70.0f, 12.0f, 6.0f, [](double f, double q, double g, double r) { return shelf(true, f, g, q, r); }},
        {44100.0f, 3, 180.0f, 0.7f, 6.0f, [](double f, double q, double g, double r) { return peak(f, g, q, r); }},
        {44100.0f, 5, 1870.0f, 4.0f, -12.0f, [](double f, double q, double g, double r) { return peak(f, g, q, r); }},
        {44100.0f, 7, 7400.0f, 3.0f, -6.0f, [](double f, double q, double g, double r) { return shelf(false, f, g, q, r); }},
        {44100.0f, 8, 16000.0f, 0.7f, 0.0f, [](double f, double q, double, double r) { return pass(true, f, q, r); }},
        {22050.0f, 1, 200.0f, 2.0f, 0.0f, [](double f, double q, double, double r) { return pass(false, f, q, r); }},
        {22050.0f, 2, 400.0f, 0.5f, -9.0f, [](double f, double q, double g, double r) { return shelf(true, f, g, q, r); }},
        {22050.0f, 4, 520.0f, 0.7f, 10.0f, [](double f, double q, double g, double r) { return peak(f, g, q, r); }},
        {22050.0f, 6, 3900.0f, 1.5f, 4.0f, [](double f, double q, double g, double r) { return peak(f, g, q, r); }},
        {22050.0f, 7, 5000.0f, 12.0f, 6.0f, [](double f, double q, double g, double r) { return shelf(false, f, g, q, r); }},
        {22050.0f, 8, 3000.0f, 5.0f, 0.0f, [](double f, double q, double, double r) { return pass(true, f, q, r); }},
    };
    for (const auto& row : rows)
    {
        const std::string n = std::to_string(row.band);
        FilterUnderTest t("ParametricEQ",
                          {{"Enable" + n, 1}, {"Freq" + n, row.freq}, {"Q" + n, row.q}, {"Gain" + n, row.gain}},
                          row.rate, 2);
        const Section2 want = row.design(row.freq, row.q, row.gain, row.rate);
        for (double probe : {0.25 * row.freq, 1.0 * row.freq, 2.0 * row.freq, 0.3 * row.rate})
        {
            const double got = std::abs(t.response(probe));
            const double expected = std::abs(want.at(probe, row.rate));
            // The tolerance is absolute up to a gain of 1 and relative above it: a low shelf at +6
            // dB reaches a gain of about 3.98, which allows an error of about 8e-4.
            EXPECT_NEAR(got, expected, 2e-4 * std::max(1.0, expected))
                << "band " << row.band << " at " << probe << " Hz, rate " << row.rate;
        }
    }
}

TEST(ParametricEQ, TheShelvesMoveByTwiceTheirGain)
{
    // Quality 12 gives slope 1. A shelf's far end has the gain A squared, so 6 dB in the parameter
    // comes out as 12 dB: 0.25 settles at about 0.995. The peak further down moves by its 6 dB
    // only once.
    FilterUnderTest low("ParametricEQ", {{"Enable2", 1}, {"Gain2", 6}, {"Q2", 12}}, 44100.0f, 1);
    EXPECT_NEAR(low.settle(0.25f, 44100), 0.25f * std::pow(10.0f, 12.0f / 20.0f), 1e-4);
    EXPECT_NEAR(std::abs(low.response(22049.0)), 1.0, 1e-3);
    FilterUnderTest p("ParametricEQ", {{"Enable3", 1}, {"Gain3", 6}}, 44100.0f, 1);
    EXPECT_NEAR(std::abs(p.response(180.0)), std::pow(10.0, 6.0 / 20.0), 1e-3);
}

TEST(ParametricEQ, BandsAboveHalfTheRatePassOrSilence)
{
    // Against half of 22050 Hz, which is 11025, a low pass placed higher has nothing to remove and
    // must return the input bit for bit. The high pass at 12000 Hz has nothing to keep and must
    // give exact zeros, not just small values.
    FilterUnderTest lp("ParametricEQ", {{"Enable8", 1}}, 22050.0f, 2);
    const Channels in = benchNoise(2, 2000, 8);
    EXPECT_EQ(lp.rig.render(in, {}), in);
    FilterUnderTest hp("ParametricEQ", {{"Enable1", 1}, {"Freq1", 12000}}, 22050.0f, 2);
    const Channels out = hp.rig.render(in, {});
    for (const auto& ch : out)
        for (float x : ch)
            ASSERT_EQ(x, 0.0f);
}

TEST(ParametricEQ, TheHighPassRemovesDirectCurrent)
{
    FilterUnderTest t("ParametricEQ", {{"Enable1", 1}}, 48000.0f, 1);
    EXPECT_NEAR(t.settle(0.5f, 48000), 0.0f, 1e-6f);
}

TEST(ParametricEQ, AFlatBandStaysOffAndABandSwitchedOnStartsFromSilence)
{
    FilterUnderTest t("ParametricEQ", {{"Enable3", 1}}, 44100.0f, 2);
    const ParametricEQState& s = stateOf(*t.element);
    const Channels in = benchNoise(2, 512, 11);
    EXPECT_EQ(t.rig.render(in, {}), in); // gain 0: flat
    EXPECT_FALSE(s.active[2]);
    t.element->setFloatParameter(ParametricEQ::gainId(2), 6.0f);
    EXPECT_TRUE(s.changed);
    t.rig.render(benchNoise(2, 512, 12), {});
    EXPECT_TRUE(s.active[2]);
    // Off: the histories stand still; on again: the band starts from zero histories, as a new
    // equaliser with the same band does.
    t.element->setBoolParameter(ParametricEQ::enableId(2), false);
    t.rig.render(benchNoise(2, 512, 13), {});
    EXPECT_FALSE(s.active[2]);
    // Histories that are still non-zero here show that the clearing belongs to switching on.
    // Without them the comparison with a new equaliser below would prove nothing.
    EXPECT_NE(s.histories[2][0][0], 0.0);
    t.element->setBoolParameter(ParametricEQ::enableId(2), true);
    FilterUnderTest fresh("ParametricEQ", {{"Enable3", 1}, {"Gain3", 6}}, 44100.0f, 2);
    EXPECT_EQ(t.rig.render(in, {}), fresh.rig.render(in, {}));
}

TEST(ParametricEQ, SettersBeforePrepareOnlyStoreTheirValues)
{
    std::unique_ptr<BasicProcessingElement> e = createEffect("ParametricEQ");
    e->setFloatParameter(ParametricEQ::gainId(3), 9.0f);
    e->setBoolParameter(ParametricEQ::enableId(3), true);
    const ParametricEQState& s = stateOf(*e);
    EXPECT_FALSE(s.changed);
    EXPECT_EQ(s.bands[3].design.b0, 1.0); // designed only when prepared
    // Constructing the rig prepares the element, and that is the moment at which the stored gain
    // and switch become a design.
    BenchRig rig(*e, 48000.0f, 2, 512);
    EXPECT_NE(s.bands[3].design.b0, 1.0);
    EXPECT_FALSE(s.bands[3].flat);
}
