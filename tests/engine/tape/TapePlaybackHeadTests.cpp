/*
 * Checks the playback head at three levels: single filter sections, the four sections in a chain,
 * and a closed formula in decibels for the steady response. Sections are compared with references
 * computed here, either an analogue transfer function evaluated at the bilinear transform's warped
 * frequency or a plain loop over past samples. Setters turn rate, speed and geometry into
 * coefficients, which the tests read directly, and process then advances per-section state. The
 * chain tests depend on that state being copied with the object, kept over a speed change and
 * cleared by a new rate.
 */
#include "engine/tape/TapePlaybackHead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <initializer_list>
#include <vector>

using namespace zeq;

namespace
{

constexpr double pi = 3.141592653589793;

// Evaluates the section's transfer function from its coefficients, so no samples run and its state
// stays untouched. The array a holds the feedback terms from the first delay on; the leading 1 is
// implied, which is why den starts at 1 and a is indexed with k - 1.
std::complex<double> response(const FifthOrderSection& s, double f, double fs)
{
    const std::complex<double> z = std::polar(1.0, -2.0 * pi * f / fs);
    std::complex<double> num = 0.0;
    std::complex<double> den = 1.0;
    std::complex<double> zk = 1.0;
    for (int k = 0; k < 6; ++k)
    {
        num += s.b[k] * zk;
        if (k > 0)
            den += s.a[k - 1] * zk;
        zk *= z;
    }
    return num / den;
}

// Puts z on the unit circle into the bilinear substitution s = 2 fs (1 - 1/z) / (1 + 1/z). At
// 15000 Hz and 48000 Hz this gives about 143674 rad/s instead of the unwarped 94248, so an
// unwarped reference would miss the tight tolerances near the top of the band.
std::complex<double> warped(double f, double fs)
{
    return {0.0, 2.0 * fs * std::tan(pi * f / fs)};
}

// Horner evaluation with coefficients in ascending powers: c[0] is the constant term and n counts
// coefficients, one more than the degree.
std::complex<double> poly(const double* c, int n, std::complex<double> s)
{
    std::complex<double> r = 0.0;
    for (int k = n - 1; k >= 0; --k)
        r = r * s + c[k];
    return r;
}

} // namespace

TEST(FifthOrderSection, DirectFormRecursion)
{
    FifthOrderSection s;
    const double b[6] = {0.5, -0.2, 0.1, 0.05, -0.01, 0.002};
    const double a[5] = {-0.3, 0.2, -0.05, 0.01, -0.001};
    for (int i = 0; i < 6; ++i)
        s.b[i] = b[i];
    for (int i = 0; i < 5; ++i)
        s.a[i] = a[i];
    std::vector<double> x(50), y(50, 0.0);
    // sin(0) is 0, so the added unit impulse makes the recursion start with a non-zero sample.
    for (int n = 0; n < 50; ++n)
        x[n] = std::sin(0.3 * n) + (n == 0 ? 1.0 : 0.0);
    for (int n = 0; n < 50; ++n)
    {
        double acc = 0.0;
        // Samples before the start count as zero, matching a freshly constructed section.
        for (int k = 0; k <= 5; ++k)
            acc += n - k >= 0 ? b[k] * x[n - k] : 0.0;
        for (int k = 1; k <= 5; ++k)
            acc -= n - k >= 0 ? a[k - 1] * y[n - k] : 0.0;
        y[n] = acc;
        ASSERT_NEAR(s.process(x[n]), y[n], 1e-14);
    }
}

