#pragma once

#include "products/tapeeditor/TapeParameterIds.h"

namespace zeq
{

// The Wendrel processor's tape parameters, for the shared tape-editor components.
TapeParameterIds wendrelTapeParameterIds();

} // namespace zeq
