#pragma once

#include <climits>
#include <cmath>
#include <cstdint>

namespace zeq
{

// Value kind of a registered parameter. The registry also answers NameOnlyKind for the
// generic names and UnknownKind for ids nobody registered.
enum ParameterKind : uint32_t
{
    FloatKind = 0,
    IntKind = 1,
    BoolKind = 2,
    StringKind = 3,
    NameOnlyKind = 4,
    UnknownKind = 5
};

// Behaviour bits of a parameter description.
enum ParameterFlags : uint8_t
{
    Computed = 0x01,
    ElementLevel = 0x02,
    Undocumented = 0x04,
    Saved = 0x08,
    RangeChecked = 0x10,
    Modulable = 0x20,
    Immediate = 0x80
};

// How a float or int value is shown and read as text.
enum ParameterUnit : int32_t
{
    NoUnit = 0,
    Percent = 1,
    NormalizedPercent = 2,
    Seconds = 3,
    SyncSeconds = 4,
    Milliseconds = 5,
    SyncMilliseconds = 6,
    Hertz = 7,
    SyncHertz = 8,
    Decibels = 9,
    Filter = 10,
    Gain = 11,
    Pan = 12,
    Megabytes = 13,
    Semitones = 14,
    Cents = 15,
    MidiKey = 16
};

// Units whose values are beat lengths while the element follows the host tempo.
constexpr bool isSyncableUnit(int unit) noexcept
{
    return unit == SyncSeconds || unit == SyncMilliseconds || unit == SyncHertz;
}

// floor(x + 0.5) as a 32-bit integer; values beyond that range are held at its ends and NaN
// gives 0.
inline int32_t roundHalfUp(float x) noexcept
{
    const float r = std::floor(x + 0.5f);
    if (!(r == r))
        return 0;
    if (r >= 2147483648.0f)
        return INT32_MAX;
    if (r <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(r);
}

// A {minimum, maximum} pair; minimum > maximum means "no range".
template <typename T> struct ParameterRange
{
    T minimum;
    T maximum;
};

} // namespace zeq
