#pragma once

#include "products/tapeeditor/TapeParameterIds.h"

namespace zeq
{

// The Yelmor processor's tape parameters, for the shared tape-editor components.
TapeParameterIds yelmorTapeParameterIds();

} // namespace zeq
