/*
 * Runs first-order filters and all-passes in place on float buffers, and computes the coefficients
 * and complex responses that go with them. Frequencies named f are in cycles per sample, so 0.5 is
 * half the sample rate, and the design maths runs in double before it is narrowed. The block loops
 * take the state into locals and store it back at the end, so consecutive blocks continue one
 * signal. The bank runs the same recursion as the single filter on four channels at once and hands
 * leftover channels to that filter.
 */
#include "engine/dsp/filters/FirstOrder.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>
#include <limits>

namespace zeq
{

namespace
{
constexpr double kPi = 3.141592653589793;
} // namespace

void OnePoleFilter::processLowPass(float* buffer, std::uint32_t count)
{
    // The coefficient is the share of the old output that is kept: 0 makes y follow the input, 1
    // freezes it at the state.
    const float k = 1.0f - coefficient;
    float y = state;
    std::uint32_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        y = y + (buffer[i] - y) * k;
        buffer[i] = y;
        y = y + (buffer[i + 1] - y) * k;
        buffer[i + 1] = y;
        y = y + (buffer[i + 2] - y) * k;
        buffer[i + 2] = y;
        y = y + (buffer[i + 3] - y) * k;
        buffer[i + 3] = y;
    }
    for (; i < count; ++i)
    {
        y = y + (buffer[i] - y) * k;
        buffer[i] = y;
    }
    state = y;
}

void OnePoleFilter::processHighPass(float* buffer, std::uint32_t count)
{
    const float k = 1.0f - coefficient;
    float y = state;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const float x = buffer[i];
        y = y + (x - y) * k;
        buffer[i] = x - y;
    }
    state = y;
}

double onePoleCoefficient(double f)
{
    return std::exp(-2.0 * kPi * f);
}

float onePoleCoefficient(float f)
{
    return static_cast<float>(std::exp(-2.0 * kPi * static_cast<double>(f)));
}

// Solves (1 - p)^2 = g (1 - 2 p cos w + p^2) for the pole p that gives power gain g at f. The two
// roots multiply to 1, so for a negative gainDb the minus sign picks the one inside the unit
// circle. With g = 0.5 and f = 0.25, e = 1 and d = 0.5 give p = 0.268.
double onePoleCoefficientForAttenuation(double gainDb, double f)
{
    // At 0 dB the quotient below would be 0 / 0; a pole of 0 passes the input through.
    if (gainDb == 0.0)
        return 0.0;
    const double g = std::pow(10.0, gainDb / 10.0);
    const double d = 1.0 - g;
    const double e = 1.0 - g * std::cos(2.0 * kPi * f);
    return (e - std::sqrt(e * e - d * d)) / d;
}

// Solves the same kind of quadratic for the high-pass, whose power gain is 2 p^2 (1 - d) / (1 - 2
// p d + p^2). With c = 0.5 and f = 0.25, d = 0 and k = -1.5 give p = 0.577.
double onePoleHighPassCoefficientForAttenuation(double gainDb, double f)
{
    const double c = std::pow(10.0, gainDb / 10.0);
    const double d = std::cos(2.0 * kPi * f);
    const double k = c - 2.0 * (1.0 - d);
    return (c * d - std::sqrt(c * c * d * d - k * c)) / k;
}

Complex onePoleLowPassResponse(double f, double p)
{
    const Complex z = unitPhasor(2.0 * kPi * f);
    return scaledDivide({1.0 - p, 0.0}, {1.0 - p * z.re, -p * z.im});
}

Complex onePoleHighPassResponse(double f, double p)
{
    const Complex low = onePoleLowPassResponse(f, p);
    return {1.0 - low.re, -low.im};
}

// Existing channels keep their state. A new one has coefficient 0, so until it is set its low-pass
// copies the input and its high-pass gives silence.
void OnePoleBank::resize(std::size_t n)
{
    states.resize(n, 0.0f);
    coefficients.resize(n, 0.0f);
}

void OnePoleBank::reset()
{
    for (float& s : states)
        s = 0.0f;
}

