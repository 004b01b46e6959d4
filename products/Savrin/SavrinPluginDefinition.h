#pragma once

#include "host/tapeproduct/TapeProductDefinition.h"

namespace zeq
{

// The Savrin product's description: one process-wide instance.
class SavrinPluginDefinition : public TapeProductDefinition
{
public:
    static SavrinPluginDefinition& instance();

private:
    SavrinPluginDefinition();
};

} // namespace zeq
