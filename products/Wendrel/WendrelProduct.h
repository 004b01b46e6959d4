#pragma once

#include "engine/wendrel/WendrelProcessor.h"
#include "host/tapeproduct/TapeProductDefinition.h"
#include "host/tapeproduct/TapeProductPlugin.h"
#include "products/Wendrel/WendrelRecord.h"

namespace zeq
{

// The Wendrel product: its record, its engine's processor at "/Wendrel" and its editor.
extern const TapeProduct wendrelProduct;
TapeProductDefinition& wendrelDefinition();
using WendrelPlugin = TapeProductPluginOf<WendrelProcessor, wendrelProduct>;

} // namespace zeq
