/*
 * Holds the three-band tone filter to an analog reference computed in double precision, then tries
 * neutral settings, a settings change and transitions outside the usable band. Frequencies are
 * fractions of the sample rate, so 0.5 is Nyquist, and gains are in dB. The same settings go to
 * the static design, whose coefficients give a response at any frequency, and to a live filter
 * that processes a buffer in place; the first test compares the two.
 */
#include "engine/dsp/filters/ThreeBandToneFilter.h"

#include <gtest/gtest.h>

#include "tests/support/TestSignals.h"
#include "tests/support/ToneResponse.h"

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace zeq
{
namespace
{

using cd = std::complex<double>;
using Settings = ThreeBandToneFilter::Settings;

// The two analog first-order shelves behind the design: gain low at DC and high at Nyquist,
// transition at the geometric mean at f0 (prewarped), multiplied.
cd analogShelf(double f, double f0, double low, double high)
{
    // Bilinear prewarping relative to the transition: w is 1 at f = f0, 0 at DC and grows without
    // bound towards f = 0.5.
    const double w = std::tan(M_PI * f) / std::tan(M_PI * f0);
    const cd s(0.0, w);
    // With r² = low / high the shelf gives high * r² = low at s = 0 and tends to high as s grows.
    // At s = j the quotient has magnitude r, so the gain there is sqrt(low * high).
    const double r = std::sqrt(low / high);
    return high * (s + r) / (s + 1.0 / r);
}

cd analogTone(const Settings& t, double f)
{
    const double l = std::pow(10.0, t.lowGainDb / 20.0), m = std::pow(10.0, t.midGainDb / 20.0),
                 h = std::pow(10.0, t.highGainDb / 20.0);
    // The second shelf starts at 1 and ends at h / m, so the product runs l, m, h. Gains of 6, 0
    // and -6 dB give about 1.995 at DC, 1 between the transitions and 0.501 at Nyquist.
    return analogShelf(f, t.lowFrequency, l, m) * analogShelf(f, t.highFrequency, 1.0, h / m);
}

TEST(ThreeBandToneFilter, ResponseMatchesTheTwoShelvesAndTheirPlateaus)
{
    const Settings table[] = {
        {6.0f, 0.0f, -6.0f, 0.01f, 0.2f},
        {-12.0f, 3.0f, 9.0f, 0.002f, 0.3f},
        {0.0f, -6.0f, 0.0f, 0.005f, 0.05f},
        {10.0f, 10.0f, -3.0f, 0.1f, 0.4f},
    };
    for (const Settings& s : table)
    {
        const BiquadCoeffs c = ThreeBandToneFilter::design(s);
        // Exact plateaus at DC and Nyquist (single-precision first-order coefficients).
        EXPECT_NEAR(zeqtest::decibels({c.response(0.0).re, c.response(0.0).im}), s.lowGainDb, 1e-3);
        EXPECT_NEAR(zeqtest::decibels({c.response(0.5).re, c.response(0.5).im}), s.highGainDb, 1e-3);
        for (double f : {0.0005, 0.003, 0.02, 0.08, 0.15, 0.3, 0.45})
        {
            const Complex h = c.response(f);
            const cd want = analogTone(s, f);
            EXPECT_NEAR(std::abs(cd(h.re, h.im)) / std::abs(want), 1.0, 1e-5) << f;
            // Taking the angle of the quotient, not the difference of two angles, avoids a false 2
            // pi step near the wrap.
            EXPECT_NEAR(std::arg(cd(h.re, h.im) / want), 0.0, 1e-5) << f;
        }
        // The filter in use has that response.
        ThreeBandToneFilter tone;
        tone.set(s);
        for (double f : {0.003, 0.05, 0.3})
        {
            // Clears the history left by the previous tone; the comparison relies on the settings
            // surviving it.
            tone.reset();
            const cd got = zeqtest::toneResponse(
                [&](float* x, std::size_t n) { tone.process(x, static_cast<std::uint32_t>(n)); }, f, 32768);
            const Complex h = c.response(f);
            EXPECT_NEAR(std::abs(got), std::abs(cd(h.re, h.im)), 2e-3 * std::abs(cd(h.re, h.im))) << f;
        }
    }
    // Between two transitions far apart the mid gain holds.
    const Settings wide{12.0f, -4.0f, 8.0f, 0.0005f, 0.45f};
    // The geometric mean is 0.015, a factor of 30 from either transition.
    const Complex mid = ThreeBandToneFilter::design(wide).response(std::sqrt(0.0005 * 0.45) * 1.0);
    EXPECT_NEAR(zeqtest::decibels({mid.re, mid.im}), -4.0, 0.3);
}

TEST(ThreeBandToneFilter, DefaultsPassAndEqualGainsAreFlat)
{
    ThreeBandToneFilter tone;
    const std::vector<float> x = zeqtest::noise(513, 1);
    std::vector<float> y = x;
    tone.process(y.data(), 513);
    // A filter that was never set must return its input bit for bit; once set, even to the
    // defaults, rounding is allowed.
    EXPECT_EQ(y, x);
    tone.set(Settings{});
    y = x;
    tone.process(y.data(), 513);
    for (std::size_t i = 0; i < x.size(); ++i)
        EXPECT_NEAR(y[i], x[i], 1e-5f);

    for (float g : {-9.0f, 4.5f})
    {
        const BiquadCoeffs c = ThreeBandToneFilter::design({g, g, g, 0.02f, 0.3f});
        for (double f : {0.0, 0.01, 0.1, 0.25, 0.4, 0.5})
        {
            const Complex h = c.response(f);
            EXPECT_NEAR(zeqtest::decibels({h.re, h.im}), g, 1e-4) << f;
        }
    }
}

TEST(ThreeBandToneFilter, SetTakesEffectOnTheNextSampleWithoutGlide)
{
    ThreeBandToneFilter tone;
    tone.set({6.0f, 6.0f, 6.0f, 0.1f, 0.4f});
    std::vector<float> x(1, 1.0f);
    tone.process(x.data(), 1);
    // 6 dB is 10^(6/20) = 10^0.3, about 1.995. A flat setting shows its full gain in the very
    // first sample, so a glide would fail here.
    EXPECT_NEAR(x[0], std::pow(10.0f, 0.3f), 1e-4f);
    tone.reset();
    tone.set({-6.0f, -6.0f, -6.0f, 0.1f, 0.4f});
    x[0] = 1.0f;
    tone.process(x.data(), 1);
    EXPECT_NEAR(x[0], std::pow(10.0f, -0.3f), 1e-4f);
    EXPECT_EQ(tone.getSettings().lowGainDb, -6.0f);
}

TEST(ThreeBandToneFilter, TransitionsOutsideTheBandStayStable)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float f : {0.5f, 0.51f, 0.9f, 1.0f, 0.0f, -0.2f, nan})
    {
        ThreeBandToneFilter tone;
        tone.set({6.0f, -3.0f, 9.0f, f, f});
        std::vector<float> x = zeqtest::noise(20000, 2);
        tone.process(x.data(), 20000);
        // The largest gain asked for is 9 dB, a factor of about 2.8, so 50 is a coarse bound that
        // detects runaway growth.
        for (float v : x)
            ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 50.0f) << f;
    }
}

} // namespace
} // namespace zeq
