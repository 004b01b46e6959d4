/*
 * Fills the element registry from one constant table that pairs a type key with a display name and
 * a creator function. A start-up static triggers the registration and installModulation calls it
 * as well; a function-local static makes the work run once, whichever comes first. Each key is
 * looked up before it is added, so an entry already there keeps its creator.
 */
#include "engine/processing/modulation/ModulationSourceTypes.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/processing/modulation/ConstantModulation.h"
#include "engine/processing/modulation/Drunk.h"
#include "engine/processing/modulation/LFO.h"
#include "engine/processing/modulation/MultiLFO.h"
#include "engine/processing/modulation/ParametricLFO.h"
#include "engine/processing/modulation/ScriptEventModulation.h"
#include "engine/processing/modulation/StdRandom.h"

namespace zeq
{

namespace
{

constexpr int sourceGroup = 11;

template <typename T> Element* makeSource(const String&)
{
    return new T(String(""));
}

struct SourceType
{
    const char* key;
    const char* displayName;
    ElementCreator creator;
};

// Constant-initialised, so the table is complete even when another file's start-up static gets to
// registerModulationSourceTypes before this file's own statics have run.
constexpr SourceType sourceTypes[] = {
    {"LFO", "LFO", &makeSource<LFO>},
    {"MultiLFO", "Multi LFO", &makeSource<MultiLFO>},
    {"ParametricLFO", "Parametric LFO", &makeSource<ParametricLFO>},
    {"ConstantModulation", "Macro", &makeSource<ConstantModulation>},
    {"Drunk", "Drunk", &makeSource<Drunk>},
    {"StdRandom", "Smooth Random", &makeSource<StdRandom>},
    {"ScriptEventModulation", "Script Event Modulation", &makeSource<ScriptEventModulation>},
};

[[maybe_unused]] const bool typesRegistered = (registerModulationSourceTypes(), true);

} // namespace

void registerModulationSourceTypes()
{
    // The initialiser of a local static runs once, and a second thread arriving meanwhile waits
    // until it has finished.
    static const bool done = []
    {
        ElementRegistry& registry = ElementRegistry::instance();
        for (const SourceType& t : sourceTypes)
            if (!registry.contains(String(t.key)))
                registry.addType(ElementTypeInfo(String(t.key), String(t.displayName), t.creator,
                                                 CategoryModulation, sourceGroup, false, true));
        // Older programs name the LFO by its former tag.
        if (registry.resolveAlias(String("LfoEnvelope")) != String("LFO"))
            registry.addAlias(String("LfoEnvelope"), String("LFO"));
        return true;
    }();
    (void)done;
}

} // namespace zeq
