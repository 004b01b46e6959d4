#pragma once

#include "utils/text/String.h"

#include <array>

namespace zeq
{

class Element;

// A locked parameter keeps its value while presets load. The lock is the element property
// named after the parameter with "Locked" appended ("MixLocked"), valued "1" or "0". It is not
// saved: it lives as long as the element, never in a plug-in state or a preset file.

// The property that holds the lock of a parameter; empty for an id the registry does not know.
String parameterLockPropertyName(unsigned parameterId);

// Whether the parameter is locked on the element: its lock property is set and its value is a
// decimal integer above 0.
bool isParameterLocked(const Element& element, unsigned parameterId);

// Sets the lock property to "1" or "0" (not saved); the element emits its property-changed
// signal. Does nothing for an id the registry does not know.
void setParameterLocked(Element& element, unsigned parameterId, bool locked);

// The parameters that "Unlock all Parameters" releases, by name, in this order.
const std::array<const char*, 5>& lockableParameterNames();

// Unlocks each lockable parameter the element has; locks on other parameters stay.
void unlockAllParameters(Element& element);

} // namespace zeq
