#pragma once

#include "utils/signals/AsyncSignal.h"
#include "utils/signals/Signal.h"
#include "utils/text/String.h"

namespace zeq
{

class Element;
struct ElementProperty;

// The signals of one element, created on first use: operations that emit skip the emission
// while an element has no block, since nobody can be listening.
struct ElementSignals
{
    ElementSignals();
    ~ElementSignals();

    SignalN<dummy_mutex, Element*> modified;
    SignalN<dummy_mutex, Element*> destroyed;
    SignalN<dummy_mutex, Element*, Element*> childAdded;   // (parent, child)
    SignalN<dummy_mutex, Element*, Element*> childRemoved; // (parent, child), the child still alive
    SignalN<dummy_mutex, Element*, const String&> childGroupAdded;
    SignalN<dummy_mutex, Element*, const String&> childGroupChanged;
    SignalN<dummy_mutex, const String&, const ElementProperty&> propertyChanged;
    AsyncSignal<const Element&, unsigned int> parameterChangedAsync;     // delivered on the message thread
    SignalN<dummy_mutex, const Element&, unsigned int> parameterChanged; // on the changing thread
};

} // namespace zeq
