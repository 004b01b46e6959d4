/*
 * Exercises the tape noise-reduction code from its parts up to whole encoders and decoders: gain
 * curve, level detector, emphasis shelves and band filters, then types A and B as round trips.
 * Evaluating and advancing are separate in the parts: an evaluation is a trial that may be
 * repeated, and a commit then stores the state belonging to the latest trial. Type A keeps that
 * split for encoding, so the caller commits after encode, while its decode solves for the input
 * and commits by itself. Type B commits inside both encode and decode, and also keeps its last
 * solution as the starting estimate of the next solve.
 */
#include "engine/tape/NoiseReduction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <initializer_list>
#include <vector>

using namespace zeq;

namespace
{

constexpr double pi = 3.141592653589793;

std::vector<double> sine(double amplitude, double frequency, double rate, int count)
{
    std::vector<double> v(count);
    for (int n = 0; n < count; ++n)
        v[n] = amplitude * std::sin(2.0 * pi * frequency * n / rate);
    return v;
}

// Derivative of c0 + c1 L + c2 L^2 + c3 L^3, so it describes the curve only between the two knees,
// where the cubic applies.
double slope(const CompanderGainCurve& c, double L)
{
    return (c.c1 + 2.0 * c.c2 * L + 3.0 * c.c3 * L * L);
}

} // namespace

TEST(NoiseReduction, TypeNames)
{
    EXPECT_STREQ(noiseReductionTypeName(0), "None");
    EXPECT_STREQ(noiseReductionTypeName(1), "Basic PreEmphasis");
    EXPECT_STREQ(noiseReductionTypeName(2), "Type A");
    EXPECT_STREQ(noiseReductionTypeName(3), "Type B");
    EXPECT_STREQ(noiseReductionTypeName(4), "");
}

TEST(CompanderGainCurve, DesignsTheFourCurves)
{
    struct Case
    {
        double thresholdDb, knee, T, K1, K2, ceiling;
    };
    // T is the threshold as a linear amplitude, 10^(-10/20) = 0.3162278 in the first row. The
    // other columns follow from it: K1 = 0.7 * knee * T, K2 = 0.7 / knee * T and ceiling = 0.96 *
    // T. With knee 0.3 that gives 0.21 * 0.3162278 = 0.0664078 and 2.3333 * 0.3162278 = 0.737865.
    // A knee of 0.7 puts K2 exactly on T.
    const Case cases[] = {
        {-10.0, 0.3, 0.3162278, 0.06640783, 0.7378648, 0.3035787},
        {-54.91727803, 0.7, 0.001795296, 0.0008796953, 0.001795296, 0.001723485},
        {-48.69382961, 0.31877737, 0.003675433, 0.0008201514, 0.008070846, 0.003528416},
        {-46.88093855, 0.3, 0.004528487, 0.0009509822, 0.01056647, 0.004347347},
    };
    for (const Case& c : cases)
    {
        const CompanderGainCurve curve(c.thresholdDb, c.knee);
        // Tolerances scale with the expected value because the knees span about 0.0008 to 0.74;
        // one absolute tolerance would be too loose for the small ones.
        EXPECT_NEAR(curve.lowerKnee, c.K1, 1e-6 * c.K1);
        EXPECT_NEAR(curve.upperKnee, c.K2, 1e-6 * c.K2);
        EXPECT_NEAR(curve.ceiling, c.ceiling, 1e-6 * c.ceiling);
        EXPECT_NEAR(curve.ceiling / 0.96, c.T, 1e-6 * c.T);
        EXPECT_EQ(curve.topSlope, 0.001);
        // Continuous value and slope at both knees.
        EXPECT_NEAR(curve.curve(curve.lowerKnee), curve.lowerKnee, 1e-12);
        // The cubic has to leave the identity line with slope 1 and meet the top line with that
        // line's own slope, 0.001, or the gain would change abruptly as the level crosses a knee.
        EXPECT_NEAR(slope(curve, curve.lowerKnee), 1.0, 1e-9);
        EXPECT_NEAR(curve.curve(curve.upperKnee), curve.ceiling, 1e-12);
        EXPECT_NEAR(slope(curve, curve.upperKnee), 0.001, 1e-9);
    }
}

