/*
 * Describes the Yelmor product to the host layer through one instance, built on the first call and
 * returned by every later one.
 */
#include "products/Yelmor/YelmorPluginDefinition.h"

#include <memory>

namespace zeq
{

YelmorPluginDefinition::YelmorPluginDefinition()
    : TapeProductDefinition(TapeProductInfo{"Yelmor", "audio.zeq.Yelmor", {'Z', 'q', 'Y', 'l'}})
{
}

YelmorPluginDefinition& YelmorPluginDefinition::instance()
{
    // The constructor is private, so std::make_unique could not reach it.
    static const std::unique_ptr<YelmorPluginDefinition> definition(new YelmorPluginDefinition());
    return *definition;
}

PluginDefinition* getPluginDefinition()
{
    return &YelmorPluginDefinition::instance();
}

} // namespace zeq
