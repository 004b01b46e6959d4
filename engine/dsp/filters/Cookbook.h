#pragma once

namespace zeq
{

// One second-order section y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2, with a0 kept at 1.
struct BiquadTaps
{
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a0 = 1.0;
    double a1 = 0.0;
    double a2 = 0.0;
};

static_assert(sizeof(BiquadTaps) == 6 * sizeof(double));

// Audio-EQ cookbook designs. A frequency above half the sample rate gives a pass-through
// (silence for the high-pass). Q and the shelf slope are held to a small positive minimum and a
// negative shelf radicand counts as 0, so that no input yields NaN coefficients.
void designLowPass(BiquadTaps& taps, double sampleRate, double frequency, double q);
void designHighPass(BiquadTaps& taps, double sampleRate, double frequency, double q);
void designBandPass(BiquadTaps& taps, double sampleRate, double frequency, double q);
// The shelf gain is reached at the corner frequency; the plateau lies at twice the decibels.
void designLowShelf(BiquadTaps& taps, double sampleRate, double frequency, double gainDb, double slope);
void designHighShelf(BiquadTaps& taps, double sampleRate, double frequency, double gainDb, double slope);
void designPeak(BiquadTaps& taps, double sampleRate, double frequency, double gainDb, double q);

} // namespace zeq