TEST(CompanderGainCurve, TypeBCubicAndTopLine)
{
    const CompanderGainCurve curve(-10.0, 0.3);
    EXPECT_NEAR(curve.c0, -0.006373913, 1e-8);
    EXPECT_NEAR(curve.c1, 1.194844, 1e-6);
    EXPECT_NEAR(curve.c2, -1.532106, 1e-6);
    EXPECT_NEAR(curve.c3, 0.6533452, 1e-6);
    EXPECT_NEAR(curve.curve(curve.upperKnee), 0.3036, 1e-4);
    // One whole unit past the upper knee lies on the straight top line, so the rise equals its
    // slope.
    EXPECT_NEAR(curve.curve(curve.upperKnee + 1.0) - curve.curve(curve.upperKnee), 0.001, 1e-12);
    // 0.01 is under the lower knee of 0.0664, where the level is returned untouched, so exact
    // equality holds.
    EXPECT_EQ(curve.curve(0.01), 0.01);
}

TEST(CompanderGainCurve, ApplyMeasuresWithoutCommitting)
{
    CompanderGainCurve curve(-10.0, 0.3);
    curve.detector.setSampleRate(48000.0);
    // With a cleared detector the level is 0 as well; the 1e-16 added to the divisor keeps this
    // from being 0 / 0.
    EXPECT_EQ(curve.apply(0.0), 0.0);
    const double first = curve.apply(0.5);
    EXPECT_EQ(curve.detector.s, 0.0);
    // Bit equality is possible only because the first call left the detector's state alone.
    EXPECT_EQ(curve.apply(0.5), first);
    curve.detector.commit();
    EXPECT_GT(curve.detector.s, 0.0);
    // Level from the detector formula, by hand.
    const RcLevelDetector& d = curve.detector;
    // Worked out after a commit so that d.s is nonzero and its terms count. The gain is the
    // curve's output over the measured level, which then multiplies the input.
    const double v = 0.5 * d.a + d.s * d.b;
    const double L = (0.5 * v + d.s) * d.k * std::sqrt(2.0);
    EXPECT_NEAR(curve.apply(0.5), curve.curve(L) * 0.5 / (L + 1e-16), 1e-15);
}

TEST(RcLevelDetector, CoefficientsAndTimeConstant)
{
    RcLevelDetector d(5000000.0, 1e-9);
    d.setSampleRate(48000.0);
    // 1 / (2 R C) + fs = 100 + 48000 = 48100, which makes b = -1 / (0.005 * 48100), about
    // -0.00416.
    const double A = 1.0 / (2.0 * 5000000.0 * 1e-9) + 48000.0;
    EXPECT_DOUBLE_EQ(d.a, 1.0 / (A * 5000000.0));
    EXPECT_DOUBLE_EQ(d.b, -1.0 / (1e-9 * 5000000.0 * A));
    EXPECT_DOUBLE_EQ(d.k, 1e9);
    // A constant input charges the capacitor to that level with time constant R C = 5 ms.
    double level = 0.0;
    // 240 samples at 48 kHz are 5 ms, one time constant, so the level should be near 0.632.
    // Without the commit, each measurement would start from the empty capacitor and the level
    // would not rise.
    for (int n = 0; n < 240; ++n)
    {
        level = d.measure(1.0);
        d.commit();
    }
    EXPECT_NEAR(level, 1.0 - std::exp(-1.0), 0.01);
}

