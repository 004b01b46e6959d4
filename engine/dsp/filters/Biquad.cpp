/*
 * Turns filter specifications into the five coefficients of a second-order section and evaluates
 * the response of such a section. The makers take three routes: cookbook taps copied over, a
 * product of two first-order shelves, or closed formulas, where the analog ones all end in one
 * shared bilinear transform. Each result is scaled so that the leading feedback coefficient is 1
 * and is not stored. The code keeps no state between calls, so a design can be made in any order
 * and handed to whatever runs the samples.
 */
#include "engine/dsp/filters/Biquad.h"

#include "engine/dsp/filters/Cookbook.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

constexpr double kPi = 3.141592653589793;

// The taps' a0 is not carried over, so they must already be normalised to a0 = 1.
BiquadCoeffs fromTaps(const BiquadTaps& t)
{
    return {t.b0, t.b1, t.b2, t.a1, t.a2};
}

Complex mul(Complex a, Complex b)
{
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

} // namespace

// The argument takes the place of the unit delay z^-1, not of z: the polynomials ascend in it. A
// caller after the response at angle w passes e^(-jw).
Complex BiquadCoeffs::evaluate(Complex z) const
{
    const Complex z2 = mul(z, z);
    const Complex n{b0 + b1 * z.re + b2 * z2.re, b1 * z.im + b2 * z2.im};
    const Complex d{1.0 + a1 * z.re + a2 * z2.re, a1 * z.im + a2 * z2.im};
    return scaledDivide(n, d);
}

Complex BiquadCoeffs::response(double f) const
{
    const double w = 2.0 * kPi * f;
    // The negative sine makes this e^(-jw), the delay that evaluate expects; a positive one would
    // conjugate the response and flip the sign of phaseDelay.
    return evaluate({std::cos(w), -std::sin(w)});
}

// In samples. The phase comes from atan2 and is wrapped to one turn, so a longer delay is known
// only modulo 1 / f, and f must not be 0. A pure one-sample delay at f = 0.25 has phase -pi/2,
// which gives (pi/2) / (pi/2) = 1.
double BiquadCoeffs::phaseDelay(double f) const
{
    const Complex h = response(f);
    return -std::atan2(h.im, h.re) / (2.0 * kPi * f);
}

BiquadCoeffs BiquadCoeffs::makeLowPass(double f, double q)
{
    BiquadTaps t;
    // A sample rate of 1 makes the cookbook's frequency the normalised f, in cycles per sample.
    designLowPass(t, 1.0, f, q);
    return fromTaps(t);
}

BiquadCoeffs BiquadCoeffs::makeHighPass(double f, double q)
{
    BiquadTaps t;
    designHighPass(t, 1.0, f, q);
    return fromTaps(t);
}

BiquadCoeffs BiquadCoeffs::makeBandPass(double f, double q)
{
    BiquadTaps t;
    designBandPass(t, 1.0, f, q);
    return fromTaps(t);
}

BiquadCoeffs BiquadCoeffs::fromTwoFirstOrder(const OnePoleCoeffs& a, const OnePoleCoeffs& b)
{
    const double ab0 = a.b0, ab1 = a.b1, aa1 = a.a1;
    const double bb0 = b.b0, bb1 = b.b1, ba1 = b.a1;
    // Multiplies out both numerators and both denominators, each denominator having an implied
    // leading 1; hence a1 is a sum and a2 a product.
    return {ab0 * bb0, ab1 * bb0 + bb1 * ab0, ab1 * bb1, aa1 + ba1, aa1 * ba1};
}

// Both shelves are designed relative to mid, which must not be 0, and the product is then scaled
// by it. With low 2, mid 0.5 and high 1 the ratios are 4 and 2, and the scaling brings the three
// levels back to 2, 0.5 and 1.
BiquadCoeffs BiquadCoeffs::makeDualShelfLinear(double low, double mid, double high, double f1, double f2)
{
    const OnePoleCoeffs a = OnePoleSection::makeShelf(f1, low / mid, 1.0);
    const OnePoleCoeffs b = OnePoleSection::makeShelf(f2, 1.0, high / mid);
    BiquadCoeffs c = fromTwoFirstOrder(a, b);
    c.b0 *= mid;
    c.b1 *= mid;
    c.b2 *= mid;
    return c;
}

BiquadCoeffs BiquadCoeffs::makeDualShelf(double lowDb, double midDb, double highDb, double f1, double f2)
{
    return makeDualShelfLinear(std::pow(10.0, lowDb / 20.0), std::pow(10.0, midDb / 20.0),
                               std::pow(10.0, highDb / 20.0), f1, f2);
}

