#include "engine/oscillators/analog/DpwSaw.h"

#include "engine/oscillators/analog/DpwMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

using zeq::DpwSaw;

namespace
{
// Power of x at f Hz: a 4800-sample window at 48 kHz holds a whole number of cycles of every
// multiple of 10 Hz, so no window function is needed.
double powerAt(const std::vector<float>& x, double f, double rate)
{
    std::complex<double> sum;
    for (size_t n = 0; n < x.size(); ++n)
        sum += static_cast<double>(x[n]) * std::polar(1.0, -2.0 * M_PI * f * static_cast<double>(n) / rate);
    return std::norm(sum / static_cast<double>(x.size()));
}

struct Spectrum
{
    double fundamental = 0.0;
    double aliases = 0.0;
};

// A 5 kHz saw at 48 kHz has its harmonics at multiples of 5 kHz; everything they fold to lies on
// the 1 kHz grid, and the grid points that are no multiple of 5 kHz hold only folded
// components.
Spectrum spectrumOf(const std::vector<float>& x, double rate)
{
    Spectrum s;
    s.fundamental = powerAt(x, 5000.0, rate);
    for (int k = 1; k < 24; ++k)
        if (k % 5 != 0)
            s.aliases += powerAt(x, 1000.0 * k, rate);
    return s;
}

double decibels(double power)
{
    return 10.0 * std::log10(power);
}
} // namespace

TEST(DpwAliasing, SawAt5kHzFoldsFarLessThanTheTrivialSaw)
{
    const float rate = 48000.0f, frequency = 5000.0f;
    const size_t settle = 96, length = 4800;
    DpwSaw saw(frequency, 0.0f, rate);
    float phase = 0.0f;
    std::vector<float> dpw, trivial;
    for (size_t n = 0; n < settle + length; ++n)
    {
        const float v = saw.tick();
        phase = zeq::dpw::wrapPhase(phase + frequency / rate);
        if (n < settle)
            continue;
        dpw.push_back(v);
        trivial.push_back(2.0f * phase - 1.0f);
    }
    const Spectrum d = spectrumOf(dpw, rate);
    const Spectrum t = spectrumOf(trivial, rate);
    const double dpwRatio = decibels(d.aliases / d.fundamental);
    const double trivialRatio = decibels(t.aliases / t.fundamental);
    std::printf("aliased power below the fundamental: DPW %.1f dB, trivial %.1f dB, margin %.1f dB\n",
                -dpwRatio, -trivialRatio, trivialRatio - dpwRatio);
    // Both carry the same fundamental within the differentiator's droop.
    EXPECT_NEAR(decibels(d.fundamental / t.fundamental), 0.0, 1.5);
    EXPECT_LT(dpwRatio, -20.0);
    EXPECT_GT(trivialRatio - dpwRatio, 15.0);
}
