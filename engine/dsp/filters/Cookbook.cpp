/*
 * Turns a sample rate, a corner frequency and a Q or slope into the taps of one biquad. Each
 * design first lets outOfRange settle a frequency above half the sample rate, then builds its taps
 * from the sine and cosine of the corner angle. The taps are divided by the local a0 as they are
 * written, which is why the stored a0 is 1. Nothing is kept between calls.
 */
#include "engine/dsp/filters/Cookbook.h"

#include <cmath>

namespace zeq
{

namespace
{

constexpr double kPi = 3.141592653589793;
constexpr double kMinimumQ = 1e-6;

double safeQ(double q)
{
    // NaN fails this comparison too and so becomes the minimum.
    return q > kMinimumQ ? q : kMinimumQ;
}

// Writes taps only when it returns true, and the caller must then stop. The test is strict: at
// 48000, a frequency of 24000 still goes through the design and 24001 does not.
bool outOfRange(BiquadTaps& taps, double sampleRate, double frequency, bool silence)
{
    if (frequency > 0.5 * sampleRate)
    {
        taps = {silence ? 0.0 : 1.0, 0.0, 0.0, 1.0, 0.0, 0.0};
        return true;
    }
    return false;
}

struct SinCos
{
    double s;
    double c;
};

SinCos angle(double sampleRate, double frequency)
{
    const double w = 2.0 * kPi * frequency / sampleRate;
    return {std::sin(w), std::cos(w)};
}

// s sqrt((A^2 + 1) / S - (A - 1)^2), the shelves' 2 sqrt(A) alpha.
double shelfRoot(double s, double a, double slope)
{
    if (!(slope > kMinimumQ))
        slope = kMinimumQ;
    // Steep slopes drive this below zero: a = 2 with slope 10 gives 5 / 10 - 1 = -0.5, which then
    // counts as 0.
    const double radicand = (a * a + 1.0) / slope - (a - 1.0) * (a - 1.0);
    return s * std::sqrt(radicand > 0.0 ? radicand : 0.0);
}

} // namespace

void designLowPass(BiquadTaps& taps, double sampleRate, double frequency, double q)
{
    if (outOfRange(taps, sampleRate, frequency, false))
        return;
    const auto [s, c] = angle(sampleRate, frequency);
    const double alpha = s * (0.5 / safeQ(q));
    const double a0 = 1.0 + alpha;
    // The numerator taps sum to the same value as 1 + a1 + a2, so the gain at DC is 1. At a
    // quarter of the sample rate with q = 0.5, alpha is 1 and a0 is 2, giving b = 0.25, 0.5, 0.25
    // and a1, a2 of about 0.
    taps.b0 = (1.0 - c) * 0.5 / a0;
    taps.b1 = (1.0 - c) / a0;
    taps.b2 = taps.b0;
    taps.a0 = 1.0;
    taps.a1 = -2.0 * c / a0;
    taps.a2 = (1.0 - alpha) / a0;
}

void designHighPass(BiquadTaps& taps, double sampleRate, double frequency, double q)
{
    if (outOfRange(taps, sampleRate, frequency, true))
        return;
    const auto [s, c] = angle(sampleRate, frequency);
    const double alpha = s * (0.5 / safeQ(q));
    const double a0 = 1.0 + alpha;
    taps.b0 = (1.0 + c) * 0.5 / a0;
    // Minus twice b0, so the numerator sums to 0 and DC is blocked.
    taps.b1 = (-1.0 - c) / a0;
    taps.b2 = taps.b0;
    taps.a0 = 1.0;
    taps.a1 = -2.0 * c / a0;
    taps.a2 = (1.0 - alpha) / a0;
}

void designBandPass(BiquadTaps& taps, double sampleRate, double frequency, double q)
{
    if (outOfRange(taps, sampleRate, frequency, false))
        return;
    const auto [s, c] = angle(sampleRate, frequency);
    const double alpha = s * (0.5 / safeQ(q));
    const double a0 = 1.0 + alpha;
    // With b2 = -b0 and b1 = 0 both DC and Nyquist are nulled, and the gain at the centre is 1
    // whatever the Q.
    taps.b0 = alpha / a0;
    taps.b1 = 0.0;
    taps.b2 = -alpha / a0;
    taps.a0 = 1.0;
    taps.a1 = -2.0 * c / a0;
    taps.a2 = (1.0 - alpha) / a0;
}

void designLowShelf(BiquadTaps& taps, double sampleRate, double frequency, double gainDb, double slope)
{
    if (outOfRange(taps, sampleRate, frequency, false))
        return;
    const auto [s, c] = angle(sampleRate, frequency);
    // The gain at DC comes out as a squared: 6 dB gives a of about 2 and a plateau of about 4, or
    // 12 dB.
    const double a = std::pow(10.0, gainDb * 0.05);
    const double r = shelfRoot(s, a, slope);
    const double a0 = (a + 1.0) + (a - 1.0) * c + r;
    taps.b0 = a * ((a + 1.0) - (a - 1.0) * c + r) / a0;
    taps.b1 = 2.0 * a * ((a - 1.0) - (a + 1.0) * c) / a0;
    taps.b2 = a * ((a + 1.0) - (a - 1.0) * c - r) / a0;
    taps.a0 = 1.0;
    taps.a1 = -2.0 * ((a - 1.0) + (a + 1.0) * c) / a0;
    taps.a2 = ((a + 1.0) + (a - 1.0) * c - r) / a0;
}

void designHighShelf(BiquadTaps& taps, double sampleRate, double frequency, double gainDb, double slope)
{
    if (outOfRange(taps, sampleRate, frequency, false))
        return;
    const auto [s, c] = angle(sampleRate, frequency);
    const double a = std::pow(10.0, gainDb * 0.05);
    const double r = shelfRoot(s, a, slope);
    // The low shelf mirrored in frequency: the sign of c flips throughout, and b1 and a1 change
    // sign. DC keeps gain 1 and Nyquist gets a squared.
    const double a0 = (a + 1.0) - (a - 1.0) * c + r;
    taps.b0 = a * ((a + 1.0) + (a - 1.0) * c + r) / a0;
    taps.b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * c) / a0;
    taps.b2 = a * ((a + 1.0) + (a - 1.0) * c - r) / a0;
    taps.a0 = 1.0;
    taps.a1 = 2.0 * ((a - 1.0) - (a + 1.0) * c) / a0;
    taps.a2 = ((a + 1.0) - (a - 1.0) * c - r) / a0;
}

void designPeak(BiquadTaps& taps, double sampleRate, double frequency, double gainDb, double q)
{
    if (outOfRange(taps, sampleRate, frequency, false))
        return;
    const auto [s, c] = angle(sampleRate, frequency);
    // A fortieth of the decibels, because the centre gain is (alpha * a) / (alpha / a) = a
    // squared. Negating gainDb swaps numerator and denominator, so a cut exactly mirrors the
    // boost.
    const double a = std::pow(10.0, gainDb * 0.025);
    const double alpha = s * (0.5 / safeQ(q));
    const double a0 = 1.0 + alpha / a;
    taps.b0 = (1.0 + alpha * a) / a0;
    taps.b1 = -2.0 * c / a0;
    taps.b2 = (1.0 - alpha * a) / a0;
    taps.a0 = 1.0;
    // Copies the tap already divided by a0, so b1 must be written first.
    taps.a1 = taps.b1;
    taps.a2 = (1.0 - alpha / a) / a0;
}

} // namespace zeq
