/*
 * Checks the first-order tilt design on its own and then inside the element. The static design
 * function is tested at no tilt, at both ends of the spectrum, at the pivot, and with pivots too
 * high for the rate, partly against the shared firstOrderShelf. The element tests then compare the
 * coefficients held in the shared state with that same function, and show that settings are only
 * stored before preparation but redesign the sections at once afterwards.
 */
#include "engine/effects/eq/TiltFilter.h"

#include "EqTestSupport.h"

#include "engine/filterparams/FilterParameters.h"
#include "engine/parameters/ParameterInfo.h"

#include <gtest/gtest.h>

using namespace zeq;
using namespace zeqtest;

TEST(TiltFilter, NoTiltIsTheIdentityForAnyPivot)
{
    for (float rate : {22050.0f, 44100.0f, 96000.0f})
        for (float pivot : {20.0f, 1000.0f, 11025.0f, 20000.0f})
        {
            // Exact equality is asked for even where the pivot lies at or above half the rate,
            // such as 20000 Hz at 22050, so limiting the pivot must not disturb the identity.
            const OnePoleCoeffs c = TiltFilter::design(pivot, 0.0f, rate);
            EXPECT_EQ(c.b0, 1.0f);
            EXPECT_EQ(c.b1, 0.0f);
            EXPECT_EQ(c.a1, 0.0f);
        }
}

TEST(TiltFilter, TheEndsAreExactlyOneOverGAndG)
{
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
        for (float tilt : {-6.0f, -1.5f, 3.0f, 6.0f})
            for (float pivot : {20.0f, 1000.0f, 15000.0f})
            {
                const OnePoleCoeffs c = TiltFilter::design(pivot, tilt, rate);
                // The tilt applies to each end in full: 6 dB gives g of about 1.995, so the bottom
                // falls to about 0.501 while the top rises to 1.995, 12 dB apart.
                const double g = std::pow(10.0f, tilt * 0.05f);
                // At zero frequency the delay term is 1 and at half the rate it is -1, so both
                // ends follow from the coefficients without rendering anything.
                const double dc = (static_cast<double>(c.b0) + c.b1) / (1.0 + c.a1);
                const double ny = (static_cast<double>(c.b0) - c.b1) / (1.0 - c.a1);
                EXPECT_NEAR(dc, 1.0 / g, 3e-5 / g) << tilt << " " << pivot << " " << rate;
                EXPECT_NEAR(ny, g, 3e-5 * g) << tilt << " " << pivot << " " << rate;
                // (The coefficients are floats: the ends are exact up to their rounding.)
                // Near the pivot the tilt crosses 0 dB.
                const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * pivot / rate);
                const double at = 20.0 * std::log10(std::abs((static_cast<double>(c.b0) + static_cast<double>(c.b1) * z1) / (1.0 + static_cast<double>(c.a1) * z1)));
                EXPECT_NEAR(at, 0.0, 0.05) << tilt << " " << pivot << " " << rate;
            }
}

TEST(TiltFilter, APivotAtOrAboveHalfTheRateIsTakenAt049OfTheRate)
{
    // The pivot of 20000 Hz lies above half the rate, 11025, and is taken at 0.49 * 22050 =
    // 10804.5 Hz. The pivot of exactly 11025 Hz below must give the same a1.
    const OnePoleCoeffs clamped = TiltFilter::design(20000.0f, 6.0f, 22050.0f);
    const double g = std::pow(10.0f, 6.0f * 0.05f);
    const Section1 want = firstOrderShelf(0.49, 1.0 / g, g);
    EXPECT_NEAR(clamped.b0, want.b0, 1e-5);
    EXPECT_NEAR(clamped.b1, want.b1, 1e-5);
    EXPECT_NEAR(clamped.a1, want.a1, 1e-6);
    EXPECT_LT(std::fabs(clamped.a1), 1.0f);
    const OnePoleCoeffs half = TiltFilter::design(11025.0f, 6.0f, 22050.0f);
    EXPECT_EQ(half.a1, clamped.a1);
    // Below half the rate the pivot is taken as it is.
    const OnePoleCoeffs below = TiltFilter::design(10000.0f, 6.0f, 22050.0f);
    EXPECT_NEAR(below.a1, firstOrderShelf(10000.0 / 22050.0, 1.0 / g, g).a1, 1e-5);

    registerEffectTypes();
    for (float tilt : {-6.0f, 6.0f})
    {
        FilterUnderTest t("Tilt", {{"Tilt", tilt}, {"Freq", 20000}}, 22050.0f, 2);
        const Channels out = t.rig.render(benchNoise(2, 22050, 3), {});
        float peak = 0.0f;
        EXPECT_TRUE(allFinite(out, peak)) << tilt;
        EXPECT_LT(peak, 4.0f) << tilt;
        const TiltFilter::State& s = sharedStateOf<TiltFilter::State>(*t.element);
        EXPECT_EQ(s.sections[0].coeffs.a1, TiltFilter::design(20000.0f, tilt, 22050.0f).a1);
        // A stable section forgets its input.
        const Channels tail = t.rig.render(benchSilence(2, 22050), {});
        EXPECT_LT(std::fabs(tail[0].back()), 1e-6f) << tilt;
    }
}

TEST(TiltFilter, FreqIsTheFiltersSharedParameter)
{
    registerEffectTypes();
    std::unique_ptr<BasicProcessingElement> e = createEffect("Tilt");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getParameterIdByName("Freq"), filterParameterIds()[FilterFreq]);
    EXPECT_EQ(e->getParameterIdByName("Tilt"), TiltFilter::tiltId());
    // Counts the name over the whole parameter list, since a lookup by name would not reveal a
    // second Freq beside the shared one.
    unsigned freqs = 0;
    for (unsigned i = 0; i < e->getParameterCount(); ++i)
        if (std::string(e->getParameterAt(i)->getDescription().name.c_str()) == "Freq")
            ++freqs;
    EXPECT_EQ(freqs, 1u);
}

TEST(TiltFilter, ParametersRedesignOnlyOncePrepared)
{
    registerEffectTypes();
    std::unique_ptr<BasicProcessingElement> e = createEffect("Tilt");
    applyValues(*e, {{"Tilt", 4}, {"Freq", 500}});
    TiltFilter::State& s = sharedStateOf<TiltFilter::State>(*e);
    EXPECT_EQ(s.sections[0].coeffs.b0, 1.0f);
    EXPECT_EQ(s.sections[0].coeffs.a1, 0.0f);
    // Constructing the rig prepares the element, which first makes the rate known and so designs
    // the sections; the reference s taken earlier shows the result.
    BenchRig rig(*e, 48000.0f, 1, 64);
    const OnePoleCoeffs want = TiltFilter::design(500.0f, 4.0f, 48000.0f);
    for (const OnePoleSection& section : s.sections)
    {
        EXPECT_EQ(section.coeffs.b0, want.b0);
        EXPECT_EQ(section.coeffs.a1, want.a1);
    }
    // A change keeps the state values; a reset clears them.
    rig.render(benchNoise(1, 100, 1), {});
    const float kept = s.sections[0].state;
    ASSERT_NE(kept, 0.0f);
    applyValues(*e, {{"Tilt", -4}});
    EXPECT_EQ(s.sections[0].state, kept);
    // No render lies between the setter and this check, so once prepared the setter itself must
    // redesign the section.
    EXPECT_EQ(s.sections[0].coeffs.a1, TiltFilter::design(500.0f, -4.0f, 48000.0f).a1);
    e->reset();
    EXPECT_EQ(s.sections[0].state, 0.0f);
    EXPECT_EQ(e->getTailLength(), 48000);
}
