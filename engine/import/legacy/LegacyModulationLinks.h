#pragma once

#include "utils/text/String.h"

#include <cstdint>

namespace zeq
{

class Element;

// The legacy formats name modulation sources by number; presets and multis agree up to id 20.
enum class LegacySourceTable
{
    Preset,
    Multi
};

// The engine source name of a legacy id (empty when the id names none) and the source that scales
// the connection's ratio (empty when none does).
String legacyModulationSource(int32_t sourceId, int32_t controllerNumber, LegacySourceTable table);
String legacyRatioModulator(int32_t sourceId, LegacySourceTable table);

// Adds the connection named connectionName on the parameter destinationParameter of element from
// the legacy source, with ratio amount; for the sources the old engine scaled by the modulation
// wheel or channel aftertouch also a connection on that connection's Ratio. Nothing when the
// parameter is not modulatable.
void addLegacyModulationLink(Element& element, int32_t sourceId, float amount, const String& connectionName,
                             unsigned destinationParameter, int32_t controllerNumber, LegacySourceTable table);
// The same on the parameter named parameter; nothing when sourceId is 0.
void addLegacyLinkByName(Element& element, int32_t sourceId, float amount, const String& connectionName,
                         const char* parameter, int32_t controllerNumber, LegacySourceTable table);

} // namespace zeq