TEST(SpacingLossFilter, ReferenceCoefficientsAndAnalogueResponse)
{
    SpacingLossFilter f;
    f.setSampleRate(48000.0);
    f.setSpeed(0.19);
    f.setSpacing(1e-5);
    EXPECT_NEAR(f.section.b[0], 0.0015156069224203123, 1e-15);
    EXPECT_NEAR(f.section.a[0], -1.9019011847540854, 1e-13);

    // Speed over spacing, 19000 rad/s, normalises the frequency axis. At 1000 Hz, s is about
    // 0.331j.
    const double bw = 0.19 / 1e-5;
    const double den[6] = {31.9140096763945,  121.5511207267445,  120.43574323431775,
                           52.92163255906025, 11.328868660114313, 1.0};
    for (double hz : {100.0, 1000.0, 5000.0, 15000.0})
    {
        const std::complex<double> s = warped(hz, 48000.0) / bw;
        const std::complex<double> ha = 32.1662982638662 / poly(den, 6, s);
        // The difference is taken between complex values, so a phase error fails as well as a
        // magnitude error.
        EXPECT_NEAR(std::abs(response(f.section, hz, 48000.0) - ha), 0.0, 1e-9) << hz;
    }
    // About -10 dB where 2 pi f spacing / speed = 1.
    const double db =
        20.0 * std::log10(std::abs(32.1662982638662 / poly(den, 6, std::complex<double>(0, 1))));
    EXPECT_NEAR(db, -10.0, 1.5);
}

TEST(TrackWidthFilter, AnalogueResponseAndLowFrequencyRise)
{
    TrackWidthFilter f;
    f.setSampleRate(44100.0);
    f.setSpeed(0.5);
    f.setWidthRatio(1.6);
    // The width ratio's excess over 1 scales the whole added term, 1 + a N/D.
    const double a = 0.6;
    const double c = 0.5 / (a * f.getWidth());
    const double D[6] = {88.2679631465173,  712.453595591835,  1104.5545808559225,
                         465.6727280770125, 50.13744942298344, 1.0};
    const double N[5] = {87.2832402693088, 586.690665242135, 577.310113826375, 101.95851984677438,
                         3.2472423428792876};
    for (double hz : {5.0, 50.0, 300.0, 3000.0})
    {
        const std::complex<double> s = warped(hz, 44100.0) / c;
        const std::complex<double> ha = 1.0 + a * poly(N, 5, s) / poly(D, 6, s);
        EXPECT_NEAR(std::abs(response(f.section, hz, 44100.0) - ha), 0.0, 1e-8) << hz;
    }
    // Near zero frequency N/D tends to 87.283 / 88.268 = 0.989, so the gain is about 1.593.
    EXPECT_NEAR(std::abs(response(f.section, 0.01, 44100.0)), 1.0 + 0.989 * a, 0.01);
    // N is one degree below D, so the added term fades at high frequencies and leaves a gain of 1.
    EXPECT_NEAR(std::abs(response(f.section, 20000.0, 44100.0)), 1.0, 0.01);

    // A head exactly as wide as the track passes the signal.
    f.setWidthRatio(1.0);
    EXPECT_EQ(f.process(0.25), 0.25);
}

TEST(ThicknessLossFilter, CoefficientsAndDcGain)
{
    ThicknessLossFilter f;
    f.setSampleRate(48000.0);
    f.setSpeed(1.0);
    f.setThickness(5e-6);
    const double r = 1.0 / 5e-6;
    const double c = 1.13639266981092 * r;
    // Bilinear form of r / (s + c) with 2 fs = 96000. Here r = 200000 and c is about 227279,
    // giving b0 near 0.6187 and a1 near 0.4061.
    EXPECT_DOUBLE_EQ(f.b0, r / (96000.0 + c));
    EXPECT_EQ(f.b1, f.b0);
    EXPECT_DOUBLE_EQ(f.a1, (c - 96000.0) / (96000.0 + c));
    // At zero frequency both numerator taps add up, so the gain is 2 b0 / (1 + a1) = r / c, about
    // 0.88.
    EXPECT_NEAR(2.0 * f.b0 / (1.0 + f.a1), 1.0 / 1.13639266981092, 1e-12);
}