TEST(EmphasisFilters, ShelfGainsAndExactInverse)
{
    PreEmphasisFilter pre(10000.0, 2.0);
    DeEmphasisFilter de(10000.0, 2.0);
    pre.setSampleRate(48000.0);
    de.setSampleRate(48000.0);
    // Setting z to 1 gives the gain at DC and setting it to -1 gives the gain at half the sample
    // rate, hence the sum and then the difference of the coefficients.
    EXPECT_DOUBLE_EQ((pre.b0 + pre.b1) / (pre.a0 + pre.a1), 1.0);
    EXPECT_NEAR((pre.b0 - pre.b1) / (pre.a0 - pre.a1), 2.0, 0.15);
    const std::vector<double> x = sine(0.7, 5000.0, 48000.0, 2000);
    // Both filters are committed once per sample; leaving out either commit would let their
    // histories drift apart and the inverse would fail from then on.
    for (double v : x)
    {
        const double e = pre.evaluate(v);
        pre.commit();
        const double y = de.evaluate(e);
        de.commit();
        ASSERT_NEAR(y, v, 1e-12);
    }
    // Bilinear transform of p1 (s + p0) / (s + p0 p1) against the analogue shelf at a warped frequency.
    const double fs = 48000.0;
    const double w = 2.0 * pi * 3000.0 / fs;
    // Holds z^-1, not z, which is why the coefficients multiply rising powers of it.
    const std::complex<double> z = std::polar(1.0, -w);
    const std::complex<double> hd = (pre.b0 + pre.b1 * z) / (pre.a0 + pre.a1 * z);
    // The bilinear transform maps w to 2 fs tan(w / 2), here about 19096 rad/s instead of 18850
    // for 3 kHz. At that point the digital and analogue responses agree up to rounding, which
    // allows the tight tolerance.
    const std::complex<double> s(0.0, 2.0 * fs * std::tan(w / 2.0));
    const std::complex<double> ha = 2.0 * (s + 10000.0) / (s + 20000.0);
    EXPECT_NEAR(std::abs(hd - ha), 0.0, 1e-12);
}

TEST(BandSection, CoefficientsOfTheThreeDesigns)
{
    NoiseReductionTypeA a;
    a.setSampleRate(48000.0);
    const double fs = 48000.0;
    // Every design is the bilinear image of omega^2, 2 zeta omega s and s^2 over s^2 + 2 zeta omega s +
    // omega^2.
    for (int i = 0; i < 3; ++i)
    {
        const BandSection& b = a.bands[i];
        for (double f : {50.0, 600.0, 9000.0})
        {
            const double w = 2.0 * pi * f / fs;
            const std::complex<double> z = std::polar(1.0, -w);
            const std::complex<double> hd =
                (b.b0 + b.b1 * z + b.b2 * z * z) / (1.0 + b.a1 * z + b.a2 * z * z);
            const std::complex<double> s(0.0, 2.0 * fs * std::tan(w / 2.0));
            const std::complex<double> den = s * s + 2.0 * b.zeta * b.w * s + b.w * b.w;
            std::complex<double> ha;
            // Band 0 is a low-pass, band 2 a high-pass and band 1 the band-pass with the altered
            // numerator.
            if (i == 0)
                ha = b.w * b.w / den;
            else if (i == 2)
                ha = s * s / den;
            else
                // A first difference in the numerator: the textbook band-pass times 2 / (1 + z^-1).
                ha = 2.0 * b.zeta * b.w * s / den * 2.0 / (1.0 + z);
            EXPECT_NEAR(std::abs(hd - ha), 0.0, 1e-9 * (1.0 + std::abs(ha))) << i << " " << f;
        }
    }
    // The usual band-pass numerator 1 - z^-2 factors into (1 - z^-1)(1 + z^-1); dividing out the
    // second factor leaves a first difference, so b1 = -b0 and b2 = 0.
    EXPECT_EQ(a.bands[1].b1, -a.bands[1].b0);
    EXPECT_EQ(a.bands[1].b2, 0.0);
}

