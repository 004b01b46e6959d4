/*
 * Translates numbered modulation sources into engine source names and adds the matching
 * connections to an element. One lookup names the main source; another names, for some ids, a
 * source that modulates the Ratio of that main connection. The main connection has to be made
 * first, because the second step finds it by its path. The variant taking a parameter name
 * resolves the id and passes the rest on.
 */
#include "engine/import/legacy/LegacyModulationLinks.h"

#include "engine/elements/Element.h"
#include "engine/import/ProgramBuilding.h"
#include "engine/parameters/ParameterRegistry.h"

namespace zeq
{

namespace
{

String controllerSource(unsigned number)
{
    return String("@MIDI CC %1").argUInt(number);
}

} // namespace

// Works in two stages: ids up to 20 answer alike for both tables, then the multi table stops and
// only presets go on. Id 21 is therefore empty for a multi but controller 34 for a preset. Only id
// 10 uses controllerNumber.
String legacyModulationSource(int32_t id, int32_t controllerNumber, LegacySourceTable table)
{
    switch (id)
    {
    // Id 0 resolves to the pitch envelope here, although addLegacyLinkByName treats 0 as no link
    // and never gets this far with it.
    case 0:
    case 1:
        return "$Keygroup/Pitch Env";
    case 2:
        return "$Keygroup/Amp. Env";
    case 3:
        return "$Keygroup/Filter Env";
    case 4:
    case 11:
        return "$Keygroup/LFO1";
    case 5:
    case 12:
        return "$Keygroup/LFO2";
    case 6:
        return "@VoiceParam KeyFollow";
    case 7:
        return "@PitchBend";
    case 8:
        return "@ChanAfterTouch";
    case 9:
        return "@VoiceParam Velocity";
    case 10:
        return controllerSource(static_cast<unsigned>(controllerNumber));
    case 13:
        return controllerSource(1);
    case 14:
        return "@Alternate";
    case 15:
        return "@Random";
    case 16:
    case 18:
        return "$Program/GlobalLFO1";
    case 17:
    case 19:
        return "$Program/GlobalLFO2";
    case 20:
        return "@OrganPan";
    default:
        break;
    }
    if (table == LegacySourceTable::Multi)
        return String("");
    // Ids 24 to 27 name the same LFOs as 11, 12, 18 and 19; they differ in what scales the ratio,
    // as legacyRatioModulator shows.
    switch (id)
    {
    case 21:
        return controllerSource(34);
    case 22:
        return "@PolyAfterTouch";
    case 24:
        return "$Keygroup/LFO1";
    case 25:
        return "$Keygroup/LFO2";
    case 26:
        return "$Program/GlobalLFO1";
    case 27:
        return "$Program/GlobalLFO2";
    case 28:
    case 29:
        return "@VoiceParam Velocity";
    default:
        return String("");
    }
}

// Ids 4 and 11 both mean LFO1, but only 11 is scaled by controller 1. Keep these cases in step
// with the source lookup.
String legacyRatioModulator(int32_t id, LegacySourceTable table)
{
    switch (id)
    {
    case 11:
    case 12:
    case 18:
    case 19:
        return controllerSource(1);
    case 24:
    case 25:
    case 26:
    case 27:
        return table == LegacySourceTable::Preset ? String("@ChanAfterTouch") : String("");
    default:
        return String("");
    }
}

void addLegacyModulationLink(Element& element, int32_t sourceId, float amount, const String& connectionName,
                             unsigned destinationParameter, int32_t controllerNumber, LegacySourceTable table)
{
    if (element.findParameterEnvelope(destinationParameter) == nullptr)
        return;
    connectById(element, connectionName, destinationParameter,
                legacyModulationSource(sourceId, controllerNumber, table), amount);
    const String modulator = legacyRatioModulator(sourceId, table);
    if (modulator.isEmpty())
        return;
    const String& parameterName = ParameterRegistry::instance().getName(destinationParameter);
    // Connections are found under their parameter: parameter Pitch and connection Mod give the
    // path ">Pitch/Mod". If the first step left no such connection, there is no Ratio to modulate.
    Element* connection = element.findElement(String(">") + parameterName + String("/") + connectionName);
    if (connection == nullptr)
        return;
    connectByName(*connection, String(""), "Ratio", modulator, 1.0f);
}

void addLegacyLinkByName(Element& element, int32_t sourceId, float amount, const String& connectionName,
                         const char* parameter, int32_t controllerNumber, LegacySourceTable table)
{
    if (sourceId != 0)
        addLegacyModulationLink(element, sourceId, amount, connectionName, parameterIdOf(element, parameter),
                                controllerNumber, table);
}

} // namespace zeq