TEST(AzimuthLossFilter, LengthRules)
{
    struct Case
    {
        double rate, speed, azimuth, length;
    };
    const Case cases[] = {
        {48000.0, 1.0, 1e-4, 1.5278874536821951}, // (1e-4 / 1) 48000 / pi
        {48000.0, 10.0, 1e-6, 1.0},               // below 1: raised to 1
        {192000.0, 0.1, 1e-3, 611.0},             // 611.15: kept inside the ring
        {384000.0, 0.1, 1e-3, 611.0},             // far above: clamped
    };
    for (const Case& c : cases)
    {
        AzimuthLossFilter f;
        f.setSampleRate(c.rate);
        f.setSpeed(c.speed);
        f.setAzimuth(c.azimuth);
        EXPECT_NEAR(f.length, c.length, 1e-9);
        // The fractional part splits the sample leaving the window between two neighbouring taps.
        // For length 1.5279 the weights are about 0.6545, -0.3090 and -0.3455, which sum to zero,
        // so what enters is taken out again.
        const double fr = f.length - std::floor(f.length);
        EXPECT_DOUBLE_EQ(f.c0, 1.0 / f.length);
        EXPECT_DOUBLE_EQ(f.c1, (fr - 1.0) / f.length);
        EXPECT_DOUBLE_EQ(f.c2, -fr / f.length);
        EXPECT_EQ(f.a1, -0.9999);
    }
    // Integral lengths (the raised and the clamped case) have no fractional end.
    AzimuthLossFilter whole;
    whole.setSampleRate(192000.0);
    whole.setSpeed(0.1);
    whole.setAzimuth(1e-3);
    EXPECT_EQ(whole.c2, 0.0);
    EXPECT_DOUBLE_EQ(whole.c1, -1.0 / 611.0);
}

TEST(AzimuthLossFilter, LeakyRunningAverageAgainstNaiveLoop)
{
    for (double azimuth : {1e-4, 4e-4, 1e-3})
    {
        AzimuthLossFilter f;
        f.setSampleRate(192000.0);
        f.setSpeed(0.1);
        f.setAzimuth(azimuth);
        // Length is read from the filter, so this test covers the recursion and LengthRules covers
        // the length itself. The three azimuths give integer parts 61, 244 and 611.
        const double L = f.length;
        const auto K = static_cast<int>(L);
        const double fr = L - K;
        std::vector<double> x(3000);
        for (int n = 0; n < 3000; ++n)
            x[n] = std::sin(0.01 * n) + 0.3 * std::cos(0.37 * n);
        double y1 = 0.0;
        for (int n = 0; n < 3000; ++n)
        {
            // e and d are the samples K and K + 1 steps back, zero before the start. The 3000
            // samples run well past the longest delay, 611.
            const double e = n - K >= 0 ? x[n - K] : 0.0;
            const double d = n - K - 1 >= 0 ? x[n - K - 1] : 0.0;
            const double y = 0.9999 * y1 + (x[n] - (1.0 - fr) * e - fr * d) / L;
            y1 = y;
            ASSERT_NEAR(f.process(x[n]), y, 1e-9) << azimuth << " " << n;
        }
    }
}

TEST(TapePlaybackHead, DisabledPassesAndStateRules)
{
    TapePlaybackHead head;
    head.setSampleRate(48000.0);
    EXPECT_EQ(head.getSpeed(), 1.0);
    // The defaults are single-precision values widened to double, so comparing with the double
    // literal 1e-5 would fail.
    EXPECT_EQ(head.getSpacing(), static_cast<double>(1e-5f));
    EXPECT_EQ(head.getThickness(), static_cast<double>(5e-6f));
    EXPECT_EQ(head.getAzimuth(), static_cast<double>(1e-4f));
    EXPECT_EQ(head.getWidthRatio(), 1.8200000047683718);
    EXPECT_TRUE(head.isEnabled());

    for (int n = 0; n < 100; ++n)
        head.process(std::sin(n * 0.2));
    TapePlaybackHead copy = head;
    // A speed change keeps the states: the next outputs differ from a freshly cleared head's.
    head.setSpeed(0.5);
    // Both heads now have the same settings, so a difference from the cleared copy can come from
    // retained state alone.
    copy.setSpeed(0.5);
    TapePlaybackHead cleared = copy;
    cleared.reset();
    EXPECT_NE(head.process(0.0), cleared.process(0.0));
    // A new sample rate clears everything, ring included.
    copy.setSampleRate(48000.0);
    // The rate equals the one already set, yet the call must still clear: any leftover state would
    // make zero input give a non-zero output.
    EXPECT_EQ(copy.process(0.0), 0.0);
    // One sample has been processed since the clear.
    EXPECT_EQ(copy.azimuthSection.writeCounter, 1u);

    head.setEnabled(false);
    EXPECT_FALSE(head.isEnabled());
    EXPECT_EQ(head.process(0.123), 0.123);
    head.setEnabled(true);
    // The head still held sine history before it was switched off, so an exact zero shows that
    // going off and on again drops it.
    EXPECT_EQ(head.process(0.0), 0.0);
}

