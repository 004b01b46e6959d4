#pragma once

#include "host/tapeproduct/TapeProductDefinition.h"

namespace zeq
{

// The Wendrel product's description: one process-wide instance.
class WendrelPluginDefinition : public TapeProductDefinition
{
public:
    static WendrelPluginDefinition& instance();

private:
    WendrelPluginDefinition();
};

} // namespace zeq
