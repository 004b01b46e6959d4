#pragma once

#include "utils/text/String.h"

#include <cstddef>
#include <vector>

namespace zeq
{

class ControlSignalSource;
class EngineEventList;
class ProcessingElement;
class RenderContext;

// The source names the program, part, parts group and synth offer: "@MIDI CC %1" for 0 to 127,
// then "@PitchBend" and "@ChanAfterTouch".
void appendMidiSourceNames(std::vector<String>& out);

// A control-signal source of the holder with that name (or the canonical name of the same MIDI
// source: "@Midi CC 7" is "@MIDI CC 7"), or null.
ControlSignalSource* findHeldSource(ProcessingElement& holder, const String& name);

// A source made on demand: marked so and added to the holder (under its tree lock when lock is
// set); returns it.
ControlSignalSource* adoptSourceOnDemand(ProcessingElement& holder, ControlSignalSource* source, bool lock);

// The MIDI source a name designates, made on demand: marked so, added to the holder (under its
// tree lock when lock is set) and returned; null for a name of no MIDI source.
ControlSignalSource* makeMidiSource(ProcessingElement& holder, const String& name, bool lock);

// Hands the block's events to each child. Notes and voice events whose target is child i's index
// go to it alone, as events for everything below it (target -1); those for -1 and every other
// kind go to all. Filtered lists come from the block arena, only when some event is addressed.
bool eventsAddressChildren(const EngineEventList& events);
void passEventsToChild(RenderContext& context, const EngineEventList& events, unsigned frames,
                       ProcessingElement& child, int index, bool addressed);

template <typename Child>
void passEventsToChildren(RenderContext& context, const EngineEventList& events, unsigned frames,
                          const std::vector<Child*>& children)
{
    const bool addressed = eventsAddressChildren(events);
    for (std::size_t i = 0; i < children.size(); ++i)
        if (children[i] != nullptr)
            passEventsToChild(context, events, frames, *children[i], static_cast<int>(i), addressed);
}

} // namespace zeq
