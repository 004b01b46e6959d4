#pragma once

#include "engine/elements/Element.h"
#include "engine/elements/ElementState.h"
#include "utils/text/StringPool.h"

namespace zeq
{

class EngineEventList;
class RenderContext;

// Render state of an event processor.
class EventProcessorState : public ElementState
{
public:
    using ElementState::ElementState;
    EventProcessorState(const EventProcessorState& other) noexcept = default;

    ElementState* clone(ScratchArena& arena) const override;

    bool bypassed = false;
};

// An element that rewrites a processing element's event list once per block, before that
// element sees it (arpeggiators, sequencers, tuners, MIDI out). The element holds it in an
// ordered list of slots and as a child. It renders no audio and has no buses; it works at
// control rate: one value per parameter per block, the value at the block's end.
class EventProcessor : public Element
{
public:
    // typeName is the type key and the "DisplayType" text; name is the element's name.
    EventProcessor(const String& typeName, const String& name);
    ~EventProcessor() override;

    // ----- virtual interface, after the element's ---------------------------------------------
    // True for processors that decide themselves what bypass means; they are called bypassed too.
    virtual bool processesWhileBypassed();
    // The processor's render step, called by the owner for every block it handles. Audio
    // thread: refreshes the parameters, then (unless bypassed) hands the list to processEvents;
    // what processEvents takes from the render arena is given back when it returns.
    virtual void processBlock(RenderContext& context, EngineEventList& events, unsigned frames);
    // May remove, change or add events in place; a processor that adds events leaves the list
    // sorted by time (stably). frames is the block length. The base passes the list unchanged.
    virtual void processEvents(RenderContext& context, EngineEventList& events, unsigned frames);
    // Called once for every change of "Bypass" in force, on the thread that applies it.
    virtual void updateBypassState(EventProcessorState& state, bool bypassed);

    const String& getDisplayType() const noexcept { return displayType.text(); }

    // The state the processor renders with in this context.
    EventProcessorState* renderStateFor(RenderContext& context);

private:
    static bool getBypass(void* context, const ElementState& state);
    static void setBypass(void* context, ElementState& state, bool value);

    PooledString displayType;
};

} // namespace zeq
