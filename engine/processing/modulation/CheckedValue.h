#pragma once

namespace zeq
{

// A value with a validity bit.
template <typename T> struct CheckedValue
{
    T value{};
    bool valid = false;

    bool operator==(const CheckedValue& other) const noexcept
    {
        return valid == other.valid && (!valid || value == other.value);
    }
};

} // namespace zeq
