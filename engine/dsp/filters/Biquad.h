#pragma once

#include "engine/dsp/filters/Complex.h"
#include "engine/dsp/filters/FirstOrder.h"

#include <array>

namespace zeq
{

// One second-order section (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2) in double precision.
// Frequencies f are normalised (cycles per sample), w angular (radians per sample).
struct BiquadCoeffs
{
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;

    // (b0 + b1 z + b2 z^2) / (1 + a1 z + a2 z^2); (NaN, NaN) when not finite.
    Complex evaluate(Complex z) const;
    Complex response(double f) const;
    double phaseDelay(double f) const;

    static BiquadCoeffs makeLowPass(double f, double q);
    static BiquadCoeffs makeHighPass(double f, double q);
    static BiquadCoeffs makeBandPass(double f, double q);
    static BiquadCoeffs fromTwoFirstOrder(const OnePoleCoeffs& a, const OnePoleCoeffs& b);
    static BiquadCoeffs makeDualShelf(double lowDb, double midDb, double highDb, double f1, double f2);
    static BiquadCoeffs makeDualShelfLinear(double low, double mid, double high, double f1, double f2);
    static BiquadCoeffs makeLowShelf(double f, double dcGainDb, double nyquistGainDb, double q);
    static BiquadCoeffs makeModeResonator(double w, double gain, double radius, double phase);
    static BiquadCoeffs makeModeResonatorDecay(double f, double gainDb, double decay, double phase);
    // Bilinear transform of (a s^2 + b s + c) / (d s^2 + e s + g), matching wd (digital) to wa (analog).
    static BiquadCoeffs fromAnalog(double a, double b, double c, double d, double e, double g, double wd,
                                   double wa);
    static BiquadCoeffs fromAnalogMonic(double a, double b, double c, double d, double e, double wd,
                                        double wa);
    static BiquadCoeffs fromAnalogSampled(double a, double b, double c, double d, double e, double g,
                                          double T);
    static BiquadCoeffs makeMatchedResonantLowPass(double f, double q);
    static BiquadCoeffs makePeakPrescribedNyquist(double g0, double g, double gb, double w0, double dw);
};

static_assert(sizeof(BiquadCoeffs) == 5 * sizeof(double));

// (Re(r1 r2), -Re(r1 + r2), 1): the real polynomial with roots r1 and r2, lowest degree first.
std::array<double, 3> polynomialFromRoots(Complex r1, Complex r2);

} // namespace zeq