template <bool HighPass> void OnePoleBank::run(float* const* channels, std::uint32_t count)
{
    const std::size_t n = states.size();
    std::size_t c = 0;
    for (; c + 4 <= n; c += 4)
    {
        float* b0 = channels[c];
        float* b1 = channels[c + 1];
        float* b2 = channels[c + 2];
        float* b3 = channels[c + 3];
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 k = _mm_sub_ps(one, _mm_loadu_ps(&coefficients[c]));
        __m128 y = _mm_loadu_ps(&states[c]);
        std::uint32_t i = 0;
        for (; i + 4 <= count; i += 4)
        {
            __m128 r0 = _mm_loadu_ps(b0 + i);
            __m128 r1 = _mm_loadu_ps(b1 + i);
            __m128 r2 = _mm_loadu_ps(b2 + i);
            __m128 r3 = _mm_loadu_ps(b3 + i);
            // Feedback ties each sample to the one before it, so the vector runs across channels,
            // not time: r0 now holds sample i of all four channels, r1 sample i + 1, and y one
            // state per channel.
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            __m128* rows[4] = {&r0, &r1, &r2, &r3};
            for (__m128* r : rows)
            {
                const __m128 x = *r;
                y = _mm_add_ps(y, _mm_mul_ps(_mm_sub_ps(x, y), k));
                *r = HighPass ? _mm_sub_ps(x, y) : y;
            }
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            _mm_storeu_ps(b0 + i, r0);
            _mm_storeu_ps(b1 + i, r1);
            _mm_storeu_ps(b2 + i, r2);
            _mm_storeu_ps(b3 + i, r3);
        }
        // Must come before the scalar loop, which starts from states. With count = 10, i is 8 here
        // and samples 8 and 9 remain.
        _mm_storeu_ps(&states[c], y);
        // The last one to three samples channel by channel.
        for (std::size_t j = c; j < c + 4; ++j)
        {
            const float kj = 1.0f - coefficients[j];
            float yj = states[j];
            float* b = channels[j];
            for (std::uint32_t s = i; s < count; ++s)
            {
                const float x = b[s];
                yj = yj + (x - yj) * kj;
                b[s] = HighPass ? x - yj : yj;
            }
            states[j] = yj;
        }
    }
    // Channels beyond the last group of four run alone.
    for (; c < n; ++c)
    {
        OnePoleFilter filter{coefficients[c], states[c]};
        if (HighPass)
            filter.processHighPass(channels[c], count);
        else
            filter.processLowPass(channels[c], count);
        states[c] = filter.state;
    }
}

void OnePoleBank::processLowPass(float* const* channels, std::uint32_t count)
{
    run<false>(channels, count);
}

void OnePoleBank::processHighPass(float* const* channels, std::uint32_t count)
{
    run<true>(channels, count);
}

void AllpassFilter1::processBlock(float* buffer, std::uint32_t count)
{
    const float b = coefficient;
    float s = state;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const float x = buffer[i];
        const float y = b * x + s;
        s = x - b * y;
        buffer[i] = y;
    }
    state = s;
}

// Inverts the all-pass's phase delay at zero frequency, (1 - b) / (1 + b), for a delay in samples.
// A delay of 0.5 gives b = 1/3; a delay of 1 gives b = 0, a plain one-sample delay.
double allpassCoefficient(double delay)
{
    return (1.0 - delay) / (1.0 + delay);
}

double allpassPhaseDelay(double b, double w)
{
    if (w == 0.0)
        return (1.0 - b) / (1.0 + b);
    const Complex z{std::cos(w), -std::sin(w)};
    const Complex h = scaledDivide({b + z.re, z.im}, {1.0 + b * z.re, b * z.im});
    if (std::isnan(h.re))
        return std::numeric_limits<double>::quiet_NaN();
    // Wraps the phase into [-pi, pi): +pi becomes -pi, so the delay there is positive for w > 0.
    const double phase = std::fmod(std::atan2(h.im, h.re) + kPi, 2.0 * kPi) - kPi;
    return -phase / w;
}

void AllpassFilter2::processBlock(float* buffer, std::uint32_t count)
{
    float a1 = x1, a2 = x2, o1 = y1, o2 = y2;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const float x = buffer[i];
        const float out = c2 * x + c1 * a1 + a2 - c1 * o1 - c2 * o2;
        a2 = a1;
        a1 = x;
        o2 = o1;
        o1 = out;
        buffer[i] = out;
    }
    x1 = a1;
    x2 = a2;
    y1 = o1;
    y2 = o2;
}

std::pair<double, double> twoPoleResonatorCoefficients(double f, double width)
{
    // r is the pole radius; for width > -1 it stays below 1, and it nears 1 as width grows, so the
    // ringing lasts longer.
    const double r = std::exp(-2.0 / (width + 1.0));
    return {-2.0 * r * std::cos(2.0 * kPi * f), r * r};
}

std::pair<double, double> twoPoleBandwidthCoefficients(double f, double bandwidth)
{
    const double r = std::exp(-kPi * bandwidth);
    return {-2.0 * r * std::cos(2.0 * kPi * f), r * r};
}

void OnePoleSection::process(float* buffer, std::uint32_t count)
{
    const float b0 = coeffs.b0, b1 = coeffs.b1, a1 = coeffs.a1;
    float s = state;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const float x = buffer[i];
        const float y = b0 * x + s;
        s = b1 * x - a1 * y;
        buffer[i] = y;
    }
    state = s;
}