BiquadCoeffs BiquadCoeffs::makeLowShelf(double f, double dcGainDb, double nyquistGainDb, double q)
{
    // Square root of the gain ratio between DC and Nyquist, as the shelf's DC gain is a squared
    // and its Nyquist gain 1. For 6 dB and -6 dB, a is about 2, so the shelf lifts DC by 12 dB and
    // g lowers everything by 6.
    const double a = std::pow(10.0, (dcGainDb - nyquistGainDb) / 40.0);
    const double w = 2.0 * kPi * f;
    const double c = std::cos(w);
    const double alpha = std::sin(w) / (2.0 * std::max(q, 1e-6));
    const double r = 2.0 * std::sqrt(a) * alpha;
    const double a0 = (a + 1.0) + (a - 1.0) * c + r;
    const double g = std::pow(10.0, nyquistGainDb / 20.0);
    BiquadCoeffs out;
    out.b0 = a * ((a + 1.0) - (a - 1.0) * c + r) / a0 * g;
    out.b1 = 2.0 * a * ((a - 1.0) - (a + 1.0) * c) / a0 * g;
    out.b2 = a * ((a + 1.0) - (a - 1.0) * c - r) / a0 * g;
    out.a1 = -2.0 * ((a - 1.0) + (a + 1.0) * c) / a0;
    out.a2 = ((a + 1.0) + (a - 1.0) * c - r) / a0;
    return out;
}

// The impulse response is gain * radius^n * cos(w n + phase), so the radius must stay below 1 for
// the mode to die away.
BiquadCoeffs BiquadCoeffs::makeModeResonator(double w, double gain, double radius, double phase)
{
    BiquadCoeffs out;
    out.b0 = gain * std::cos(phase);
    out.b1 = -gain * radius * std::cos(w - phase);
    out.b2 = 0.0;
    out.a1 = -2.0 * radius * std::cos(w);
    out.a2 = radius * radius;
    return out;
}

BiquadCoeffs BiquadCoeffs::makeModeResonatorDecay(double f, double gainDb, double decay, double phase)
{
    // Decay is the number of samples to fall by 60 dB: the radius raised to that power is 10^-3.
    // It must be positive.
    return makeModeResonator(2.0 * kPi * f, std::pow(10.0, gainDb / 20.0), std::pow(10.0, -3.0 / decay),
                             phase);
}

namespace
{

// Substitutes s = k (1 - z^-1) / (1 + z^-1) and clears the fractions. DC keeps the analog gain c /
// g and Nyquist takes a / d, whatever k is.
BiquadCoeffs bilinear(double a, double b, double c, double d, double e, double g, double k)
{
    const double kk = k * k;
    const double norm = 1.0 / (k * e + kk * d + g);
    BiquadCoeffs out;
    out.b0 = (k * b + kk * a + c) * norm;
    out.b1 = 2.0 * (c - kk * a) * norm;
    out.b2 = (kk * a - k * b + c) * norm;
    out.a1 = 2.0 * (g - kk * d) * norm;
    out.a2 = (kk * d - k * e + g) * norm;
    return out;
}

} // namespace

BiquadCoeffs BiquadCoeffs::fromAnalog(double a, double b, double c, double d, double e, double g, double wd,
                                      double wa)
{
    // With this k the digital angle wd lands exactly on the analog wa; for wd = pi/2 and wa = 1, k
    // is 1. A wd of 0 would make k infinite, so 1 is used.
    const double k = wd == 0.0 ? 1.0 : wa / std::tan(wd / 2.0);
    return bilinear(a, b, c, d, e, g, k);
}

BiquadCoeffs BiquadCoeffs::fromAnalogMonic(double a, double b, double c, double d, double e, double wd,
                                           double wa)
{
    // The leading denominator coefficient is fixed at 1, so this method's d and e move up to the e
    // and g of fromAnalog.
    return fromAnalog(a, b, c, 1.0, d, e, wd, wa);
}

BiquadCoeffs BiquadCoeffs::fromAnalogSampled(double a, double b, double c, double d, double e, double g,
                                             double T)
{
    // No prewarping: an analog angular frequency W ends up at the digital angle 2 atan(W T / 2).
    return bilinear(a, b, c, d, e, g, 2.0 / T);
}

