#pragma once

#include "engine/parameters/ParameterDescription.h"

namespace zeq
{

class ParameterOwner;

// Conversions between a host's normalised value and a parameter's own value.
// Host values are clamped to 0..1 (a value that is not a number counts as 0)
// and mapped values to the description's range, so an out-of-range or
// malformed host value can never reach an element.
float clampNormalised(float x) noexcept;

// 0..1 through the description's mapper, kept inside min..max (a syncable value of an element
// that follows the host tempo, in beats, is not limited to the range of its unsynced value).
float normalisedToFloat(const FloatParameterDescription& d, const ParameterOwner* element, float x);
float floatToNormalised(const FloatParameterDescription& d, const ParameterOwner* element, float v);

// floor((max - min) * x + min + 0.5), products and sums in single precision.
int normalisedToInt(const IntParameterDescription& d, float x) noexcept;
// (v - min) / (max - min); 0 for a range of one value.
float intToNormalised(const IntParameterDescription& d, int v) noexcept;

inline bool normalisedToBool(float x) noexcept
{
    return clampNormalised(x) > 0.5f;
}
inline float boolToNormalised(bool b) noexcept
{
    return b ? 1.0f : 0.0f;
}

} // namespace zeq