// The coefficients step after each output, so the first sample uses the old set and the last is
// one step short: b0 going from 1 to 0 over 4 samples runs 1, 0.75, 0.5, 0.25. A count of 0 jumps
// straight to the target.
void OnePoleSection::processRamped(float* buffer, const OnePoleCoeffs& target, std::uint32_t count)
{
    if (count > 0)
    {
        const float n = static_cast<float>(count);
        const float d0 = (target.b0 - coeffs.b0) / n;
        const float d1 = (target.b1 - coeffs.b1) / n;
        const float da = (target.a1 - coeffs.a1) / n;
        float b0 = coeffs.b0, b1 = coeffs.b1, a1 = coeffs.a1;
        float s = state;
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const float x = buffer[i];
            const float y = b0 * x + s;
            s = b1 * x - a1 * y;
            buffer[i] = y;
            b0 += d0;
            b1 += d1;
            a1 += da;
        }
        state = s;
    }
    coeffs = target;
}

Complex OnePoleSection::response(double f) const
{
    const Complex z{std::cos(2.0 * kPi * f), -std::sin(2.0 * kPi * f)};
    return scaledDivide({coeffs.b0 + coeffs.b1 * z.re, coeffs.b1 * z.im},
                        {1.0 + coeffs.a1 * z.re, coeffs.a1 * z.im});
}

namespace
{
OnePoleCoeffs toFloat(double b0, double b1, double a1)
{
    return {static_cast<float>(b0), static_cast<float>(b1), static_cast<float>(a1)};
}
} // namespace

OnePoleCoeffs OnePoleSection::makeShelf(double f, double gainLow, double gainHigh)
{
    // Written as a negated test so that NaN is caught too; the floor keeps the ratio d finite and
    // above 0.
    if (!(gainLow > 0.0))
        gainLow = 1e-20;
    if (!(gainHigh > 0.0))
        gainHigh = 1e-20;
    const double t = std::tan(kPi * f);
    const double d = gainLow / gainHigh;
    // Dividing by sqrt(d) puts the geometric mean of the two gains at f. Gains 4 and 1 at f = 0.25
    // give b0 = 2, b1 = 2/3, a1 = -1/3: 4 at zero frequency and 1 at half the sample rate.
    const double tp = t / std::sqrt(d);
    const double kp = 1.0 / (tp + 1.0);
    const double b0 = kp * (tp * d + 1.0) * gainHigh;
    const double b1 = b0 * (tp * d - 1.0) / (tp * d + 1.0);
    const double a1 = (tp - 1.0) * kp;
    return toFloat(b0, b1, a1);
}

OnePoleCoeffs OnePoleSection::makeLowPass(double f)
{
    const double t = std::tan(kPi * f);
    const double k = 1.0 / (t + 1.0);
    const double h = 0.5 / f;
    // The gain of the analog one-pole low-pass at half the sample rate, which the filter takes
    // there instead of falling to 0. For f = 0.25, h = 2 and a = 0.447.
    const double a = std::sqrt(1.0 / (h * h + 1.0));
    return toFloat((t + a) * k, (t - a) * k, (t - 1.0) * k);
}

OnePoleCoeffs OnePoleSection::makeHighPass(double f)
{
    const double t = std::tan(kPi * f);
    const double k = 1.0 / (t + 1.0);
    const double a = 0.5 / f;
    const double g = a * k * std::sqrt(1.0 / (a * a + 1.0));
    return toFloat(g, -g, (t - 1.0) * k);
}

OnePoleCoeffs OnePoleSection::fromAttenuation(double f, double gainDb)
{
    const double p = onePoleCoefficientForAttenuation(gainDb, f);
    // The section adds a1 in its denominator, hence the negated pole.
    return toFloat(1.0 - p, 0.0, -p);
}

OnePoleCoeffs OnePoleSection::makeMatchedLowPass(double f)
{
    const double w = 2.0 * kPi * f;
    const double q = 1.0 / (kPi * kPi / (w * w) + 1.0);
    const double d = std::sqrt(q);
    // Besides gain 1 at zero frequency and d at half the sample rate, the response meets the
    // analog one where its power gain is e^2. That is 0.5, at f itself, until d passes 0.5 (f
    // above about 0.289); from there e^2 = d keeps e * e - q positive.
    const double e = std::max(std::sqrt(d), 0.7071067811865476);
    const double g = 1.0 - e * e;
    const double h = std::tan(std::sqrt(g) * w / (2.0 * e));
    const double l = h * std::sqrt((e * e - q) * g) / g;
    const double m = 1.0 / (l + 1.0);
    return toFloat((l + d) * m, (l - d) * m, (l - 1.0) * m);
}

} // namespace zeq
