#pragma once

#include "host/tapeproduct/TapeProductDefinition.h"

namespace zeq
{

// The Omblix product's description: one process-wide instance.
class OmblixPluginDefinition : public TapeProductDefinition
{
public:
    static OmblixPluginDefinition& instance();

private:
    OmblixPluginDefinition();
};

} // namespace zeq
