#pragma once

#include "host/tapeproduct/TapeProductDefinition.h"

namespace zeq
{

// The Yelmor product's description: one process-wide instance.
class YelmorPluginDefinition : public TapeProductDefinition
{
public:
    static YelmorPluginDefinition& instance();

private:
    YelmorPluginDefinition();
};

} // namespace zeq
