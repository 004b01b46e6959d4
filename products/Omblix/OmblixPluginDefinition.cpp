/*
 * Describes Omblix by its name, bundle id and four-character code in one instance, built on first
 * use, which getPluginDefinition hands out as the plugin's definition.
 */
#include "products/Omblix/OmblixPluginDefinition.h"

#include <memory>

namespace zeq
{

OmblixPluginDefinition::OmblixPluginDefinition()
    : TapeProductDefinition(TapeProductInfo{"Omblix", "audio.zeq.Omblix", {'Z', 'q', 'O', 'b'}})
{
}

OmblixPluginDefinition& OmblixPluginDefinition::instance()
{
    static const std::unique_ptr<OmblixPluginDefinition> definition(new OmblixPluginDefinition());
    return *definition;
}

PluginDefinition* getPluginDefinition()
{
    return &OmblixPluginDefinition::instance();
}

} // namespace zeq
