/*
 * Builds the product's one definition object on the first request and hands out that same object
 * from then on; the static pointer keeps ownership, so callers never delete it.
 */
#include "products/Savrin/SavrinPluginDefinition.h"

#include <memory>

namespace zeq
{

SavrinPluginDefinition::SavrinPluginDefinition()
    : TapeProductDefinition(TapeProductInfo{"Savrin", "audio.zeq.Savrin", {'Z', 'q', 'S', 'v'}})
{
}

SavrinPluginDefinition& SavrinPluginDefinition::instance()
{
    static const std::unique_ptr<SavrinPluginDefinition> definition(new SavrinPluginDefinition());
    return *definition;
}

PluginDefinition* getPluginDefinition()
{
    return &SavrinPluginDefinition::instance();
}

} // namespace zeq
