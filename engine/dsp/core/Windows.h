#pragma once

#include <vector>

namespace zeq
{

// Modified Bessel function of the first kind, order 0, by its power series (double precision).
double besselI0(double x);

// Rational approximation of I0 used by the Kaiser-Bessel-derived window.
double besselI0Rational(double x);

// Hann window, table[i] = (1 - cos(2 pi (i + 0.5) / n)) / 2, optionally raised to a power.
// mode 0 scales to unit mean square, mode 1 to unit mean; mode 2 leaves the table and returns
// the unit-mean gain. Returns the gain applied (or, in mode 2, the gain that mode 1 would apply).
double makeHannWindow(float* table, int n, int mode, float power = 1.0f);

// Multiplies table[0..n) by a symmetric Kaiser window of the given beta. mode 0 renormalises to
// unit mean square of the window, mode 2 not at all, any other mode to unit mean of the window.
void applyKaiserWindow(float* table, int n, double beta, int mode);

// The same on a whole vector.
void applyKaiserWindowToVector(std::vector<float>& values, double beta, int mode);

// The same, under the name the buffer resampler knows it by.
inline void kaiserWindow(std::vector<float>& taps, double beta, int mode)
{
    applyKaiserWindowToVector(taps, beta, mode);
}

// Kaiser-Bessel-derived window of n values (n even).
void makeKaiserBesselDerivedWindow(float* table, int n, double alpha);

// Coefficient of a one-pole smoother with time constant T seconds at the given sample rate.
double smoothingCoefficient(double timeConstant, double sampleRate);

// 20 log10(x); -400 below 1e-20.
double gainToDecibels(double x);

// 10^(db / 20).
double decibelsToGain(double db);

// Index of the first largest value in values[start..end] (end included); start when end < start + 1.
int indexOfMaximum(const float* values, int start, int end);

} // namespace zeq