TEST(TapePlaybackHead, ChainOrderMatchesSections)
{
    TapePlaybackHead head;
    head.setSampleRate(44100.0);
    head.setSpeed(0.3);
    head.setAzimuth(5e-4);
    // The section copies are taken before any sample runs and keep their own state from then on.
    SpacingLossFilter s = head.spacingSection;
    ThicknessLossFilter t = head.thicknessSection;
    TrackWidthFilter w = head.trackWidthSection;
    AzimuthLossFilter a = head.azimuthSection;
    for (int n = 0; n < 500; ++n)
    {
        const double x = std::sin(n * 0.05);
        // Linear sections in another order would give the same result apart from rounding, so only
        // exact equality can pin down the order spacing, thickness, width, azimuth.
        ASSERT_EQ(head.process(x), a.process(w.process(t.process(s.process(x)))));
    }
}

TEST(TapeHeadResponse, MatchesDoublePrecisionFormula)
{
    // Product of four factors over the wave number k. Frequency, thickness and azimuth must be
    // non-zero, since the formula divides by k, k t and phi.
    auto reference = [](double f, double v, double d, double t, double az, double ratio)
    {
        const double k = 2.0 * pi * f / v;
        const double S = std::exp(-k * d);
        const double T = (1.0 - std::exp(-k * t)) / (k * t);
        const double phi = k * az / (2.0 * pi);
        const double A = std::sin(phi) / phi;
        // The width term tends to the ratio itself as k goes to 0. At 20 Hz, speed 1 and ratio
        // 1.82, k is 125.7 and W about 1.799, or 5.10 dB; the other factors take off roughly 0.014
        // dB.
        const double W = 1.0 + (1.0 - std::exp(-0.0005 * (ratio - 1.0) * k)) * (2000.0 / k);
        return 20.0 * std::log10(std::fabs(W * A * T * S));
    };
    struct Case
    {
        float f, v, d, t, az, ratio;
    };
    const Case cases[] = {
        {20.0f, 1.0f, 1e-5f, 5e-6f, 1e-4f, 1.82f},     {1000.0f, 1.0f, 1e-5f, 5e-6f, 1e-4f, 1.82f},
        {10000.0f, 0.19f, 1e-5f, 5e-6f, 1e-4f, 1.82f}, {200.0f, 0.1f, 1e-4f, 5e-5f, 1e-3f, 2.0f},
        {50.0f, 1.0f, 2e-5f, 1e-5f, 5e-4f, 1.1f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(tapeHeadResponseDb(c.f, c.v, c.d, c.t, c.az, c.ratio),
                    reference(c.f, c.v, c.d, c.t, c.az, c.ratio), 1e-3)
            << c.f << " " << c.v;
    // The default head rises at 20 Hz (head wider than the track): the feedback is compensated down.
    EXPECT_NEAR(tapeHeadResponseDb(20.0f, 1.0f, 1e-5f, 5e-6f, 1e-4f, 1.82f), 5.088f, 0.001f);
    // Deep losses stop at the floor of the conversion.
    EXPECT_EQ(tapeHeadResponseDb(20000.0f, 0.01f, 1e-3f, 5e-6f, 1e-4f, 1.82f), -400.0f);
}
