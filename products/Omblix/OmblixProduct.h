#pragma once

#include "engine/omblix/OmblixProcessor.h"
#include "host/tapeproduct/TapeProductDefinition.h"
#include "host/tapeproduct/TapeProductPlugin.h"
#include "products/Omblix/OmblixRecord.h"

namespace zeq
{

// The Omblix product: its record, its engine's processor at "/Omblix" and its editor.
extern const TapeProduct omblixProduct;
TapeProductDefinition& omblixDefinition();
using OmblixPlugin = TapeProductPluginOf<OmblixProcessor, omblixProduct>;

} // namespace zeq
