#pragma once

#include "utils/text/String.h"

#include <vector>

namespace zeq
{

// The value texts of the grain players' "Window" parameter, by value: one list for every player
// that offers the windows.
const std::vector<String>& grainWindowNames();

} // namespace zeq
