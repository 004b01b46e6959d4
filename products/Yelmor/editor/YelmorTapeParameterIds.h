#pragma once

#include "products/tapeeditor/TapeParameterIds.h"
#include "utils/text/String.h"

#include <vector>

namespace zeq
{

// The Yelmor processor's tape parameters, for the shared tape-editor components.
TapeParameterIds yelmorTapeParameterIds();

// What a tape preset sets on the chorus, by name: the tape machine without the wow, which is the
// chorus's own depth and rate.
std::vector<String> yelmorTapePresetParameterNames();

} // namespace zeq
