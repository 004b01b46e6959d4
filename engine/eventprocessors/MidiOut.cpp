/*
 * Copies channel and parameter events from the chain into the render context's output list,
 * leaving the incoming list as it was. The target channel is an atomic that the parameter
 * callbacks write and processEvents reads without a lock. Events that find no room are counted in
 * a second atomic.
 */
#include "engine/eventprocessors/MidiOut.h"

#include "engine/elements/ParameterTables.h"
#include "engine/events/EngineEventList.h"
#include "engine/events/EventTypes.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"

#include <algorithm>
#include <vector>

namespace zeq
{

namespace
{

// Stays 0 until registerMidiOutTable has run, so midiChannelId registers the tables before it
// reads this.
constinit unsigned midiChannelParameter = 0;

String channelText(const ParameterOwner*, int value)
{
    return value == 0 ? String("As is") : String("%1").arg(value);
}

void registerMidiOutTable()
{
    ParameterDescription<int> channel(String("MidiChannel"), 0, ParameterRange<int>{0, 16}, NoUnit, 0, false,
                                      true);
    channel.displayName = String("MIDI Channel");
    channel.formatter = &channelText;
    midiChannelParameter = ParameterRegistry::instance().registerInt(channel);
}

int getChannel(void* context, const ParameterOwner&)
{
    return static_cast<MidiOut*>(context)->getMidiChannel();
}

void setChannel(void* context, int value)
{
    static_cast<MidiOut*>(context)->setMidiChannel(value);
}

} // namespace

ZEQ_PARAMETER_TABLE(MidiOut, &registerMidiOutTable);

unsigned MidiOut::midiChannelId()
{
    registerParameterTables();
    return midiChannelParameter;
}

MidiOut::MidiOut(const String& name) : EventProcessor(String("MidiOut"), name)
{
    std::vector<ParameterInfo<int>*> ints{new ParameterInfo<int>(*this, midiChannelId(),
                                                                 ParameterGetter<int>(this, &getChannel),
                                                                 ParameterSetter<int>(this, &setChannel))};
    registerParameters(String("MidiOut"), nullptr, nullptr, &ints, nullptr);
}

MidiOut::~MidiOut()
{
    emitDestroyed();
}

void MidiOut::setMidiChannel(int channel) noexcept
{
    // Values outside the range are held at its ends: 20 becomes 16 and -3 becomes 0.
    midiChannel.store(std::clamp(channel, 0, 16), std::memory_order_relaxed);
}

unsigned MidiOut::toParameterId(unsigned index) const
{
    // Only the generic id of slot 0 is translated; other ids pass through.
    return index == Element::genericParameterId(0) ? midiChannelId() : index;
}

void MidiOut::processEvents(RenderContext& context, EngineEventList& events, unsigned)
{
    // Read once, so that a change during the loop cannot split one block over two channels.
    const int channel = getMidiChannel();
    std::uint64_t dropped = 0;
    for (const EngineEvent& e : events)
    {
        if (!isChannelOrParameterEvent(e))
            continue;
        EngineEvent copy = e;
        // Events count channels from 0, so setting 1 is stored as 0 and 16 as 15; setting 0 keeps
        // the event's own channel.
        if (channel >= 1 && channel <= 16)
            copy.channel = channel - 1;
        if (!context.addOutputEvent(copy))
            ++dropped;
    }
    if (dropped != 0)
        droppedEvents.fetch_add(dropped, std::memory_order_relaxed);
    sortEventsByTime(context.outputEvents.data(), context.outputEvents.size());
}

} // namespace zeq
