#pragma once

// Waits for one full tick of the asynchronous channel: a marker posted now comes through, and
// with it everything posted before.

#include "engine/elements/Element.h"
#include "engine/elements/ElementSignals.h"

#include "support/MessageLoop.h"

namespace zeqtest
{

inline bool waitForChannelTick()
{
    struct Marker : zeq::Trackable
    {
        bool seen = false;
        void hit(const zeq::Element&, unsigned) { seen = true; }
    } marker;
    struct Dummy : zeq::Element
    {
        Dummy() : Element(zeq::String("Dummy"), zeq::String("dummy")) {}
    } dummy;
    dummy.getSignals().parameterChangedAsync.connect(&marker, &Marker::hit);
    dummy.getSignals().parameterChangedAsync.post(dummy, 1u);
    return pumpUntil([&] { return marker.seen; });
}

} // namespace zeqtest
