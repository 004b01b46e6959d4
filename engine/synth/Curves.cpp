/*
 * Bends a value held to 0..1 by a power law and spreads it over an output range.
 */
#include "engine/synth/Curves.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{
constexpr float highestCurve = 0.9999f;
}

float applyCurve(float x, float curve, float lo, float hi)
{
    if (!(x == x))
        x = 0.0f;
    x = std::clamp(x, 0.0f, 1.0f);
    if (!(curve == curve))
        curve = 0.0f;
    curve = std::clamp(curve, -1.0f, highestCurve);
    // Curve 0.5 gives k = 2, so x = 0.5 over 0..1 returns 0.25. Curve -1 gives k = 0, so the power
    // is 1 for every x.
    const double k = -std::log2((1.0 - static_cast<double>(curve)) * 0.5);
    if (lo == -hi)
    {
        const double y = 2.0 * static_cast<double>(x) - 1.0;
        const double m = std::pow(std::fabs(y), k);
        return static_cast<float>(static_cast<double>(hi) * (y < 0.0 ? -m : m));
    }
    return static_cast<float>(static_cast<double>(lo) + (static_cast<double>(hi) - static_cast<double>(lo)) *
                                                            std::pow(static_cast<double>(x), k));
}

} // namespace zeq
