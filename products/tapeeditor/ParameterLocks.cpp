/*
 * Stores a parameter's lock as a property on the element itself, under a name derived from the
 * parameter's registered name. Reading, setting and bulk unlocking share that name, and preset
 * loading asks isParameterLocked before it takes a value.
 */
#include "products/tapeeditor/ParameterLocks.h"

#include "engine/elements/Element.h"
#include "engine/elements/ElementProperty.h"
#include "engine/parameters/ParameterRegistry.h"

namespace zeq
{

// An id registered as "Mix" gives "MixLocked". An id without a name gives an empty string, which
// the callers treat as not lockable.
String parameterLockPropertyName(unsigned parameterId)
{
    const String& name = ParameterRegistry::instance().getName(parameterId);
    if (name.isEmpty())
        return String();
    String propertyName(name);
    propertyName.append(String("Locked"));
    return propertyName;
}

bool isParameterLocked(const Element& element, unsigned parameterId)
{
    const String propertyName = parameterLockPropertyName(parameterId);
    if (propertyName.isEmpty() || !element.hasProperty(propertyName))
        return false;
    return element.getProperty(propertyName).asBool(false);
}

void setParameterLocked(Element& element, unsigned parameterId, bool locked)
{
    const String propertyName = parameterLockPropertyName(parameterId);
    if (propertyName.isEmpty())
        return;
    // Unlocking stores "0" and leaves the property in place, so its presence alone does not mean
    // locked.
    element.setProperty(propertyName, ElementProperty(String("%1").arg(locked ? '1' : '0'), true, 0));
}

const std::array<const char*, 5>& lockableParameterNames()
{
    static const std::array<const char*, 5> names{"Mix", "InputGain", "OutputGain", "Drive",
                                                  "ApplyLowLatency"};
    return names;
}

// Names the element does not have resolve to id 0 and are skipped. Locks on parameters outside the
// list stay as they are.
void unlockAllParameters(Element& element)
{
    // Each product registers these names under ids of its own, so they are resolved on the
    // element rather than once per process.
    for (const char* name : lockableParameterNames())
        if (const unsigned id = element.getParameterIdByName(name); id != 0)
            setParameterLocked(element, id, false);
}

} // namespace zeq
