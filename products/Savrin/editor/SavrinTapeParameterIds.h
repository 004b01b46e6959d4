#pragma once

#include "products/tapeeditor/TapeParameterIds.h"

namespace zeq
{

// The colour processor's tape parameters, for the shared tape-editor components.
TapeParameterIds savrinTapeParameterIds();

} // namespace zeq