TEST(NoiseReductionTypeA, SilenceAndQuietSignalsPassTheCurves)
{
    NoiseReductionTypeA enc;
    enc.setSampleRate(48000.0);
    EXPECT_EQ(enc.encode(0.0), 0.0);

    // Very quiet: every band below its lower knee, so the encoder adds the bands unchanged.
    NoiseReductionTypeA ref;
    ref.setSampleRate(48000.0);
    // After the largest band gain the filters are fed 2.53e-5 at most, far under the smallest
    // lower knee tabulated above, about 8.2e-4.
    const std::vector<double> x = sine(1e-5, 1000.0, 48000.0, 1000);
    const double gains[3] = {2.52985696, 2.23676129, 1.78603319};
    for (double v : x)
    {
        const double y = enc.encode(v);
        enc.commit();
        // The encoder's output is the input plus the three bands, so the sum starts from the dry
        // sample. Only the filters of ref are used, each fed the sample times its own gain.
        double expected = v;
        for (int i = 0; i < 3; ++i)
        {
            expected += ref.bands[i].evaluate(v * gains[i]);
            ref.bands[i].commit();
        }
        // Below the knee f(L) = L, so only the 1e-16 guard separates the curve from identity.
        ASSERT_NEAR(y, expected, 1e-7 * std::fabs(expected) + 1e-18);
    }
}

TEST(NoiseReductionTypeA, EncodeIsATrialUntilCommit)
{
    NoiseReductionTypeA a;
    a.setSampleRate(44100.0);
    const double first = a.encode(0.3);
    EXPECT_EQ(a.encode(0.3), first);
    // A different trial in between must leave no trace in the next one.
    a.encode(-0.9);
    EXPECT_EQ(a.encode(0.3), first);
    a.commit();
    EXPECT_NE(a.encode(0.3), first);
    // Returns to the cleared state in which first was computed, so the same value comes back bit
    // for bit.
    a.reset();
    EXPECT_EQ(a.encode(0.3), first);
}

TEST(NoiseReductionTypeA, RoundTripWithinTheStatedError)
{
    NoiseReductionTypeA enc;
    NoiseReductionTypeA dec;
    enc.setSampleRate(48000.0);
    dec.setSampleRate(48000.0);
    // Carries each solution into the next decode as its starting estimate, and is kept across the
    // change of amplitude.
    double last = 0.0;
    double worst = 0.0;
    for (double amplitude : {0.001, 0.05, 0.5})
    {
        // 4800 samples of 440 Hz are 44 whole cycles, so each louder sine begins where the
        // previous one ended in phase.
        for (double v : sine(amplitude, 440.0, 48000.0, 4800))
        {
            const double e = enc.encode(v);
            enc.commit();
            worst = std::fmax(worst, std::fabs(dec.decode(e, last) - v));
        }
    }
    EXPECT_LT(worst, 1e-5);
}

TEST(NoiseReductionTypeA, DecodeCommitsItsLastTrial)
{
    // Reference decode built from the public steps: at most three Newton steps, the states
    // advanced with the values of the last trial evaluation (previous estimate + 1e-6).
    NoiseReductionTypeA enc;
    NoiseReductionTypeA dec;
    NoiseReductionTypeA ref;
    enc.setSampleRate(48000.0);
    dec.setSampleRate(48000.0);
    ref.setSampleRate(48000.0);
    double last = 0.0;
    double refLast = 0.0;
    int maxIterations = 0;
    for (double v : sine(0.4, 2000.0, 48000.0, 2000))
    {
        const double e = enc.encode(v);
        enc.commit();
        double J = refLast;
        // Starting above the limit guarantees one pass even for silence, so the commit below
        // always has a trial to store.
        double step = 1.0;
        int it = 0;
        while (std::fabs(step) > 1e-6 && it < 3)
        {
            const double E0 = ref.encode(J);
            const double r = e - E0;
            const double E1 = ref.encode(J + 1e-6);
            // e - E1 - r equals E0 - E1, so the divisor is minus the slope estimated over 1e-6.
            // With slope 5 and r = 0.01 the step is -0.002 and J rises by 0.002. The order of
            // operations matters, since the results are compared bit for bit.
            step = r / ((e - E1 - r) * 1e6 + 1e-16);
            J -= step;
            ++it;
        }
        // J is not encoded again after its last update; an extra trial here would store another
        // input in the filters and break the x1 comparison.
        ref.commit();
        refLast = J;
        maxIterations = std::max(maxIterations, it);
        ASSERT_EQ(dec.decode(e, last), J);
        ASSERT_EQ(last, J);
        ASSERT_EQ(dec.bands[2].x1, ref.bands[2].x1);
    }
    EXPECT_GE(maxIterations, 1);
    EXPECT_LE(maxIterations, 3);
}

