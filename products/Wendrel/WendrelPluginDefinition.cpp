/*
 * Creates the product's definition on first request and returns that same object from both access
 * functions.
 */
#include "products/Wendrel/WendrelPluginDefinition.h"

#include <memory>

namespace zeq
{

WendrelPluginDefinition::WendrelPluginDefinition()
    : TapeProductDefinition(TapeProductInfo{"Wendrel", "audio.zeq.Wendrel", {'Z', 'q', 'W', 'd'}})
{
}

WendrelPluginDefinition& WendrelPluginDefinition::instance()
{
    // The constructor is private, so std::make_unique could not call it; new inside this member
    // can.
    static const std::unique_ptr<WendrelPluginDefinition> definition(new WendrelPluginDefinition());
    return *definition;
}

PluginDefinition* getPluginDefinition()
{
    return &WendrelPluginDefinition::instance();
}

} // namespace zeq
