#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace zeqtest
{

// The complex gain a filter applies to a steady sine of normalised frequency f (cycles per
// sample): a sine of settle + length samples is filtered in place by process(buffer, count), and
// the last length samples are fitted with a cos + b sin by least squares. The phase follows
// the convention of H(e^(j 2 pi f)) with the e^(-j 2 pi f) delay of one sample.
template <typename Process>
std::complex<double> toneResponse(Process&& process, double f, std::size_t settle = 8192, std::size_t length = 8192)
{
    const std::size_t n = settle + length;
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(std::cos(2.0 * M_PI * f * static_cast<double>(i)));
    process(x.data(), n);
    double cc = 0, ss = 0, cs = 0, yc = 0, ys = 0;
    for (std::size_t i = settle; i < n; ++i)
    {
        const double w = 2.0 * M_PI * f * static_cast<double>(i);
        const double c = std::cos(w), s = std::sin(w);
        cc += c * c;
        ss += s * s;
        cs += c * s;
        yc += x[i] * c;
        ys += x[i] * s;
    }
    const double det = cc * ss - cs * cs;
    const double a = (yc * ss - ys * cs) / det;
    const double b = (ys * cc - yc * cs) / det;
    // y = a cos(w) + b sin(w) = Re((a - j b) e^(j w)).
    return {a, -b};
}

inline double decibels(std::complex<double> h)
{
    return 20.0 * std::log10(std::abs(h));
}

// Phase difference wrapped into (-pi, pi].
inline double phaseDifference(std::complex<double> a, std::complex<double> b)
{
    return std::arg(a / b);
}

} // namespace zeqtest
