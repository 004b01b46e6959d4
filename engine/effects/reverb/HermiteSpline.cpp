/*
 * Keeps one value and one tangent per point and evaluates the cubic between two neighbours.
 * Setting a value leaves the tangents alone, so updateTangents must run after the last change and
 * before evaluate.
 */
#include "engine/effects/reverb/HermiteSpline.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

HermiteSpline::HermiteSpline(std::size_t n, bool isMonotone) : values(n, 0.0f), tangents(n, 0.0f), monotone(isMonotone)
{
}

HermiteSpline::HermiteSpline(const HermiteSpline& other, ScratchArena* arena)
    : values(other.values, ArenaAllocator<float>(arena)), tangents(other.tangents, ArenaAllocator<float>(arena)),
      monotone(other.monotone)
{
}

bool HermiteSpline::assignFrom(const HermiteSpline& other) noexcept
{
    // Sizes are checked before anything is written, so a false return leaves this curve unchanged.
    if (values.size() != other.values.size() || tangents.size() != other.tangents.size())
        return false;
    std::copy(other.values.begin(), other.values.end(), values.begin());
    std::copy(other.tangents.begin(), other.tangents.end(), tangents.begin());
    monotone = other.monotone;
    return true;
}

void HermiteSpline::updateTangents()
{
    const std::size_t n = values.size();
    if (n < 2)
    {
        std::fill(tangents.begin(), tangents.end(), 0.0f);
        return;
    }
    // The ends take the slope of their only segment, inner points the mean of both sides: values
    // 0, 1, 10 give tangents 1, 5, 9.
    tangents[0] = values[1] - values[0];
    tangents[n - 1] = values[n - 1] - values[n - 2];
    for (std::size_t k = 1; k + 1 < n; ++k)
        tangents[k] = (values[k + 1] - values[k - 1]) * 0.5f;
    if (!monotone)
        return;
    // Each segment limits the tangents at both its ends, so an inner tangent is limited twice.
    // Where the slope changes sign the point is a peak or dip, and its tangent becomes 0.
    float previous = 0.0f;
    for (std::size_t k = 0; k + 1 < n; ++k)
    {
        const float d = values[k + 1] - values[k];
        if (d * previous < 0.0f)
            tangents[k] = 0.0f;
        if (std::fabs(d) >= 1e-14f)
        {
            // A tangent between 0 and 3 times the segment's slope keeps the cubic monotone. With
            // 0, 1, 10 the middle tangent drops from 5 to 3.
            tangents[k] = std::max(std::min(tangents[k] / d, 3.0f), 0.0f) * d;
            tangents[k + 1] = std::max(std::min(tangents[k + 1] / d, 3.0f), 0.0f) * d;
        }
        else
        {
            tangents[k] = 0.0f;
            tangents[k + 1] = 0.0f;
        }
        previous = d;
    }
}

float HermiteSpline::evaluate(float x) const noexcept
{
    const std::size_t n = values.size();
    if (n == 0)
        return 0.0f;
    if (n == 1)
        return values[0];
    const float fk = std::floor(x);
    std::size_t k = 0;
    float t = 0.0f;
    // The last point has no segment to its right, so with n = 4, x = 3 uses k = 2 and t = 1.
    // Positions outside the curve, and NaN, also end on an end point's value.
    if (fk >= 0.0f && static_cast<std::size_t>(fk) + 1 < n)
    {
        k = static_cast<std::size_t>(fk);
        t = x - fk;
    }
    else if (fk < 0.0f)
    {
        k = 0;
        t = 0.0f;
    }
    else
    {
        k = n - 2;
        t = 1.0f;
    }
    const float a = values[k];
    const float b = tangents[k];
    const float c = values[k + 1];
    const float e = tangents[k + 1];
    return (((e + b + 2.0f * a - 2.0f * c) * t - 2.0f * b - e - 3.0f * a + 3.0f * c) * t + b) * t + a;
}

} // namespace zeq