TEST(NoiseReductionTypeB, RoundTripCloseButNotExact)
{
    NoiseReductionTypeB enc;
    NoiseReductionTypeB dec;
    enc.setSampleRate(48000.0);
    dec.setSampleRate(48000.0);
    double worst = 0.0;
    double total = 0.0;
    const std::vector<double> x = sine(0.3, 1000.0, 48000.0, 9600);
    for (double v : x)
    {
        // No commit calls are needed: each encode and decode advances its own state.
        const double err = std::fabs(dec.decode(enc.encode(v)) - v);
        worst = std::fmax(worst, err);
        total += err;
    }
    // Each solve stops after two steps and commits its last trial: close, but not exact.
    EXPECT_LT(worst, 5e-3);
    // The lower bound is deliberate: a solver iterated to full convergence would change the sound
    // of the round trip and fail here.
    EXPECT_GT(worst, 1e-4);
    EXPECT_GT(total, 0.0);
}

TEST(NoiseReductionTypeB, CommitsLastTrialOfTheSolve)
{
    NoiseReductionTypeB b;
    b.setSampleRate(48000.0);
    for (double v : sine(0.2, 700.0, 48000.0, 300))
        b.encode(v);
    // A copy solves once more; its control filter keeps the input of the last trial, which was the
    // estimate before the last step plus 1e-6, not the solution.
    NoiseReductionTypeB probe = b;
    // Starts from the same estimate that b.encode will use, but on the copy, so b itself is still
    // untouched.
    const double a = probe.solveEncode(probe.lastSolution, 0.1);
    const double trialInput = probe.controlFilter.x;
    EXPECT_NE(trialInput, a);
    b.encode(0.1);
    EXPECT_EQ(b.lastSolution, a);
    // x is the pending input of the latest trial and x1 the committed one, so the commit must have
    // moved the former into the latter. The sliding filter is fed the input sample instead, hence
    // 0.1.
    EXPECT_EQ(b.controlFilter.x1, trialInput);
    EXPECT_EQ(b.slidingFilter.x1, 0.1);
}

TEST(NoiseReductionTypeB, SlidingCornerIsCapped)
{
    NoiseReductionTypeB b;
    b.setSampleRate(96000.0);
    for (int n = 0; n < 2000; ++n)
    {
        // An amplitude of 50 is far above full scale, to drive the corner into its limit of 70000
        // rad/s, about 11.1 kHz.
        b.encode(50.0 * std::sin(n * 0.7));
        ASSERT_LE(b.slidingFilter.p0, 70000.0);
    }
    NoiseReductionTypeB quiet;
    quiet.setSampleRate(48000.0);
    quiet.encode(0.0);
    // p0 is an angular frequency; with silence the corner rests at about 311 Hz, or 1957 rad/s.
    EXPECT_NEAR(quiet.slidingFilter.p0 / (2.0 * pi), 311.4, 0.5);
}

TEST(NoiseReduction, NewSampleRateKeepsSolutions)
{
    NoiseReductionTypeB b;
    b.setSampleRate(48000.0);
    for (int n = 0; n < 100; ++n)
        b.encode(0.3 * std::sin(n * 0.2));
    const double solution = b.lastSolution;
    // Filter and detector states are cleared by a new rate, while the last solution survives both
    // this and reset and still seeds the next solve.
    b.setSampleRate(44100.0);
    EXPECT_EQ(b.lastSolution, solution);
    EXPECT_EQ(b.slidingFilter.x1, 0.0);
    EXPECT_EQ(b.controlDetector.s, 0.0);
    EXPECT_EQ(b.curve.detector.s, 0.0);
    b.reset();
    EXPECT_EQ(b.lastSolution, solution);
}
