#pragma once

#include "engine/elements/Element.h"

namespace zeq
{

class EngineEventList;
class RenderContext;

// An element that rewrites a processing element's event list once per block, before that
// element sees it (arpeggiators, sequencers, tuners). The element holds it in an ordered list
// of slots and as a child.
class EventProcessor : public Element
{
public:
    using Element::Element;

    // The processor's render step: may remove, change or add events in place.
    virtual void processBlock(RenderContext& context, EngineEventList& events, unsigned frames) = 0;
};

} // namespace zeq
