/*
 * Connects one program to a MIDI input: it binds the part's fields to registered parameters,
 * decides event by event what may pass, and forwards event blocks and rendering to the program.
 * XML loading and direct calls both go through setProgram, which stops the old voices, swaps the
 * child and gives the new one the current sample rate, bus and streaming flag. Later changes of
 * these reach the program through prepare, signalBusChanged and setStreaming. A part may have no
 * program, so the forwarding methods test for null first.
 */
#include "engine/synth/Part.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"
#include "engine/elements/ParameterTables.h"
#include "engine/events/EngineEventList.h"
#include "engine/events/EventTypes.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/synth/Program.h"
#include "engine/synth/SynthSources.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include <tinyxml2.h>

#include <algorithm>
#include <exception>
#include <memory>

namespace zeq
{

// ----- parameter table ---------------------------------------------------------------------------------

namespace
{

// Ids handed out by the parameter registry. They stay zero until registerPartTable has run, so
// read them through partTable() rather than directly.
struct PartTable
{
    unsigned midiInput = 0, midiChannel = 0, streaming = 0, outputName = 0, mute = 0, restrictKeys = 0,
             restrictVelocities = 0, lowKey = 0, highKey = 0, lowVelocity = 0, highVelocity = 0;
};

// Constant initialization puts the zeros in place before any dynamic initializer runs, so ids
// registered during static startup are not overwritten afterwards.
constinit PartTable partParameters;

// Marks an int, bool or string description as an element-level value that is saved, and strips the
// modulation and computed marks. Other flag bits stay as the description set them.
template <typename D> D saved(D d)
{
    // The bit operators promote to int, hence the cast back to the byte-sized field.
    d.flags = static_cast<uint8_t>((d.flags | ElementLevel | Saved) & ~(Modulable | Computed));
    return d;
}

unsigned intParameter(const char* name, int defaultValue, int low, int high)
{
    return ParameterRegistry::instance().registerInt(saved(ParameterDescription<int>(
        String(name), defaultValue, ParameterRange<int>{low, high}, NoUnit, 0, false, true)));
}

unsigned boolParameter(const char* name)
{
    return ParameterRegistry::instance().registerBool(
        saved(ParameterDescription<bool>(String(name), false, false, true)));
}

void registerPartTable()
{
    PartTable& t = partParameters;
    // -1 is both the default and the low end of the range here and for the channel; acceptsEvent
    // compares only when the value is 0 or more.
    t.midiInput = intParameter("MidiInput", -1, -1, 127);
    t.midiChannel = intParameter("MidiChannel", -1, -1, 15);
    t.streaming = boolParameter("Streaming");
    t.outputName = ParameterRegistry::instance().registerString(
        saved(ParameterDescription<String>(String("OutputName"), String(""), false, true)));
    t.mute = boolParameter("Mute");
    t.restrictKeys = boolParameter("RestrictKeyRange");
    t.restrictVelocities = boolParameter("RestrictVelocityRange");
    t.lowKey = intParameter("LowKey", 0, 0, 127);
    t.highKey = intParameter("HighKey", 127, 0, 127);
    t.lowVelocity = intParameter("LowVelocity", 0, 0, 127);
    t.highVelocity = intParameter("HighVelocity", 127, 0, 127);
}

const PartTable& partTable()
{
    // Registration has to come before the ids are read, since a caller may be the first to ask for
    // one.
    registerParameterTables();
    return partParameters;
}

} // namespace

ZEQ_PARAMETER_TABLE(Part, &registerPartTable);

unsigned Part::midiInputId()
{
    return partTable().midiInput;
}
unsigned Part::midiChannelId()
{
    return partTable().midiChannel;
}
unsigned Part::streamingId()
{
    return partTable().streaming;
}
unsigned Part::outputNameId()
{
    return partTable().outputName;
}
unsigned Part::muteId()
{
    return partTable().mute;
}
unsigned Part::restrictKeyRangeId()
{
    return partTable().restrictKeys;
}
unsigned Part::restrictVelocityRangeId()
{
    return partTable().restrictVelocities;
}
unsigned Part::lowKeyId()
{
    return partTable().lowKey;
}
unsigned Part::highKeyId()
{
    return partTable().highKey;
}
unsigned Part::lowVelocityId()
{
    return partTable().lowVelocity;
}
unsigned Part::highVelocityId()
{
    return partTable().highVelocity;
}

// Static callbacks between the parameter system and the private fields. The void pointer must have
// been made from a Part*, as the constructor does, because of() casts straight back without a
// check.
struct PartAccess
{
    static Part& of(void* c) { return *static_cast<Part*>(c); }
    template <int Part::*Field> static int getInt(void* c, const ParameterOwner&) { return of(c).*Field; }
    template <int Part::*Field> static void setInt(void* c, int v)
    {
        // The field is stored before the notification, so an override of eventFilterChanged sees
        // the new value.
        of(c).*Field = v;
        of(c).eventFilterChanged();
    }
    template <bool Part::*Field> static bool getBool(void* c, const ParameterOwner&) { return of(c).*Field; }
    template <bool Part::*Field> static void setBool(void* c, bool v)
    {
        of(c).*Field = v;
        of(c).eventFilterChanged();
    }
    static bool getMute(void* c, const ParameterOwner&) { return of(c).isMuted(); }
    // Mute has no field here: it lives in the synth flags, the same place isMuted() reads, so the
    // two cannot disagree.
    static void setMute(void* c, bool v) { of(c).setSynthFlag(BasicSynthElement::MuteFlag, v); }
    static bool getStreaming(void* c, const ParameterOwner&) { return of(c).streaming; }
    static void setStreaming(void* c, bool v) { of(c).setStreaming(v); }
    static void getOutput(void* c, String& out, const ParameterOwner&) { out = of(c).outputName; }
    static void setOutput(void* c, const String& v) { of(c).outputName = v; }
};

// ----- construction ------------------------------------------------------------------------------------

Part::Part(int port, int channel, bool allChannels)
    : BasicSynthElement(String("Part"), String("")), midiPort(port), midiChannel(allChannels ? -1 : channel)
{
    using A = PartAccess;
    // By now the initializer list has settled the channel: Part(0, 5, true) holds midiChannel -1,
    // while Part(0, 5, false) holds 5.
    const PartTable& t = partTable();
    std::vector<ParameterInfo<int>*> ints{
        new ParameterInfo<int>(*this, t.midiInput, {this, &A::getInt<&Part::midiPort>},
                               {this, &A::setInt<&Part::midiPort>}),
        new ParameterInfo<int>(*this, t.midiChannel, {this, &A::getInt<&Part::midiChannel>},
                               {this, &A::setInt<&Part::midiChannel>}),
        new ParameterInfo<int>(*this, t.lowKey, {this, &A::getInt<&Part::lowKey>},
                               {this, &A::setInt<&Part::lowKey>}),
        new ParameterInfo<int>(*this, t.highKey, {this, &A::getInt<&Part::highKey>},
                               {this, &A::setInt<&Part::highKey>}),
        new ParameterInfo<int>(*this, t.lowVelocity, {this, &A::getInt<&Part::lowVelocity>},
                               {this, &A::setInt<&Part::lowVelocity>}),
        new ParameterInfo<int>(*this, t.highVelocity, {this, &A::getInt<&Part::highVelocity>},
                               {this, &A::setInt<&Part::highVelocity>})};
    std::vector<ParameterInfo<bool>*> bools{
        new ParameterInfo<bool>(*this, t.streaming, {this, &A::getStreaming}, {this, &A::setStreaming}),
        new ParameterInfo<bool>(*this, t.mute, {this, &A::getMute}, {this, &A::setMute}),
        new ParameterInfo<bool>(*this, t.restrictKeys, {this, &A::getBool<&Part::restrictKeys>},
                                {this, &A::setBool<&Part::restrictKeys>}),
        new ParameterInfo<bool>(*this, t.restrictVelocities, {this, &A::getBool<&Part::restrictVelocities>},
                                {this, &A::setBool<&Part::restrictVelocities>})};
    std::vector<ParameterInfo<String>*> strings{
        new ParameterInfo<String>(*this, t.outputName, {this, &A::getOutput}, {this, &A::setOutput})};
    // The null stands where the list of float parameters would go; a part has none of its own.
    registerParameters(String("Part"), nullptr, &bools, &ints, &strings);
    setPolyphonic(false);
    setRingSize(postedEventCapacity);
    eventFilterChanged();
}

Part::~Part()
{
    // Listeners are told first, while the program pointer and the fields can still be read.
    emitDestroyed();
    // Voices stop while the program and its layers still exist.
    stopVoicesBelow(*this);
    program = nullptr;
}

// ----- program -----------------------------------------------------------------------------------------

void Part::setProgram(Program* next)
{
    // Setting the current program again must do nothing; going on would remove the very object
    // that is to be added.
    if (next == program)
        return;
    ScopedCriticalSection guard(getLock());
    if (Program* old = program)
    {
        // The pointer is cleared before the old program is taken apart, so no method of the part
        // reaches it through the field. After removeChild it must not be used, as removal destroys
        // it.
        program = nullptr;
        stopVoicesBelow(*old);
        removeChild(old);
    }
    if (next == nullptr)
        return;
    if (next->getName().isEmpty())
        next->setName(String("Program"));
    program = next;
    addChildElement(next);
    // A part that is not prepared yet skips this; its own prepare() passes the values on later.
    if (isPrepared())
        next->prepareTree(getSampleRate(), getBlockSize());
    next->setBus(0, getSignalBus());
    // The part's flag overrides whatever the incoming program had, so a program loaded with
    // streaming on goes off under a part that has it off.
    next->setStreaming(streaming);
    notifyMemorySizeChanged();
}

void Part::setStreaming(bool on)
{
    streaming = on;
    if (program != nullptr)
        program->setStreaming(on);
}

// ----- events ------------------------------------------------------------------------------------------

void Part::eventFilterChanged()
{
    // Every part filters: its input is always checked.
    setProcessingFlag(FilterEvents, true);
}

bool Part::acceptsEvent(const EngineEvent& event)
{
    // Relies on the channel message types lying without gaps between NoteOffEvent and
    // PitchBendEvent in the enumeration.
    const bool channelMessage = event.type >= NoteOffEvent && event.type <= PitchBendEvent;
    if (!channelMessage && !isVoiceEvent(event))
        return true;
    if (channelMessage)
    {
        // A negative number on either side matches anything. With midiPort 2, an event from port 1
        // is refused, while ports 2 and -1 pass. Voice events outside the channel message range
        // skip both tests.
        if (midiPort >= 0 && event.port >= 0 && event.port != midiPort)
            return false;
        if (midiChannel >= 0 && event.channel >= 0 && event.channel != midiChannel)
            return false;
    }
    if (!isNote(event))
        return true;
    // Applies to note-offs as well as note-ons, with both ends included: for 48 to 59, key 59
    // passes and key 60 is refused. Bounds that cross, such as 72 to 60, refuse all notes.
    if (restrictKeys && (event.data1 < lowKey || event.data1 > highKey))
        return false;
    // Only note-ons are tested. A note-off passes whatever its velocity; otherwise a note that was
    // let in could miss its release.
    if (restrictVelocities && isNoteOnWithVelocity(event) &&
        (event.data2 < lowVelocity || event.data2 > highVelocity))
        return false;
    return true;
}

void Part::handleEvents(RenderContext& context, const EngineEventList& events, unsigned frames)
{
    BasicSynthElement::handleEvents(context, events, frames);
    // The program gets the block only if it asks for event blocks by flag, and after the part has
    // handled it.
    if (program != nullptr && program->hasProcessingFlag(ReceivesEventBlocks))
        program->handleEventBlock(context, events, frames);
}

ControlSignalSource* Part::findControlSignalSource(const String& name, bool lock)
{
    // A source already held wins over making a new one, so repeated lookups of a name share one
    // source. The base lookup comes last.
    if (ControlSignalSource* held = findHeldSource(*this, name))
        return held;
    if (ControlSignalSource* made = makeMidiSource(*this, name, lock))
        return made;
    return BasicSynthElement::findControlSignalSource(name, lock);
}

void Part::collectControlSignalSourceNames(std::vector<String>& out)
{
    appendMidiSourceNames(out);
}

// ----- render ------------------------------------------------------------------------------------------

void Part::prepare()
{
    BasicSynthElement::prepare();
    if (program != nullptr)
        program->prepareTree(getSampleRate(), getBlockSize());
}

void Part::signalBusChanged()
{
    // The program writes to the bus it was given, not to one passed at render time, so it must be
    // pointed at the new bus here.
    if (program != nullptr)
        program->setBus(0, getSignalBus());
}

void Part::renderBlock(RenderContext& context, unsigned frames, ProcessingElementState& baseState)
{
    // The callback ignores its bus argument because the program already holds the signal bus as
    // its bus 0.
    renderSignal(context, frames, baseState, true,
                 [&](Bus&)
                 {
                     if (program != nullptr)
                         program->render(context, frames);
                 });
}

// ----- XML ---------------------------------------------------------------------------------------------

void Part::writeChildren(tinyxml2::XMLElement& node, XmlSaveContext& context)
{
    if (program != nullptr && program->isSaved())
        program->writeXml(node, context);
}

bool Part::readChildren(tinyxml2::XMLElement& node, XmlLoadContext& context, int version)
{
    // The old program goes before anything is read, so a failed load leaves the part empty rather
    // than with its former program.
    setProgram(nullptr);
    ElementRegistry& registry = ElementRegistry::instance();
    for (tinyxml2::XMLElement* child = node.FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement())
    {
        const String tag(child->Name());
        // Children with unknown tags are skipped, not treated as errors.
        if (!registry.contains(tag))
            continue;
        std::unique_ptr<Element> created;
        try
        {
            created.reset(registry.create(tag));
        }
        catch (const std::exception&)
        {
            return false;
        }
        auto* read = dynamic_cast<Program*>(created.get());
        // A known element of another kind is destroyed by the unique_ptr as the loop goes on.
        if (read == nullptr)
            continue;
        // The program is read in full before it is attached; on failure the unique_ptr still owns
        // it and deletes it.
        if (!created->readXml(*child, context, version))
            return false;
        // Ownership is given up just before setProgram makes it a child, so it is never deleted
        // twice. The first program found ends the loop.
        created.release();
        setProgram(read);
        return true;
    }
    // No program among the children is a valid result and leaves the part empty.
    return true;
}

} // namespace zeq
