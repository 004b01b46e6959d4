/*
 * Builds and applies window functions and holds small helpers for level conversion, smoothing and
 * peak search. The Hann and Kaiser functions share one mode scheme: 0 scales the weights to a mean
 * square of 1, 2 leaves them unscaled, and other modes scale them to a mean of 1. The Kaiser
 * window takes its Bessel values from the power series, the Kaiser-Bessel derived one from the
 * rational form.
 */
#include "engine/dsp/core/Windows.h"

#include <cmath>

namespace zeq
{

double besselI0(double x)
{
    // Terms ((x/2)^k / k!)^2 by running products of a = x^2 / 4.
    const double a = x * x * 0.25;
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 50; ++k)
    {
        term *= a / (static_cast<double>(k) * static_cast<double>(k));
        sum += term;
        // Ends the series once a term is negligible next to the sum; the loop bound limits the
        // work for a large x.
        if (term < 1e-10 * sum)
            break;
    }
    return sum;
}

namespace
{

// Numerator of the rational I0 approximation, in y = x^2, lowest degree first; fitted (relative
// least squares) against the power series over 0 <= x <= 20 with the fixed cubic denominator below.
// Within that range it agrees with the series to about 5e-9.
constexpr double kI0RationalLimit = 20.0;
constexpr double kI0Numerator[15] = {
    1440482981.6692348,     356644485.05519491,     21641555.446197819,     571661.51330775267,
    8307.8880494952882,     75.43568490297686,      0.46301628767442987,    0.002027063557512079,
    6.5342034247022053e-06, 1.6141392005475285e-08, 2.9438106298256723e-11, 4.5881475067027879e-14,
    4.2552444598765443e-17, 4.5064666221207931e-20, 1.7119472190484991e-23,
};

double besselI0Denominator(double y)
{
    // Negative for every y from 0 to 400, which the minus sign in besselI0Rational cancels.
    return ((y - 3076.46912682801) * y + 3476263.32405882) * y - 1440482982.27235;
}

// Sum of the window values (mode 0: of their squares) from the weights already applied.
double windowGain(double sum, int n, int mode)
{
    const double mean = sum / n;
    // A window that sums to 0 has no finite gain and stays unscaled.
    if (mean <= 0.0)
        return 1.0;
    return mode == 0 ? 1.0 / std::sqrt(mean) : 1.0 / mean;
}

} // namespace

double besselI0Rational(double x)
{
    if (x == 0.0)
        return 1.0;
    // Outside the fitted range the denominator heads for its root; the series stays exact there.
    if (std::fabs(x) > kI0RationalLimit)
        return besselI0(x);
    const double y = x * x;
    double p = 0.0;
    for (int i = 14; i >= 0; --i)
        p = p * y + kI0Numerator[i];
    return -p / besselI0Denominator(y);
}

double makeHannWindow(float* table, int n, int mode, float power)
{
    if (n <= 0)
        return 1.0;
    const double twoPi = 6.283185307179586;
    double sum = 0.0;
    double sumSquares = 0.0;
    for (int i = 0; i < n; ++i)
    {
        // Sampled at the middle of each step, which makes the window symmetric: n = 4 with power 1
        // gives about 0.146, 0.854, 0.854, 0.146, a mean of 0.5 and so a gain of 2 in mode 1.
        double w = (1.0 - std::cos(twoPi * (i + 0.5) / n)) * 0.5;
        if (power != 1.0f)
            w = std::pow(w, static_cast<double>(power));
        table[i] = static_cast<float>(w);
        sum += w;
        sumSquares += w * w;
    }
    // The table stays unscaled here, but the caller still gets the gain that would bring its mean
    // to 1.
    if (mode == 2)
        return windowGain(sum, n, 1);
    const double gain = mode == 0 ? windowGain(sumSquares, n, 0) : windowGain(sum, n, 1);
    const float g = static_cast<float>(gain);
    for (int i = 0; i < n; ++i)
        table[i] *= g;
    return gain;
}

// Multiplies the window into the values already in table. The gain comes from the weights alone,
// not from those values.
void applyKaiserWindow(float* table, int n, double beta, int mode)
{
    if (n <= 0)
        return;
    if (n == 1)
    {
        // One value: the weight is 1, and so is every normalisation gain.
        return;
    }
    const double i0Beta = besselI0(beta);
    const double centre = (n - 1) * 0.5;
    const int half = n / 2;
    const int upper = (n + 1) / 2;
    double sum = 0.0;
    for (int i = 0; i < upper; ++i)
    {
        const double t = (i - centre) * 2.0 / (n - 1);
        // Runs from -1 at the first element to 0 at the centre; the test on r guards the root
        // against rounding below 0.
        const double r = 1.0 - t * t;
        const double w = besselI0(beta * std::sqrt(r > 0.0 ? r : 0.0)) / i0Beta;
        const float wf = static_cast<float>(w);
        const double amount = mode == 0 ? w * w : w;
        table[i] *= wf;
        sum += amount;
        // With an odd n the middle element is its own mirror and must be weighted only once: n = 5
        // has half 2 and upper 3.
        if (i < half)
        {
            table[n - 1 - i] *= wf;
            sum += amount;
        }
    }
    if (mode == 2)
        return;
    const float g = static_cast<float>(windowGain(sum, n, mode == 0 ? 0 : 1));
    for (int i = 0; i < n; ++i)
        table[i] *= g;
}

void applyKaiserWindowToVector(std::vector<float>& values, double beta, int mode)
{
    applyKaiserWindow(values.data(), static_cast<int>(values.size()), beta, mode);
}

void makeKaiserBesselDerivedWindow(float* table, int n, double alpha)
{
    const int half = n / 2;
    if (half <= 0)
        return;
    const double pi = 3.141592653589793;
    auto kernel = [&](int j)
    {
        const double u = 4.0 * j / n - 1.0;
        const double r = 1.0 - u * u;
        return besselI0Rational(pi * alpha * std::sqrt(r > 0.0 ? r : 0.0));
    };
    // The total includes kernel(half), which the running sum never reaches. As the kernel is
    // symmetric for even n, the squares of table[i] and table[half - 1 - i] then add up to 1.
    double total = kernel(half);
    for (int i = 0; i < half; ++i)
        total += kernel(i);
    double running = 0.0;
    for (int i = 0; i < half; ++i)
    {
        running += kernel(i);
        const float v = static_cast<float>(std::sqrt(running / total));
        table[i] = v;
        table[n - 1 - i] = v;
    }
}

// Step size for y += a * (x - y): after timeConstant * sampleRate steps, 1/e of the distance is
// left. 0.01 s at 48000 Hz gives about 0.00208.
double smoothingCoefficient(double timeConstant, double sampleRate)
{
    return 1.0 - std::exp(-1.0 / (timeConstant * sampleRate));
}

double gainToDecibels(double x)
{
    // Catches 0 and negative input before the logarithm. The floor meets the curve, as a gain of
    // 1e-20 is -400 dB.
    if (x < 1e-20)
        return -400.0;
    // The factor is 20 / ln 10.
    return std::log(x) * 8.68588924407959;
}

double decibelsToGain(double db)
{
    return std::exp(db / 8.68588924407959);
}

// end is inclusive. The first of equal maxima wins, and a range with end at or below start returns
// start without reading values.
int indexOfMaximum(const float* values, int start, int end)
{
    if (end < start + 1)
        return start;
    int best = start;
    for (int i = start + 1; i <= end; ++i)
        if (values[i] > values[best])
            best = i;
    return best;
}

} // namespace zeq
