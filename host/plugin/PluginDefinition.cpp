#include "host/plugin/PluginDefinition.h"

#include <cstring>

namespace zeq
{

String PluginDefinition::getAuxBusName(int32_t auxIndex) const
{
    // The main output counts as the first bus.
    return String("Out %1").arg(int(auxIndex) + 2);
}

String bundleIdPrefix(const char* bundleId)
{
    if (bundleId == nullptr)
        return String("");
    const char* dot = std::strrchr(bundleId, '.');
    return dot ? String(std::string_view(bundleId, size_t(dot - bundleId))) : String(bundleId);
}

} // namespace zeq
