#pragma once

#include "engine/dsp/filters/Butterworth.h"

#include <cmath>
#include <complex>

namespace zeqtest
{

// The recursion of a Butterworth pole-zero design at z = e^(j 2 pi f):
// sum b_i z^i / (z^N - sum a_i z^i).
inline std::complex<double> designResponse(const zeq::ButterworthDesign& d, double f)
{
    const std::complex<double> z = std::polar(1.0, 2.0 * M_PI * f);
    std::complex<double> num = 0.0, den = std::pow(z, d.poleCount);
    for (int i = 0; i <= d.zeroCount; ++i)
        num += d.b[static_cast<std::size_t>(i)] * std::pow(z, i);
    for (int i = 0; i < d.poleCount; ++i)
        den -= d.a[static_cast<std::size_t>(i)] * std::pow(z, i);
    return num / den;
}

// The second-order Butterworth prototype 1 / (p^2 + sqrt2 p + 1) after the low-pass (edge f1),
// band-pass (f1..f2) or high-pass (f1) transform, at s = 2 tan(pi f): the analog filter the
// design's bilinear transform maps onto f.
inline std::complex<double> analogDesign(int type, double f1, double f2, double f)
{
    const std::complex<double> s(0.0, 2.0 * std::tan(M_PI * f));
    const double w1 = 2.0 * std::tan(M_PI * f1), w2 = 2.0 * std::tan(M_PI * f2);
    std::complex<double> p;
    if (type == zeq::ButterworthLowPass)
        p = s / w1;
    else if (type == zeq::ButterworthHighPass)
        p = w1 / s;
    else
        p = (s * s + w1 * w2) / ((w2 - w1) * s);
    return 1.0 / (p * p + std::sqrt(2.0) * p + 1.0);
}

} // namespace zeqtest
