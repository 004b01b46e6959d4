/*
 * Checks second-order filter designs, their frequency responses and the complex-number helpers
 * against references computed separately. The cookbook functions fill a BiquadTaps, which carries
 * its own a0 and is evaluated here by tapsResponse. BiquadCoeffs has an implied a0 of 1, takes
 * frequencies as cycles per sample, and is evaluated by its own response() through coeffResponse.
 * The references are analog prototypes, closed-form impulse responses, products of simpler
 * sections and std::complex arithmetic.
 */
#include "engine/dsp/filters/Biquad.h"
#include "engine/dsp/filters/Cookbook.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace zeq
{
namespace
{

using cd = std::complex<double>;

// Independent response of a six-value section at f (cycles per sample).
cd tapsResponse(const BiquadTaps& t, double f)
{
    // z is one sample of delay, exp(-j 2 pi f), so the polynomials use rising powers of it.
    const cd z = std::polar(1.0, -2 * M_PI * f);
    return (t.b0 + t.b1 * z + t.b2 * z * z) / (t.a0 + t.a1 * z + t.a2 * z * z);
}

double db(cd h)
{
    return 20 * std::log10(std::abs(h));
}

// Analog prototypes of the cookbook, prewarped: H(s) at the warped frequency of f.
cd analog(int kind, double f, double f0, double q, double gainDb)
{
    // The ratio of tangents is the frequency warping of the bilinear transform, scaled to be 1 at
    // f0. There s = j, and the low-pass reduces to q / j, a gain of q = 0.9 in the test below.
    const double w = std::tan(M_PI * f) / std::tan(M_PI * f0);
    const cd s(0, w);
    const double a = std::pow(10.0, gainDb / 40.0);
    switch (kind)
    {
    case 0:
        return 1.0 / (s * s + s / q + 1.0);
    case 1:
        return s * s / (s * s + s / q + 1.0);
    case 2:
        return (s / q) / (s * s + s / q + 1.0);
    default:
        // At s = j this is a * a = 10^(gainDb / 20), so 7.5 dB gives a peak gain of about 2.37.
        return (s * s + s * (a / q) + 1.0) / (s * s + s / (a * q) + 1.0);
    }
}

TEST(Cookbook, MatchesAnalogPrototypesThroughTheBilinearTransform)
{
    const double rate = 48000, f0 = 1000, q = 0.9;
    for (int kind = 0; kind < 4; ++kind)
    {
        BiquadTaps t;
        if (kind == 0)
            designLowPass(t, rate, f0, q);
        else if (kind == 1)
            designHighPass(t, rate, f0, q);
        else if (kind == 2)
            designBandPass(t, rate, f0, q);
        else
            designPeak(t, rate, f0, 7.5, q);
        EXPECT_EQ(t.a0, 1.0);
        for (double hz : {50.0, 400.0, 1000.0, 3000.0, 15000.0})
        {
            const cd h = tapsResponse(t, hz / rate);
            const cd ref = analog(kind, hz / rate, f0 / rate, q, 7.5);
            // The transform maps the prototype exactly, which allows 1e-9 even at 15000 Hz; only
            // magnitudes are compared, not phase.
            EXPECT_NEAR(std::abs(h), std::abs(ref), 1e-9) << kind << " " << hz;
        }
    }
}

TEST(Cookbook, ShelvesReachTheirGainAtTheCorner)
{
    BiquadTaps low, high;
    designLowShelf(low, 48000, 500, 6.0, 1.0);
    // The gain argument is the level at the corner, and the plateau is twice that in dB: 6 dB here
    // means 12 dB at zero frequency, and -4 dB below means -8 dB at Nyquist.
    EXPECT_NEAR(db(tapsResponse(low, 500.0 / 48000)), 6.0, 0.05);
    EXPECT_NEAR(db(tapsResponse(low, 0.0)), 12.0, 0.01);
    EXPECT_NEAR(db(tapsResponse(low, 0.5)), 0.0, 0.01);
    designHighShelf(high, 48000, 5000, -4.0, 1.0);
    EXPECT_NEAR(db(tapsResponse(high, 0.5)), -8.0, 0.01);
    EXPECT_NEAR(db(tapsResponse(high, 0.0)), 0.0, 0.01);
    EXPECT_NEAR(db(tapsResponse(high, 5000.0 / 48000)), -4.0, 0.05);
    for (auto design : {designLowShelf, designHighShelf})
    {
        BiquadTaps flat;
        design(flat, 44100, 800, 0.0, 0.7);
        // With no gain the numerator equals the denominator and the two cancel. The section is
        // transparent although its coefficients are not 1, 0, 0.
        EXPECT_NEAR(flat.b0, 1.0, 1e-15);
        EXPECT_NEAR(flat.b1, flat.a1, 1e-15);
        EXPECT_NEAR(flat.b2, flat.a2, 1e-15);
    }
    BiquadTaps peak;
    designPeak(peak, 44100, 800, 0.0, 2.0);
    EXPECT_NEAR(peak.b0, 1.0, 1e-15);
    EXPECT_NEAR(peak.b2, peak.a2, 1e-15);
}

TEST(Cookbook, RangeEdges)
{
    BiquadTaps t;
    designLowPass(t, 1000, 500, 0.7);
    // Exactly half the rate is still designed normally: cos w = -1 makes numerator and denominator
    // both 1, 2, 1, which cancel to a gain of 1.
    EXPECT_NEAR(t.b0, 1.0, 1e-12);
    EXPECT_NEAR(t.b1, 2.0, 1e-12);
    EXPECT_NEAR(t.b2, 1.0, 1e-12);
    EXPECT_NEAR(t.a1, 2.0, 1e-12);
    EXPECT_NEAR(t.a2, 1.0, 1e-12);
    // The next double above 500 shows that the limit is strict: 500 is computed, the smallest step
    // beyond it takes the fixed result.
    const double above = std::nextafter(500.0, 1000.0);
    struct Case
    {
        void (*design)(BiquadTaps&, double, double, double);
        double b0;
    } cases[] = {{designLowPass, 1}, {designHighPass, 0}, {designBandPass, 1}};
    for (const Case& c : cases)
    {
        // The nines make sure that the design writes all six values instead of leaving old ones in
        // place.
        BiquadTaps r{9, 9, 9, 9, 9, 9};
        c.design(r, 1000, above, 0.7);
        EXPECT_EQ(r.b0, c.b0);
        EXPECT_EQ(r.b1, 0.0);
        EXPECT_EQ(r.b2, 0.0);
        EXPECT_EQ(r.a0, 1.0);
        EXPECT_EQ(r.a1, 0.0);
        EXPECT_EQ(r.a2, 0.0);
    }
    BiquadTaps s{9, 9, 9, 9, 9, 9};
    designLowShelf(s, 1000, above, 3.0, 1.0);
    EXPECT_EQ(s.b0, 1.0);
    EXPECT_EQ(s.a1, 0.0);
}

TEST(Cookbook, DegenerateInputGivesFiniteCoefficients)
{
    auto finite = [](const BiquadTaps& t)
    {
        return std::isfinite(t.b0) && std::isfinite(t.b1) && std::isfinite(t.b2) && std::isfinite(t.a1) &&
               std::isfinite(t.a2);
    };
    BiquadTaps t;
    // A plain sin w / (2 q) would divide by zero for q = 0 and carry a NaN on into the
    // coefficients.
    for (double q : {0.0, -1.0, std::nan("")})
    {
        designLowPass(t, 44100, 1000, q);
        EXPECT_TRUE(finite(t));
        designHighPass(t, 44100, 1000, q);
        EXPECT_TRUE(finite(t));
        designBandPass(t, 44100, 1000, q);
        EXPECT_TRUE(finite(t));
        designPeak(t, 44100, 1000, 6, q);
        EXPECT_TRUE(finite(t));
    }
    // A steep slope makes the shelf radicand negative; it counts as 0.
    for (double slope : {5.0, 0.0, -2.0})
    {
        designLowShelf(t, 44100, 1000, 12, slope);
        EXPECT_TRUE(finite(t)) << slope;
        designHighShelf(t, 44100, 1000, -12, slope);
        EXPECT_TRUE(finite(t)) << slope;
    }
}

// This goes through the response() under test, so checks that need an independent value compare it
// with tapsResponse or a formula.
cd coeffResponse(const BiquadCoeffs& c, double f)
{
    const Complex h = c.response(f);
    return {h.re, h.im};
}

TEST(BiquadCoeffs, CookbookWrappersAndResponse)
{
    const BiquadCoeffs lp = BiquadCoeffs::makeLowPass(0.1, 0.7071);
    BiquadTaps ref;
    // A rate of 1 makes the frequency in Hz equal to cycles per sample, the unit of BiquadCoeffs,
    // so both calls describe the same filter.
    designLowPass(ref, 1.0, 0.1, 0.7071);
    EXPECT_EQ(lp.b0, ref.b0);
    EXPECT_EQ(lp.a2, ref.a2);
    for (double f : {0.0, 0.05, 0.2, 0.45})
        EXPECT_NEAR(std::abs(coeffResponse(lp, f)), std::abs(tapsResponse(ref, f)), 1e-12);
    const Complex dc = lp.response(0.0);
    EXPECT_NEAR(dc.re, (lp.b0 + lp.b1 + lp.b2) / (1 + lp.a1 + lp.a2), 1e-12);
    EXPECT_NEAR(dc.im, 0.0, 1e-15);
    // 0.6 cycles per sample is above Nyquist at 0.5, so the wrappers show the same fixed results:
    // the low-pass passes, the high-pass below mutes.
    const BiquadCoeffs pass = BiquadCoeffs::makeLowPass(0.6, 1.0);
    EXPECT_EQ(pass.b0, 1.0);
    EXPECT_EQ(pass.a1, 0.0);
    const BiquadCoeffs none = BiquadCoeffs::makeHighPass(0.6, 1.0);
    EXPECT_EQ(none.b0, 0.0);
    EXPECT_NEAR(std::abs(coeffResponse(BiquadCoeffs::makeBandPass(0.1, 2.0), 0.1)), 1.0, 1e-12);
    // Phase delay of a pure one-sample delay.
    const BiquadCoeffs delay{0, 1, 0, 0, 0};
    // The output is the previous input, so the phase at f is -2 pi f, and dividing it by -2 pi f
    // gives one sample.
    EXPECT_NEAR(delay.phaseDelay(0.1), 1.0, 1e-12);
}

TEST(BiquadCoeffs, ShelvesFromFirstOrderSections)
{
    const BiquadCoeffs flat = BiquadCoeffs::makeDualShelf(0, 0, 0, 0.01, 0.2);
    EXPECT_NEAR(flat.b0, 1.0, 1e-6);
    EXPECT_NEAR(flat.b1, flat.a1, 1e-6);
    EXPECT_NEAR(flat.b2, flat.a2, 1e-6);
    const BiquadCoeffs dual = BiquadCoeffs::makeDualShelf(6, -3, 9, 0.005, 0.2);
    EXPECT_NEAR(db(coeffResponse(dual, 0.0)), 6.0, 1e-4);
    EXPECT_NEAR(db(coeffResponse(dual, 0.5)), 9.0, 1e-4);
    // First-order transitions are gentle: between the corners the mid gain is approached.
    EXPECT_NEAR(db(coeffResponse(dual, std::sqrt(0.005 * 0.2))), -3.0, 1.0);
    // Here the low, middle and high gains are plain factors instead of dB.
    const BiquadCoeffs lin = BiquadCoeffs::makeDualShelfLinear(2.0, 0.5, 3.0, 0.005, 0.2);
    EXPECT_NEAR(std::abs(coeffResponse(lin, 0.0)), 2.0, 1e-5);
    EXPECT_NEAR(std::abs(coeffResponse(lin, 0.5)), 3.0, 1e-5);

    // The product section equals the product of the two responses.
    const OnePoleCoeffs a = OnePoleSection::makeLowPass(0.05), b = OnePoleSection::makeHighPass(0.01);
    const BiquadCoeffs p = BiquadCoeffs::fromTwoFirstOrder(a, b);
    OnePoleSection sa, sb;
    sa.setCoefficients(a);
    sb.setCoefficients(b);
    for (double f : {0.003, 0.02, 0.3})
    {
        const Complex ha = sa.response(f), hb = sb.response(f);
        const cd prod = cd(ha.re, ha.im) * cd(hb.re, hb.im);
        // The complex difference is tested, so phase has to agree as well as magnitude.
        EXPECT_NEAR(std::abs(coeffResponse(p, f) - prod), 0.0, 1e-12);
    }

    // Unlike the cookbook shelf, this one takes the gains of both ends: 6 dB at zero frequency and
    // -2 dB at Nyquist.
    const BiquadCoeffs ls = BiquadCoeffs::makeLowShelf(0.01, 6.0, -2.0, 0.7071);
    EXPECT_NEAR(db(coeffResponse(ls, 0.0)), 6.0, 1e-9);
    EXPECT_NEAR(db(coeffResponse(ls, 0.5)), -2.0, 1e-9);
}

TEST(BiquadCoeffs, ModeResonatorImpulseResponse)
{
    const double w = 0.3, gain = 0.8, r = 0.95, p = 0.4;
    const BiquadCoeffs m = BiquadCoeffs::makeModeResonator(w, gain, r, p);
    double y1 = 0, y2 = 0, x1 = 0;
    for (int n = 0; n < 50; ++n)
    {
        const double x = n == 0 ? 1.0 : 0.0;
        // The difference equation is run directly without a b2 term, as a decaying cosine needs
        // only two input taps. The pulse gives 0.8 * cos(0.4) = 0.737 at n = 0 and 0.8 * 0.95 *
        // cos(0.7) = 0.581 at n = 1.
        const double y = m.b0 * x + m.b1 * x1 - m.a1 * y1 - m.a2 * y2;
        x1 = x;
        y2 = y1;
        y1 = y;
        EXPECT_NEAR(y, gain * std::pow(r, n) * std::cos(w * n + p), 1e-12) << n;
    }
    // With radius 0 only the first sample of the ringing remains, so the feedback terms vanish
    // exactly.
    const BiquadCoeffs zero = BiquadCoeffs::makeModeResonator(w, gain, 0.0, p);
    EXPECT_EQ(zero.b0, gain * std::cos(p));
    EXPECT_EQ(zero.a1, 0.0);
    EXPECT_EQ(zero.a2, 0.0);
    const BiquadCoeffs decay = BiquadCoeffs::makeModeResonatorDecay(0.05, -6.0, 1000.0, 0.0);
    // The pole radius is the square root of a2. Raised to the 1000 samples of decay it gives
    // 0.001, a fall of 60 dB; the radius itself is about 0.9931.
    EXPECT_NEAR(std::pow(std::sqrt(decay.a2), 1000.0), 0.001, 1e-12);
}

TEST(BiquadCoeffs, AnalogTransforms)
{
    // Second-order analog low-pass, prewarped so that wd maps to wa exactly.
    const double wa = 2.0, wd = 0.4, q = 0.8;
    // The analog coefficients go from the highest power of s to the constant, numerator first. The
    // monic variant below leaves out the leading 1 of the denominator.
    const BiquadCoeffs c = BiquadCoeffs::fromAnalog(0, 0, wa * wa, 1, wa / q, wa * wa, wd, wa);
    const cd s(0, wa);
    const cd href = (wa * wa) / (s * s + s * (wa / q) + wa * wa);
    EXPECT_NEAR(std::abs(coeffResponse(c, wd / (2 * M_PI)) - href), 0.0, 1e-12);
    const BiquadCoeffs monic = BiquadCoeffs::fromAnalogMonic(0, 0, wa * wa, wa / q, wa * wa, wd, wa);
    EXPECT_NEAR(monic.b0, c.b0, 1e-15);
    EXPECT_NEAR(monic.a2, c.a2, 1e-15);
    // A digital frequency of 0 turns prewarping off, and the result matches a sampling interval of
    // 2, where the bilinear factor is 2 / 2 = 1.
    const BiquadCoeffs plain = BiquadCoeffs::fromAnalog(1, 2, 3, 4, 5, 6, 0.0, 123.0);
    const BiquadCoeffs sampled = BiquadCoeffs::fromAnalogSampled(1, 2, 3, 4, 5, 6, 2.0);
    EXPECT_EQ(plain.b0, sampled.b0);
    EXPECT_EQ(plain.a1, sampled.a1);
    // With factor 1, b0 is the sum of the numerator over the sum of the denominator, 6 / 15 = 0.4.
    EXPECT_NEAR(plain.b0, (2 + 1 + 3) / (5.0 + 4 + 6), 1e-15);
}

TEST(BiquadCoeffs, MatchedAndPrescribedDesigns)
{
    for (double q : {0.5, 0.7071, 0.8, 2.0, 8.0})
    {
        for (double f0 : {0.01, 0.05, 0.2})
        {
            const BiquadCoeffs m = BiquadCoeffs::makeMatchedResonantLowPass(f0, q);
            // The analog prototype 1 / ((s / w)^2 + s / (w Q) + 1), s = j x radians per sample.
            const double w = 2 * M_PI * f0;
            // At omega = w the term u is 0 and the gain is q, which the branch without a peak
            // relies on.
            auto analogGain = [&](double omega)
            {
                const double u = 1.0 - (omega / w) * (omega / w);
                return 1.0 / std::sqrt((omega / (w * q)) * (omega / (w * q)) + u * u);
            };
            EXPECT_NEAR(std::abs(coeffResponse(m, 0.0)), 1.0, 1e-9);
            // The design keeps the analog gain at Nyquist, where a plain bilinear low-pass would
            // fall to zero.
            EXPECT_NEAR(std::abs(coeffResponse(m, 0.5)), analogGain(M_PI), 1e-4 * analogGain(M_PI));
            // A peak exists only above 1 / sqrt(2). For q = 0.5 the root below would be taken of 1
            // - 2 = -1, while q = 2 puts the peak at 0.935 w.
            if (q > 0.7071067811865476)
            {
                // The resonance peak sits where the analog one does, at its height.
                const double wp = w * std::sqrt(1.0 - 0.5 / (q * q));
                EXPECT_NEAR(std::abs(coeffResponse(m, wp / (2 * M_PI))), analogGain(wp),
                            0.01 * analogGain(wp))
                    << q << " " << f0;
            }
            else
            {
                EXPECT_NEAR(std::abs(coeffResponse(m, f0)), q, 0.05 * q) << q << " " << f0;
            }
        }
    }
    const double w0 = 0.3, dw = 0.1;
    const BiquadCoeffs p = BiquadCoeffs::makePeakPrescribedNyquist(1.0, 4.0, 2.0, w0, dw);
    EXPECT_NEAR(std::abs(coeffResponse(p, 0.0)), 1.0, 1e-9);
    EXPECT_NEAR(std::abs(coeffResponse(p, w0 / (2 * M_PI))), 4.0, 1e-6);
    // A peak gain equal to the reference gain leaves nothing to shape, so an exact identity is
    // expected.
    const BiquadCoeffs id = BiquadCoeffs::makePeakPrescribedNyquist(1.0, 1.0, 2.0, w0, dw);
    EXPECT_EQ(id.b0, 1.0);
    EXPECT_EQ(id.a2, 0.0);
}

TEST(ComplexFunctions, Values)
{
    EXPECT_DOUBLE_EQ(complexAbs({3, 4}), 5.0);
    EXPECT_DOUBLE_EQ(complexArg({0, 1}), M_PI / 2);
    // The points include the negative real axis and the half-plane below it, where the sign of the
    // root is easy to get wrong: -4 must give 2i, and -2 - i a root with positive real and
    // negative imaginary part.
    for (Complex z : {Complex{3, 4}, Complex{-2, -1}, Complex{-4, 0}, Complex{0.5, -3}})
    {
        const cd ref = std::sqrt(cd(z.re, z.im));
        const Complex r = complexSqrt(z);
        EXPECT_NEAR(r.re, ref.real(), 1e-12);
        EXPECT_NEAR(r.im, ref.imag(), 1e-12);
        const cd e = std::exp(cd(z.re, z.im));
        EXPECT_NEAR(complexExp(z).re, e.real(), 1e-12);
        EXPECT_NEAR(complexExp(z).im, e.imag(), 1e-12);
    }
    EXPECT_NEAR(unitPhasor(0.3).im, std::sin(0.3), 1e-15);
    const Complex c[3] = {{1, 0}, {0, 1}, {2, -1}};
    const cd z(0.5, 0.25);
    const cd ref = cd(1, 0) + cd(0, 1) * z + cd(2, -1) * z * z;
    // The second argument is the degree, not the count, so 2 reads three coefficients, constant
    // term first.
    const Complex v = evaluatePolynomial(c, 2, {z.real(), z.imag()});
    EXPECT_NEAR(v.re, ref.real(), 1e-12);
    EXPECT_NEAR(v.im, ref.imag(), 1e-12);
    // Degree -1 is the empty polynomial, whose value is 0.
    EXPECT_EQ(evaluatePolynomial(c, -1, {1, 1}).re, 0.0);
    const Complex rr = evaluateRational(c, 2, c, 1, {z.real(), z.imag()});
    const cd rref = ref / (cd(1, 0) + cd(0, 1) * z);
    EXPECT_NEAR(rr.re, rref.real(), 1e-12);
    EXPECT_NEAR(rr.im, rref.imag(), 1e-12);
    // The roots 0.5 + 0.5i and 0.5 - 0.5i give z^2 - z + 0.5, stored from the constant upward:
    // their product, minus their sum, then 1.
    const auto poly = polynomialFromRoots({0.5, 0.5}, {0.5, -0.5});
    EXPECT_DOUBLE_EQ(poly[0], 0.5);
    EXPECT_DOUBLE_EQ(poly[1], -1.0);
    EXPECT_DOUBLE_EQ(poly[2], 1.0);
    // An a1 of -1 puts a pole at zero frequency: the denominator is 1 - 1 = 0, and the result is
    // NaN, not infinity.
    EXPECT_TRUE(std::isnan(BiquadCoeffs{1, 0, 0, -1, 0}.response(0.0).re));
}

} // namespace
} // namespace zeq
