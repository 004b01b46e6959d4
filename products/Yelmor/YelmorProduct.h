#pragma once

#include "engine/yelmor/YelmorProcessor.h"
#include "host/tapeproduct/TapeProductDefinition.h"
#include "host/tapeproduct/TapeProductPlugin.h"
#include "products/Yelmor/YelmorRecord.h"

namespace zeq
{

// The Yelmor product: its record, its engine's processor at "/Yelmor" and its editor.
extern const TapeProduct yelmorProduct;
TapeProductDefinition& yelmorDefinition();
using YelmorPlugin = TapeProductPluginOf<YelmorProcessor, yelmorProduct>;

} // namespace zeq
