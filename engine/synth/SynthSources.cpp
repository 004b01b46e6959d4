/*
 * Supplies two services to the containers that hold child elements: finding or creating
 * control-signal sources by name, and handing a block's events down to children. Creation runs
 * from makeMidiSource through adoptSourceOnDemand into the holder. For events,
 * eventsAddressChildren is asked once per block, and its answer tells passEventsToChild whether
 * filtering is needed.
 */
#include "engine/synth/SynthSources.h"

#include "engine/events/EngineEventList.h"
#include "engine/events/EventTypes.h"
#include "engine/processing/modulation/ControlSignalSource.h"
#include "engine/processing/modulation/MidiEventModulation.h"
#include "engine/processing/ProcessingElement.h"
#include "utils/platform/CriticalSection.h"
#include "utils/render/RenderContext.h"

namespace zeq
{

void appendMidiSourceNames(std::vector<String>& out)
{
    for (int i = 0; i < 128; ++i)
        out.push_back(String("@MIDI CC %1").arg(i));
    out.push_back(String("@PitchBend"));
    out.push_back(String("@ChanAfterTouch"));
}

ControlSignalSource* findHeldSource(ProcessingElement& holder, const String& name)
{
    if (ControlSignalSource* source = holder.findControlSignalSourceByName(name))
        return source;
    // The second lookup runs only when the canonical spelling exists and differs from the name
    // already tried.
    const String canonical = MidiEventModulation::canonicalSourceName(name);
    if (!canonical.isEmpty() && !(canonical == name))
        return holder.findControlSignalSourceByName(canonical);
    return nullptr;
}

ControlSignalSource* adoptSourceOnDemand(ProcessingElement& holder, ControlSignalSource* source, bool lock)
{
    // Lets makeMidiSource pass on the null it gets for a name of no MIDI source.
    if (source == nullptr)
        return nullptr;
    // Marked before it is added, so the holder never has it unmarked.
    source->setCreatedOnDemand(true);
    ScopedCriticalSection guard(lock ? &holder.getLock() : nullptr);
    holder.addControlSignalSource(source);
    return source;
}

ControlSignalSource* makeMidiSource(ProcessingElement& holder, const String& name, bool lock)
{
    return adoptSourceOnDemand(holder, MidiEventModulation::fromSourceName(name), lock);
}

namespace
{

// Notes and voice events go to the child their target names (-1: every child); the rest to all.
bool routed(const EngineEvent& e)
{
    return (isNote(e) || isVoiceEvent(e)) && e.target != -1;
}

} // namespace

bool eventsAddressChildren(const EngineEventList& events)
{
    for (const EngineEvent& e : events)
        if (routed(e))
            return true;
    return false;
}

void passEventsToChild(RenderContext& context, const EngineEventList& events, unsigned frames,
                       ProcessingElement& child, int index, bool addressed)
{
    if (!child.hasProcessingFlag(ProcessingElement::ReceivesEventBlocks))
        return;
    // With nothing addressed, the children share the one list and no copy is made.
    if (!addressed)
    {
        child.handleEventBlock(context, events, frames);
        return;
    }
    EngineEventList mine(context.getBlockArena());
    mine.reserve(events.size());
    for (const EngineEvent& e : events)
    {
        // Order is kept while filtering. With a note for target 2, child 2 gets a copy with target
        // -1, child 0 does not see it, and a controller event reaches both.
        if (!routed(e))
            mine.push_back(e);
        else if (e.target == index)
        {
            EngineEvent copy = e;
            copy.target = -1;
            mine.push_back(copy);
        }
    }
    child.handleEventBlock(context, mine, frames);
}

} // namespace zeq
