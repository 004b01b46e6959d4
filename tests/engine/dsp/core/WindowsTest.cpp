/*
 * Checks the Bessel function behind the Kaiser windows, the window builders and some level
 * helpers. The Bessel approximations are held against a long series, which also supplies the
 * closed form for the Kaiser weights. The mode argument selects the scaling: 0 brings the mean
 * square of the weights to 1, 1 brings their mean to 1, and 2 leaves them as they are.
 */
#include "engine/dsp/core/Windows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zeq
{
namespace
{

// I0 by the series summed in long double to full convergence.
double referenceI0(double x)
{
    long double a = static_cast<long double>(x) * x / 4, sum = 1, term = 1;
    for (int k = 1; k < 400; ++k)
    {
        // Each term is the previous one times (x / 2)^2 / k^2, which avoids computing powers and
        // factorials that would grow very large.
        term *= a / (static_cast<long double>(k) * k);
        sum += term;
    }
    return static_cast<double>(sum);
}

TEST(BesselI0, KnownValues)
{
    EXPECT_EQ(besselI0(0.0), 1.0);
    EXPECT_NEAR(besselI0(1.0), 1.2660658777520, 1.2660658777520 * 1e-11);
    EXPECT_NEAR(besselI0(10.0), 2815.7166284663, 2815.7166284663 * 1e-11);
    // Dividing by the reference makes the tolerance relative, which matters because I0 grows
    // almost exponentially.
    for (double x : {0.25, 3.0, 7.5, 12.0, 20.0, 35.0})
        EXPECT_NEAR(besselI0(x) / referenceI0(x), 1.0, 1e-9) << x;
}

TEST(BesselI0, RationalFollowsTheSeries)
{
    EXPECT_EQ(besselI0Rational(0.0), 1.0);
    for (double x = 0.05; x < 40.0; x += 0.37)
        EXPECT_NEAR(besselI0Rational(x) / referenceI0(x), 1.0, 1e-8) << x;
}

TEST(KaiserWindow, BetaZeroLeavesValuesForMeanModes)
{
    // With beta 0 every weight is 1, so the mean and the mean square are already 1 and no mode has
    // anything to scale.
    for (int mode : {0, 1, 2})
    {
        std::vector<float> v = {1.f, -2.f, 3.f, 0.5f, 7.f};
        applyKaiserWindowToVector(v, 0.0, mode);
        EXPECT_FLOAT_EQ(v[0], 1.f);
        EXPECT_FLOAT_EQ(v[1], -2.f);
        EXPECT_FLOAT_EQ(v[2], 3.f);
        EXPECT_FLOAT_EQ(v[3], 0.5f);
        EXPECT_FLOAT_EQ(v[4], 7.f);
    }
}

TEST(KaiserWindow, TwoValuesEdgeWeights)
{
    const double beta = 5.0;
    std::vector<float> v = {2.f, 3.f};
    applyKaiserWindowToVector(v, beta, 2);
    // Two values sit on the two ends of the window, where the root is 0 and I0(0) = 1, leaving 1 /
    // I0(beta) for both.
    const float w = static_cast<float>(1.0 / besselI0(beta));
    EXPECT_FLOAT_EQ(v[0], 2.f * w);
    EXPECT_FLOAT_EQ(v[1], 3.f * w);
    std::vector<float> u = {2.f, 3.f};
    // Both weights are equal, so scaling their mean square to 1 turns each into 1 and the input
    // comes back.
    applyKaiserWindowToVector(u, beta, 0);
    EXPECT_NEAR(u[0], 2.f, 2e-6);
    EXPECT_NEAR(u[1], 3.f, 3e-6);
}

TEST(KaiserWindow, MatchesClosedFormAndNormalises)
{
    // An odd length puts a sample exactly on the centre, index 16, where the weight is 1.
    const int n = 33;
    const double beta = 8.0;
    std::vector<float> ones(n, 1.f);
    applyKaiserWindowToVector(ones, beta, 2);
    double sum = 0, sumSq = 0;
    for (int i = 0; i < n; ++i)
    {
        // Maps indices 0 to 32 onto -1 to 1, ends included.
        const double t = (i - 16.0) / 16.0;
        const double w = referenceI0(beta * std::sqrt(1 - t * t)) / referenceI0(beta);
        EXPECT_NEAR(ones[i], w, 1e-7) << i;
        EXPECT_FLOAT_EQ(ones[i], ones[n - 1 - i]);
        sum += w;
        sumSq += w * w;
    }
    EXPECT_FLOAT_EQ(ones[16], 1.f);

    // Windowing ones leaves the weights themselves, so their means can be checked directly.
    std::vector<float> m1(n, 1.f), m0(n, 1.f), m7(n, 1.f);
    applyKaiserWindowToVector(m1, beta, 1);
    applyKaiserWindowToVector(m0, beta, 0);
    // A mode outside 0 to 2 behaves like mode 1.
    applyKaiserWindowToVector(m7, beta, 7);
    double mean1 = 0, meanSq0 = 0;
    for (int i = 0; i < n; ++i)
    {
        mean1 += m1[i];
        meanSq0 += double(m0[i]) * m0[i];
        EXPECT_FLOAT_EQ(m7[i], m1[i]);
    }
    EXPECT_NEAR(mean1 / n, 1.0, 1e-6);
    EXPECT_NEAR(meanSq0 / n, 1.0, 1e-6);
}

TEST(KaiserWindow, SingleAndEmpty)
{
    std::vector<float> one = {4.f};
    applyKaiserWindowToVector(one, 6.0, 0);
    EXPECT_EQ(one[0], 4.f);
    std::vector<float> none;
    applyKaiserWindowToVector(none, 6.0, 1);
    EXPECT_TRUE(none.empty());
}

TEST(HannWindow, ValuesAndGains)
{
    std::vector<float> t(1024);
    // The unscaled window has a mean of 0.5, and the return value is its reciprocal.
    EXPECT_NEAR(makeHannWindow(t.data(), 1024, 2, 1.f), 2.0, 1e-9);
    // Samples sit at half steps, so no value is exactly 0 and index i mirrors 1023 - i, as 10 does
    // 1013.
    EXPECT_NEAR(t[0], (1 - std::cos(2 * M_PI * 0.5 / 1024)) / 2, 1e-9);
    EXPECT_NEAR(t[511], (1 - std::cos(2 * M_PI * 511.5 / 1024)) / 2, 1e-7);
    EXPECT_FLOAT_EQ(t[10], t[1013]);

    std::vector<float> t0(256), t1(256), tp(256);
    makeHannWindow(t0.data(), 256, 0, 1.f);
    makeHannWindow(t1.data(), 256, 1, 1.f);
    // The last argument is an exponent on the window, so 2 gives its square.
    makeHannWindow(tp.data(), 256, 2, 2.f);
    double sq = 0, m = 0;
    for (int i = 0; i < 256; ++i)
    {
        sq += double(t0[i]) * t0[i];
        m += t1[i];
        const double w = (1 - std::cos(2 * M_PI * (i + 0.5) / 256)) / 2;
        EXPECT_NEAR(tp[i], w * w, 1e-7);
    }
    EXPECT_NEAR(sq / 256, 1.0, 1e-6);
    EXPECT_NEAR(m / 256, 1.0, 1e-6);
}

TEST(KaiserBesselDerivedWindow, PrincenBradleyAndSymmetry)
{
    const int n = 256;
    std::vector<float> w(n);
    makeKaiserBesselDerivedWindow(w.data(), n, 4.0);
    for (int i = 0; i < n / 2; ++i)
    {
        EXPECT_FLOAT_EQ(w[i], w[n - 1 - i]);
        // The squares of two points half a window apart add up to 1, the condition for overlapping
        // halves to rebuild a signal when the window is applied twice.
        EXPECT_NEAR(double(w[i]) * w[i] + double(w[i + n / 2]) * w[i + n / 2], 1.0, 1e-6) << i;
    }
    EXPECT_LT(w[0], w[n / 2 - 1]);
}

TEST(LevelFunctions, Conversions)
{
    EXPECT_EQ(gainToDecibels(0.0), -400.0);
    // The plain formula would give -420 dB here; the result is held at -400, which also covers a
    // gain of zero.
    EXPECT_EQ(gainToDecibels(1e-21), -400.0);
    EXPECT_NEAR(gainToDecibels(10.0), 20.0, 1e-6);
    EXPECT_NEAR(gainToDecibels(0.5), 20 * std::log10(0.5), 1e-6);
    EXPECT_NEAR(decibelsToGain(-6.0), std::pow(10.0, -0.3), 1e-7);
    EXPECT_NEAR(decibelsToGain(gainToDecibels(0.123)), 0.123, 1e-7);
    // 0.01 s at 48 kHz is 480 samples, the time constant in the exponent.
    EXPECT_NEAR(smoothingCoefficient(0.01, 48000.0), 1 - std::exp(-1.0 / 480.0), 1e-15);
}

TEST(LevelFunctions, IndexOfMaximum)
{
    const float v[] = {1.f, 5.f, 2.f, 5.f, 0.f};
    // The value 5 stands at indices 1 and 3, and the first one wins.
    EXPECT_EQ(indexOfMaximum(v, 0, 4), 1);
    EXPECT_EQ(indexOfMaximum(v, 2, 4), 3);
    EXPECT_EQ(indexOfMaximum(v, 3, 3), 3);
    // With the end before the start there is nothing to search, and the start index comes back.
    EXPECT_EQ(indexOfMaximum(v, 4, 2), 4);
}

} // namespace
} // namespace zeq
