#pragma once

#include "utils/text/String.h"

namespace zeq
{

// A parameter named by its element's path and its own name: what survives
// an engine replacement, unlike ids and element pointers.
struct ParameterTarget
{
    String path;
    String name;

    bool operator==(const ParameterTarget& other) const noexcept
    {
        return path == other.path && name == other.name;
    }
    bool operator<(const ParameterTarget& other) const noexcept
    {
        if (!(path == other.path))
            return path < other.path;
        return name < other.name;
    }
};

} // namespace zeq
