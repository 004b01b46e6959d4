/*
 * Maps samples through memoryless curves chosen by mode. The setup constructor fills a, b and c
 * with a meaning that depends on the mode, and the call operator reads them the same way, so both
 * switches have to change together. Drive and knee have to be above 0, since several curves divide
 * by them.
 */
#include "engine/effects/drive/WaveShaperCurves.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

constexpr float halfPi = 1.5707964f;

float sign(float x) noexcept
{
    return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f);
}

// The limit keeps the exponentials finite for large samples.
float held(float x) noexcept
{
    return std::clamp(x, -50.0f, 50.0f);
}

} // namespace

WaveShaperCurveSetup::WaveShaperCurveSetup(std::int32_t m, float drive, float knee) noexcept
    : mode(m), d(drive), k(knee), unitKnee(knee == 1.0f)
{
    switch (mode)
    {
    case CurveSine:
    case CurveFoldBack:
        a = halfPi * d;
        break;
    case CurveTanh:
        // This is the curve's unscaled value at x = 2, so dividing by it makes an input of 2 come
        // out as 1 at every drive and knee.
        a = unitKnee ? std::tanh(2.0f * d) : std::pow(std::tanh(std::pow(2.0f * d, k)), 1.0f / k);
        b = 1.0f / k;
        break;
    case CurveAtan:
        a = unitKnee ? std::atan(2.0f * d) : std::pow(std::atan(std::pow(2.0f * d, k)), 1.0f / k);
        b = 1.0f / k;
        break;
    case CurveHyperSine:
        a = std::pow(d, 0.25f);
        break;
    case CurveDampedSat:
        a = 0.5f * k;
        break;
    case CurveExp:
    {
        const float e = 0.1f * d;
        a = e;
        if (unitKnee)
        {
            // b is the input at which the tanh argument reaches 25, where the curve is already
            // flat at 4. Capping x there keeps the exponential from overflowing; for e = 1, b is
            // about 4.78.
            b = std::log(117.52012f * e + 1.0f) / e;
            c = 0.21272953f / e; // 1 / (4 e sinh 1)
        }
        else
        {
            const float s = std::sinh(k);
            b = std::log(100.0f * e * s + 1.0f) / (e * k);
            c = 1.0f / (4.0f * e * s);
        }
        break;
    }
    default:
        break;
    }
}

float WaveShaperCurveSetup::operator()(float x) const noexcept
{
    switch (mode)
    {
    case CurveSine:
        return std::sin(a * x);
    case CurveFoldBack:
        // A product d x of 1.5 folds back to 0.5.
        return std::asin(std::sin(a * x)) / halfPi;
    case CurveTanh:
        if (unitKnee)
            return std::tanh(d * x) / a;
        return sign(x) * std::pow(std::tanh(std::pow(std::fabs(d * x), k)), b) / a;
    case CurveAtan:
        if (unitKnee)
            return std::atan(d * x) / a;
        return sign(x) * std::pow(std::atan(std::pow(std::fabs(d * x), k)), b) / a;
    case CurveAsymExp:
    {
        const float y = held(x);
        const auto inner = static_cast<float>(std::exp(-0.75 * std::sqrt(static_cast<double>(std::fabs(y)))));
        return (std::exp(y) - std::exp(-y * (1.0f + inner))) / (std::exp(y) + std::exp(-y));
    }
    case CurveHyperSine:
    {
        // At drive 256 a is 4, so a held sample of 50 would give 200 without this limit.
        const float argument = std::clamp(a * held(x), -hyperSineArgumentLimit, hyperSineArgumentLimit);
        return std::sin(halfPi * std::sinh(argument));
    }
    case CurveRectifier:
        return std::fabs(x);
    case CurveHalfWave:
        return std::max(x, 0.0f);
    case CurveDampedSat:
    {
        const float t = unitKnee ? std::sqrt(std::fabs(x)) : std::pow(std::fabs(x), a);
        // Peaks at 1 where t is 1, then falls: t = 4 gives about 0.2.
        return sign(x) * t * std::exp(1.0f - t);
    }
    case CurveAsym:
        // Both halves have slope 1 at zero, so they join smoothly; the upper one levels off at 1 /
        // d.
        return x > 0.0f ? std::tanh(d * x) / d : x;
    case CurveExp:
    {
        const float e = a;
        const float rise = unitKnee ? e : e * k;
        return 4.0f * std::tanh((std::exp(rise * std::min(x, b)) - 1.0f) * c);
    }
    case CurveDiodeRectifier:
        return 2.0f * (std::cosh(std::tanh(x)) - 1.0f);
    default:
        return x;
    }
}

void shapeWave(std::int32_t mode, float* x, std::uint32_t n, float drive, float knee) noexcept
{
    if (mode < 0 || mode >= WaveShaperCurveCount)
        return;
    const WaveShaperCurveSetup curve(mode, drive, knee);
    for (std::uint32_t i = 0; i < n; ++i)
        x[i] = curve(x[i]);
}

void shapeWaveGliding(std::int32_t mode, float* x, std::uint32_t n, float from, float to, float knee) noexcept
{
    if (mode < 0 || mode >= WaveShaperCurveCount)
        return;
    if (!curveUsesDrive(mode))
    {
        shapeWave(mode, x, n, from, knee);
        return;
    }
    const float span = to - from;
    const float step = n > 0 ? 1.0f / static_cast<float>(n) : 0.0f;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        // Gliding from 1 to 3 over four samples uses drives 1, 1.5, 2 and 2.5.
        const WaveShaperCurveSetup curve(mode, from + static_cast<float>(i) * step * span, knee);
        x[i] = curve(x[i]);
    }
}

bool curveUsesDrive(std::int32_t mode) noexcept
{
    // Has to list each mode whose formula reads d, directly or through a, b or c; shapeWaveGliding
    // holds the drive at its first value for the others.
    switch (mode)
    {
    case CurveSine:
    case CurveFoldBack:
    case CurveTanh:
    case CurveAtan:
    case CurveHyperSine:
    case CurveAsym:
    case CurveExp:
        return true;
    default:
        return false;
    }
}

bool curveUsesKnee(std::int32_t mode) noexcept
{
    return mode == CurveTanh || mode == CurveAtan || mode == CurveDampedSat || mode == CurveExp;
}

} // namespace zeq