BiquadCoeffs BiquadCoeffs::makeMatchedResonantLowPass(double f, double q)
{
    const double w = 2.0 * kPi * f;
    const double c = 1.0 / (w * q);
    const double d = 1.0 / w;
    const double pi2 = kPi * kPi;
    const double s = 2.0 - 2.0 * pi2 * d * d;
    // Magnitude of the analog low-pass at Nyquist. The finished section has exactly this gain
    // there and 1 at DC.
    double F = 2.0 / std::sqrt(4.0 * pi2 * c * c + s * s);
    const double G = F * F;
    // F - 1 is a divisor further down, so F is kept away from 1.
    if (std::fabs(F - 1.0) < 1e-6)
        F -= 1e-6;
    const double h = q * q;
    double m;
    if (q > 0.7071067811865476)
    {
        // Above q = 1/sqrt(2) the analog response has a peak: r is its height and o its power, and
        // t is the half-angle tangent of its frequency. For q = 1, r is about 1.155 and the peak
        // lies at 0.707 w.
        const double r = 2.0 * h / std::sqrt(4.0 * h - 1.0);
        const double o = r * r;
        const double t = std::min(std::fabs(std::tan(w * std::sqrt(1.0 - 0.5 / h) / 2.0)), 1000000.0);
        m = std::pow((o - G) / (o - 1.0), 0.25) * std::max(t, 1e-6);
    }
    else
    {
        const double inner = (std::sqrt((1.0 - 4.0 * h) / (h * h) + 4.0 / F) + 2.0 - 1.0 / h) / 2.0;
        m = std::min(std::tan(w / 2.0 * std::sqrt(inner)), w / 2.0 * std::pow(1.0 - G, 0.25));
    }
    auto power = [c, d](double t)
    {
        const double u = 1.0 - (d * t) * (d * t);
        return 1.0 / ((c * t) * (c * t) + u * u);
    };
    // The analog power is sampled at two frequencies, given by their half-angle tangents m and m /
    // sqrt(F), to fix the numerator and denominator terms C and mp.
    const double V = power(2.0 * std::atan(m));
    const double R = power(2.0 * std::atan(m / std::sqrt(F)));
    const double B = F - 1.0;
    const double C = std::sqrt(F) * m / std::sqrt((V - R) * G / ((V + F) * R * B * B));
    const double D = m * m;
    const double mp = m / std::sqrt((V - R) * F / (B * B * (R + F)));
    const double E = 1.0 / (mp + D + 1.0);
    BiquadCoeffs out;
    out.b0 = (C + D + F) * E;
    out.b1 = 2.0 * (D - F) * E;
    out.b2 = (D - C + F) * E;
    out.a1 = 2.0 * (D - 1.0) * E;
    out.a2 = (D - mp + 1.0) * E;
    return out;
}

BiquadCoeffs BiquadCoeffs::makePeakPrescribedNyquist(double G0, double G, double GB, double w0, double dw)
{
    // Two equal gains would put a zero under one of the divisions below, so the identity section
    // is returned.
    if (G0 == G || G0 == GB || G == GB)
        return {};
    const double pi2 = kPi * kPi;
    const double g0 = G0 * G0, gg = G * G, gb = GB * GB;
    const double F = 1.0 / std::fabs(gg - gb);
    const double L = w0 * w0 - pi2;
    // Squared gain of the analog peak at Nyquist, which the section is made to meet there, while
    // DC gets G0.
    const double g1 = (F * dw * dw * pi2 * gg * std::fabs(gb - g0) + L * L * g0) /
                      (dw * dw * std::fabs(gb - g0) * F * pi2 + L * L);
    // Absolute differences let the same formulas serve boosts and cuts.
    const double H = std::fabs(gb - g0);
    const double M = std::fabs(gb - g1);
    const double O = std::fabs(gg - g0);
    const double P = std::fabs(gg - g1);
    const double s = std::sqrt(g1);
    const double tw = std::tan(w0 / 2.0);
    const double u = tw * tw;
    const double v = H / M * (P / O);
    const double A = std::sqrt(P / O) * u;
    const double Bw = std::tan(dw / 2.0);
    const double sv = std::sqrt(v);
    const double C = 2.0 * A * (std::fabs(gg - s * G0) - std::sqrt(P * O));
    const double Dp = ((v * u + sv) * Bw * u + (sv * u + 1.0) * Bw) * Bw * M -
                      2.0 * A * (std::fabs(gb - s * G0) - std::sqrt(M * H));
    const double W = std::sqrt((gb * C + gg * Dp) * F);
    const double X = std::sqrt((C + Dp) * F);
    const double E = 1.0 / (A + 1.0 + X);
    BiquadCoeffs out;
    out.b0 = (A * G0 + s + W) * E;
    out.b1 = -2.0 * (s - A * G0) * E;
    out.b2 = (s - W + A * G0) * E;
    out.a1 = -2.0 * (1.0 - A) * E;
    out.a2 = (A + 1.0 - X) * E;
    return out;
}

// Imaginary parts are dropped, so the roots must be real or a conjugate pair. Roots 0.5 + 0.5j and
// 0.5 - 0.5j give {0.5, -1, 1}.
std::array<double, 3> polynomialFromRoots(Complex r1, Complex r2)
{
    const Complex p = mul(r1, r2);
    return {p.re, -(r1.re + r2.re), 1.0};
}

} // namespace zeq
