#include "host/plugin/ParameterValueMapping.h"

#include "engine/parameters/ParameterOwner.h"
#include "engine/parameters/ParameterTypes.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

float clampNormalised(float x) noexcept
{
    if (!(x >= 0.0f))
        return 0.0f; // below 0, or not a number
    return x > 1.0f ? 1.0f : x;
}

namespace
{
// The range is of the unsynced value: a syncable value (a rate in Hz, a time) held in beats while
// its element follows the host tempo keeps the note value it has.
float intoRange(const FloatParameterDescription& d, const ParameterOwner* element, float v)
{
    if (!d.hasRange())
        return v;
    if (std::isnan(v))
        return d.minimum;
    if (isSyncableUnit(d.unit) && isSyncedToHost(element))
        return v;
    return std::clamp(v, d.minimum, d.maximum);
}
} // namespace

float normalisedToFloat(const FloatParameterDescription& d, const ParameterOwner* element, float x)
{
    float v = clampNormalised(x);
    d.mapNormalized(element, v);
    return intoRange(d, element, v);
}

float floatToNormalised(const FloatParameterDescription& d, const ParameterOwner* element, float v)
{
    float x = intoRange(d, element, v);
    d.unmapValue(element, x);
    return clampNormalised(x);
}

int normalisedToInt(const IntParameterDescription& d, float x) noexcept
{
    const float span = float(d.maximum - d.minimum);
    const float scaled = span * clampNormalised(x) + float(d.minimum) + 0.5f;
    const int v = int(std::floor(double(scaled)));
    return d.hasRange() ? std::clamp(v, d.minimum, d.maximum) : v;
}

float intToNormalised(const IntParameterDescription& d, int v) noexcept
{
    if (d.maximum == d.minimum)
        return 0.0f;
    return clampNormalised(float(v - d.minimum) / float(d.maximum - d.minimum));
}

} // namespace zeq
