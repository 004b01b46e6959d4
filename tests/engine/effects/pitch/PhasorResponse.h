#pragma once

// The analytic response of the phasers' chain and its measurement on a rendered sine.

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace phasortest
{

// Dry plus wet, w (1 + depth A^(2 notches)), w = 1 / sqrt(1 + depth^2), A the first-order
// all-pass (c + z^-1) / (1 + c z^-1) with c = (1 - t) / (1 + t), without feedback.
inline double chainMagnitude(double t, int notches, double depth, double hz, double rate)
{
    const double c = (1.0 - t) / (1.0 + t);
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * hz / rate);
    const std::complex<double> a = (c + z1) / (1.0 + c * z1);
    const double w = 1.0 / std::sqrt(1.0 + depth * depth);
    return std::abs(w * (1.0 + depth * std::pow(a, 2 * notches)));
}

inline std::vector<float> sine(double hz, double rate, std::size_t frames)
{
    std::vector<float> v(frames);
    for (std::size_t k = 0; k < frames; ++k)
        v[k] = static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(k) / rate));
    return v;
}

// The amplitude of the hz component over frames from..end.
inline double amplitudeAt(const std::vector<float>& x, double hz, double rate, std::size_t from)
{
    double re = 0.0, im = 0.0;
    for (std::size_t k = from; k < x.size(); ++k)
    {
        const double p = 2.0 * M_PI * hz * static_cast<double>(k) / rate;
        re += x[k] * std::cos(p);
        im += x[k] * std::sin(p);
    }
    return 2.0 * std::hypot(re, im) / static_cast<double>(x.size() - from);
}

} // namespace phasortest
