/*
 * Runs the root of the processing tree: it keeps the transport, hands events and audio to its
 * top-level elements, and saves and loads them as XML. Control calls such as setPlaying set their
 * flag at once and post an event; handleEvents later combines events, count-in and host transport
 * into the block's TransportInfo and an event list for the elements. renderBlock runs the elements
 * in list order on bus 0. The audio calls never wait for the lock: when it is taken,
 * handleEventBlock queues its events, while render and handleEvents return.
 */
#include "engine/processing/Engine.h"
#include "engine/processing/EngineType.h"

#include "engine/processing/modulation/MidiEventModulation.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"
#include "engine/elements/ParameterTables.h"
#include "engine/events/EngineEventList.h"
#include "engine/events/EventTypes.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/processing/modulation/ControlSignalSource.h"
#include "engine/processing/modulation/MidiEventModulation.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/render/RenderThread.h"
#include "utils/vector/Vector.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <exception>

namespace zeq
{

// ----- parameter table ---------------------------------------------------------------------------------

namespace
{

// Registry ids of the engine's parameters. A field is 0 until registerEngineTable has run, so
// readers go through engineTable().
struct EngineTable
{
    unsigned displayName = 0;
    unsigned meterNumerator = 0;
    unsigned meterDenominator = 0;
    unsigned globalTune = 0;
    unsigned tempo = 0;
    unsigned playing = 0;
    unsigned recording = 0;
    unsigned autoPlay = 0;
};

// Sets ElementLevel, clears Modulable and Computed, and sets or clears Saved as asked; the other
// bits keep their value. Call it before handing the description to the registry.
template <typename D> void elementLevelSaved(D& description, bool saved)
{
    std::uint8_t f = static_cast<std::uint8_t>((description.flags | ElementLevel) & ~(Modulable | Computed));
    f = saved ? static_cast<std::uint8_t>(f | Saved) : static_cast<std::uint8_t>(f & ~Saved);
    description.flags = f;
}

// constinit makes the zeros part of constant initialization, so no dynamic initializer can run
// later and wipe ids that another file's start-up code caused to be registered.
constinit EngineTable engineParameters;

void registerEngineTable()
{
    ParameterRegistry& registry = ParameterRegistry::instance();
    EngineTable& t = engineParameters;

    ParameterDescription<String> displayName(String("DisplayName"), String("Default"), false, true);
    elementLevelSaved(displayName, true);
    t.displayName = registry.registerString(displayName);

    ParameterDescription<int> numerator(String("MeterNumerator"), 4, ParameterRange<int>{1, 99}, NoUnit, 0,
                                        false, true);
    elementLevelSaved(numerator, true);
    t.meterNumerator = registry.registerInt(numerator);

    ParameterDescription<int> denominator(String("MeterDenominator"), 4, ParameterRange<int>{1, 16}, NoUnit,
                                          0, false, true);
    elementLevelSaved(denominator, true);
    t.meterDenominator = registry.registerInt(denominator);

    // Two semitones either side of 440 Hz: 440 * 2^(-2/12) is about 391.995 and 440 * 2^(2/12)
    // about 493.883. The description and the mapper take the same range object, so they cannot
    // disagree.
    const ParameterRange<float> tuneRange{391.99542f, 493.8833f};
    ParameterDescription<float> globalTune(String("GlobalTune"), 440.0f, tuneRange, Hertz, 0,
                                           boost::shared_ptr<ParameterMapper>(new LogMapper(tuneRange, 0.0)),
                                           false, true);
    elementLevelSaved(globalTune, true);
    t.globalTune = registry.registerFloat(globalTune);

    ParameterDescription<float> tempo(String("Tempo"), 120.0f, ParameterRange<float>{10.0f, 400.0f}, NoUnit,
                                      0, {}, false, true);
    elementLevelSaved(tempo, true);
    t.tempo = registry.registerFloat(tempo);

    // Playing and Recording are registered without Saved: they are running transport state, not
    // settings of the engine.
    ParameterDescription<bool> playing(String("Playing"), false, false, true);
    elementLevelSaved(playing, false);
    t.playing = registry.registerBool(playing);

    ParameterDescription<bool> recording(String("Recording"), false, false, true);
    elementLevelSaved(recording, false);
    t.recording = registry.registerBool(recording);

    ParameterDescription<bool> autoPlay(String("AutoPlay"), true, false, true);
    elementLevelSaved(autoPlay, true);
    t.autoPlay = registry.registerBool(autoPlay);
}

// The way to the ids: registration is requested on every call before the table is returned, so a
// caller cannot read ids that are still 0.
const EngineTable& engineTable()
{
    registerParameterTables();
    return engineParameters;
}

// Atomic because it can be set while findControlSignalSource loads it; null means that no factory
// is installed.
std::atomic<Engine::OnDemandSourceFactory> onDemandFactory{nullptr};

// Controller 120 is MIDI's All Sound Off. setPlaying posts it when a stop arrives while the
// transport is already stopped.
EngineEvent allSoundOff()
{
    EngineEvent e = makeEvent(ControllerEvent, 0);
    e.port = -1;
    e.channel = -1;
    e.data1 = 120;
    e.data2 = 127;
    return e;
}

} // namespace

ZEQ_PARAMETER_TABLE(Engine, &registerEngineTable);

unsigned Engine::displayNameId()
{
    return engineTable().displayName;
}
unsigned Engine::meterNumeratorId()
{
    return engineTable().meterNumerator;
}
unsigned Engine::meterDenominatorId()
{
    return engineTable().meterDenominator;
}
unsigned Engine::globalTuneId()
{
    return engineTable().globalTune;
}
unsigned Engine::tempoId()
{
    return engineTable().tempo;
}
unsigned Engine::playingId()
{
    return engineTable().playing;
}
unsigned Engine::recordingId()
{
    return engineTable().recording;
}
unsigned Engine::autoPlayId()
{
    return engineTable().autoPlay;
}

// Replaces any earlier factory. With null, findControlSignalSource can create only the sources
// that MidiEventModulation knows by name.
void Engine::setOnDemandSourceFactory(OnDemandSourceFactory factory) noexcept
{
    onDemandFactory.store(factory);
}

// Bindings of the engine's parameters, all in the owner form.
struct EngineParameterAccess
{
    // The pointer must have been an Engine* when it became void*, as `this` is in the constructor.
    // A pointer to a base class passed here would be cast back to the wrong type.
    static Engine& of(void* c) { return *static_cast<Engine*>(c); }

    static void getDisplayName(void* c, String& out, const ParameterOwner&) { out = of(c).displayName; }
    static void setDisplayName(void* c, const String& v) { of(c).displayName = v; }
    static int getNumerator(void* c, const ParameterOwner&) { return of(c).meterNumerator; }
    static void setNumerator(void* c, int v) { of(c).meterNumerator = v; }
    static int getDenominator(void* c, const ParameterOwner&) { return of(c).meterDenominator; }
    static void setDenominator(void* c, int v) { of(c).meterDenominator = v; }
    static float getGlobalTune(void* c, const ParameterOwner&) { return of(c).globalTune; }
    static void setGlobalTune(void* c, float v) { of(c).globalTune = v; }
    // Reads the tempo in force, which is the host's during sync, while the setter below always
    // records the engine's own tempo. A value written during sync is therefore not what the next
    // read returns.
    static float getTempo(void* c, const ParameterOwner&) { return static_cast<float>(of(c).tempo); }
    static void setTempo(void* c, float v) { of(c).setTempoParameter(v); }
    static float getMemorySize(void* c, const ParameterOwner&) { return of(c).getTotalMemoryUsageMb(); }
    static bool getSyncToHost(void* c, const ParameterOwner&) { return of(c).syncToHost != 0; }
    static void setSyncToHost(void* c, bool v) { of(c).setSyncToHost(v); }
    static bool getPlaying(void* c, const ParameterOwner&) { return of(c).playing.load() != 0; }
    static void setPlaying(void* c, bool v) { of(c).setPlaying(v); }
    static bool getRecording(void* c, const ParameterOwner&) { return of(c).recording.load() != 0; }
    static void setRecording(void* c, bool v) { of(c).setRecording(v); }
    static bool getAutoPlay(void* c, const ParameterOwner&) { return of(c).autoPlay != 0; }
    static void setAutoPlay(void* c, bool v) { of(c).autoPlay = v ? 1 : 0; }
};

// ----- construction ------------------------------------------------------------------------------------

Engine::Engine(const String& name) : ProcessingElement(String("Engine"), name), displayName("Default Multi")
{
    // Whatever links the engine reads an engine saved inside a tree.
    registerEngineType();
    setRingSize(ringCapacity);
    setProcessingFlag(ReceivesEventBlocks, true);

    using A = EngineParameterAccess;
    // Going through engineTable() here ensures that the ids are valid before the first
    // ParameterInfo is built from them.
    const EngineTable& t = engineTable();
    std::vector<ParameterInfo<String>*> strings{
        new ParameterInfo<String>(*this, t.displayName, ParameterGetter<String>(this, &A::getDisplayName),
                                  ParameterSetter<String>(this, &A::setDisplayName))};
    std::vector<ParameterInfo<int>*> ints{
        new ParameterInfo<int>(*this, t.meterNumerator, ParameterGetter<int>(this, &A::getNumerator),
                               ParameterSetter<int>(this, &A::setNumerator)),
        new ParameterInfo<int>(*this, t.meterDenominator, ParameterGetter<int>(this, &A::getDenominator),
                               ParameterSetter<int>(this, &A::setDenominator))};
    // Memory size gets an empty setter: its value is worked out by getTotalMemoryUsageMb on
    // reading and cannot be written through the binding.
    std::vector<ParameterInfo<float>*> floats{
        new ParameterInfo<float>(*this, t.globalTune, ParameterGetter<float>(this, &A::getGlobalTune),
                                 ParameterSetter<float>(this, &A::setGlobalTune)),
        new ParameterInfo<float>(*this, t.tempo, ParameterGetter<float>(this, &A::getTempo),
                                 ParameterSetter<float>(this, &A::setTempo)),
        new ParameterInfo<float>(*this, Element::memorySizeId(),
                                 ParameterGetter<float>(this, &A::getMemorySize), ParameterSetter<float>())};
    std::vector<ParameterInfo<bool>*> bools{
        new ParameterInfo<bool>(*this, ProcessingElement::syncToHostId(),
                                ParameterGetter<bool>(this, &A::getSyncToHost),
                                ParameterSetter<bool>(this, &A::setSyncToHost)),
        new ParameterInfo<bool>(*this, t.playing, ParameterGetter<bool>(this, &A::getPlaying),
                                ParameterSetter<bool>(this, &A::setPlaying)),
        new ParameterInfo<bool>(*this, t.recording, ParameterGetter<bool>(this, &A::getRecording),
                                ParameterSetter<bool>(this, &A::setRecording)),
        new ParameterInfo<bool>(*this, t.autoPlay, ParameterGetter<bool>(this, &A::getAutoPlay),
                                ParameterSetter<bool>(this, &A::setAutoPlay))};
    registerParameters(String("Engine"), &floats, &bools, &ints, &strings);
}

Engine::~Engine()
{
    // Announced first, while the members are still intact for whoever listens.
    emitDestroyed();
    storedAutomationXml.reset();
    // The list holds plain pointers, so clearing it destroys no element; it only makes sure that
    // none is reachable through it while the base classes are torn down.
    topLevelElements.clear();
}

// ----- parameter setters -------------------------------------------------------------------------------

void Engine::setTempoParameter(float value)
{
    // ownTempo remembers the value even during sync, when the host's tempo stays in force. Setting
    // 90 while the host runs at 120 leaves tempo at 120, and setSyncToHost(false) then brings back
    // 90.
    ownTempo = value;
    if (syncToHost == 0)
        tempo = value;
}

void Engine::setSyncToHost(bool on)
{
    // Turning sync on changes no tempo here; handleEvents takes over the host's values in its next
    // block. Turning it off restores the engine's own tempo at once.
    syncToHost = on ? 1 : 0;
    if (!on)
    {
        tempo = ownTempo;
        notifyParameterChanged(tempoId(), true);
    }
}

void Engine::setPlaying(bool on)
{
    // The flag changes before the event is handled, so getters see the new state immediately.
    // handleEvents then finds it already set and sends no second notification.
    const bool wasPlaying = playing.exchange(on ? 1 : 0) != 0;
    if (on)
    {
        postEvent(makeEvent(StartEvent, 0));
        return;
    }
    // Must follow the exchange above, which has already cleared playing; that is why this branch
    // sets it back to 1. A second stop, with recording now off, really stops.
    if (recording.load() != 0)
    {
        // Stopping while recording only ends the recording.
        playing.store(1);
        recording.store(0);
        notifyParameterChanged(recordingId(), false);
        postEvent(makeEvent(RecordOffEvent, 0));
        return;
    }
    // A stop while already stopped serves as a panic button: it also silences whatever still
    // sounds.
    postEvent(makeEvent(StopEvent, 0));
    if (!wasPlaying)
        postEvent(allSoundOff());
}

void Engine::setRecording(bool on)
{
    // The RecordOnEvent handler in handleEvents does not touch this flag, so it has to be set
    // here. The handler only starts the count-in if the transport is stopped.
    recording.store(on ? 1 : 0);
    postEvent(makeEvent(on ? RecordOnEvent : RecordOffEvent, 0));
}

void Engine::setPosition(double quarterNotes)
{
    // Neither position member is written here; LocateEvent changes both in handleEvents, at a
    // known time within a block.
    EngineEvent e = makeEvent(LocateEvent, 0);
    e.setSongPosition(quarterNotes);
    postEvent(e);
}

// ----- top-level elements ------------------------------------------------------------------------------

void Engine::adopt(ProcessingElement& element)
{
    // An element joining a prepared engine has missed prepare() and setBus(), so both are made up
    // for here. In an unprepared engine it gets them with the rest of the tree.
    addChildElement(&element);
    if (isPrepared())
    {
        element.prepareTree(getSampleRate(), getBlockSize());
        element.setBus(0, getBus(0));
    }
    notifyMemorySizeChanged();
}

void Engine::addElement(ProcessingElement* element)
{
    // Null and the engine itself are ignored. The list is not searched for duplicates, so the
    // caller must not add an element twice: it would be rendered twice per block.
    if (element == nullptr || element == this)
        return;
    topLevelElements.push_back(element);
    adopt(*element);
}

void Engine::addElement(const boost::shared_ptr<ProcessingElement>& element)
{
    addElement(element.get());
}

void Engine::replaceElement(ProcessingElement* element)
{
    // An element that is already top-level is left alone; otherwise the name search below could
    // find the element itself.
    if (element == nullptr || element == this ||
        std::find(topLevelElements.begin(), topLevelElements.end(), element) != topLevelElements.end())
        return;
    auto same = std::find_if(topLevelElements.begin(), topLevelElements.end(),
                             [&](ProcessingElement* e) { return e->getName() == element->getName(); });
    if (same != topLevelElements.end())
    {
        // The new element takes over the old one's slot, which keeps its place in the rendering
        // order. The slot is overwritten before the old child is removed, so the list never points
        // to a removed element.
        ProcessingElement* old = *same;
        *same = element;
        if (old != element)
            removeChild(old);
    }
    else
    {
        // No top-level element has this name, but another child may, such as a control source. It
        // is removed so that lookup by name stays unambiguous, and the loop ends there rather than
        // walk on through a list it has changed.
        for (const auto& child : getChildren())
            if (child->getName() == element->getName())
            {
                removeChild(child.get());
                break;
            }
        topLevelElements.push_back(element);
    }
    adopt(*element);
}

void Engine::removeElement(ProcessingElement* element)
{
    auto it = std::find(topLevelElements.begin(), topLevelElements.end(), element);
    if (element == nullptr || it == topLevelElements.end())
        return;
    // Taken off the list before it stops being a child, so the list holds no pointer to an element
    // that removal may release.
    topLevelElements.erase(it);
    removeChild(element);
    notifyMemorySizeChanged();
}

void Engine::removeAllElements()
{
    // The swap empties the member first. The loop then walks a local copy, and anything that
    // reacts to a removal sees an engine without top-level elements.
    std::vector<ProcessingElement*> current;
    current.swap(topLevelElements);
    for (ProcessingElement* element : current)
        removeChild(element);
    notifyMemorySizeChanged();
}

// ----- element operations ------------------------------------------------------------------------------

void Engine::reset()
{
    Element::reset();
    for (ProcessingElement* element : topLevelElements)
        element->reset();
}

void Engine::prepare()
{
    // The base goes first; the elements are then prepared with the sample rate and block size the
    // engine reports.
    ProcessingElement::prepare();
    for (ProcessingElement* element : topLevelElements)
        element->prepareTree(getSampleRate(), getBlockSize());
}

void Engine::setBus(unsigned index, Bus* bus)
{
    ProcessingElement::setBus(index, bus);
    // Only bus 0 is shared with the elements; a change to another bus stops at the engine.
    if (index == 0)
        for (ProcessingElement* element : topLevelElements)
            element->setBus(0, getBus(0));
}

ControlSignalSource* Engine::findControlSignalSource(const String& sourceName, bool takeLock)
{
    // A child with this name ends the search even if it is not a control source. The cast then
    // gives null and nothing is created, so two children never share the name.
    for (const auto& child : getChildren())
        if (child->getName() == sourceName)
            return dynamic_cast<ControlSignalSource*>(child.get());
    // "@Midi CC 7" names the source made as "@MIDI CC 7": one source per controller.
    const String canonical = MidiEventModulation::canonicalSourceName(sourceName);
    if (!canonical.isEmpty() && !(canonical == sourceName))
        for (const auto& child : getChildren())
            if (child->getName() == canonical)
                return dynamic_cast<ControlSignalSource*>(child.get());
    // Nothing exists under either spelling, so a source is made: MIDI names first, then the
    // installed factory. Null from both means that the name is unknown.
    ControlSignalSource* source = MidiEventModulation::fromSourceName(sourceName);
    if (source == nullptr)
    {
        const OnDemandSourceFactory factory = onDemandFactory.load();
        source = factory != nullptr ? factory(sourceName) : nullptr;
    }
    if (source == nullptr)
        return nullptr;
    source->setCreatedOnDemand(true);
    // Under the lock, a block that arrives while the source is being added is skipped or queued
    // instead of meeting a half-changed list. With takeLock false, the caller has to provide that
    // exclusion.
    if (takeLock)
    {
        ScopedCriticalSection guard(lock);
        addControlSignalSource(source);
    }
    else
        addControlSignalSource(source);
    return source;
}

void Engine::reportError(Error* error)
{
    if (error == nullptr)
        return;
    // The path is extended before the error goes either way, so stored and directly emitted errors
    // look the same to a listener.
    error->setSource(joinSourcePath(String(""), error->getSource()));
    if (errorReported.hasSlots())
        errorReported.emit(error);
    else
        getExtension().storedErrors.emplace_back(error);
}

void Engine::forwardStoredErrors()
{
    ElementExtension* extension = findExtension();
    if (extension == nullptr || !errorReported.hasSlots())
        return;
    auto& stored = extension->storedErrors;
    // hasSlots is asked again on each round because a listener may disconnect while handling an
    // error; the errors not yet sent then stay stored. They go out oldest first.
    while (!stored.empty() && errorReported.hasSlots())
    {
        // Release comes before erase, or erasing the entry would delete the error about to be
        // emitted. Erasing before the emit also keeps a nested call from sending it again.
        Error* error = stored.front().release();
        stored.erase(stored.begin());
        errorReported.emit(error);
    }
}

void Engine::initialize()
{
    Element::initialize();
    // Automation found by readXml waits until here, when the tree has been loaded, and is applied
    // once: the stored document is dropped afterwards.
    if (automation != nullptr && storedAutomationXml)
    {
        if (tinyxml2::XMLElement* node = storedAutomationXml->FirstChildElement("Automation"))
            automation->read(*node);
        storedAutomationXml.reset();
    }
}

// ----- XML ---------------------------------------------------------------------------------------------

void Engine::writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context)
{
    ProcessingElement::writeXml(parent, context);
    // The base has just appended the engine's own node to parent, so it is the last child;
    // elements and automation go inside it.
    tinyxml2::XMLElement* node = parent.LastChildElement();
    if (node == nullptr)
        return;
    for (ProcessingElement* element : topLevelElements)
        if (element->isSaved())
            element->writeXml(*node, context);
    if (automation != nullptr)
    {
        // A node made by NewElement is not yet part of the tree. If there is nothing to write it
        // is deleted, so no empty Automation node is saved.
        tinyxml2::XMLElement* data = node->GetDocument()->NewElement("Automation");
        if (automation->write(*data))
            node->InsertEndChild(data);
        else
            node->GetDocument()->DeleteNode(data);
    }
}

bool Engine::readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version)
{
    bool ok = ProcessingElement::readXml(node, context, version);
    // Loading replaces the top-level elements and does not merge with them. The base has to read
    // first, since the loop below leaves sources and processors to it.
    removeAllElements();
    ElementRegistry& registry = ElementRegistry::instance();
    for (tinyxml2::XMLElement* child = node.FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement())
    {
        const String tag(child->Name());
        if (!registry.contains(tag))
            continue;
        Element* created = nullptr;
        try
        {
            created = registry.create(tag);
        }
        catch (const std::exception&)
        {
            // One bad child does not end the load: it is skipped, the rest are still read, and the
            // result reports false.
            ok = false;
            continue;
        }
        if (created == nullptr)
            continue;
        auto* element = dynamic_cast<ProcessingElement*>(created);
        // Sources and processors belong to the containers that the base class has read.
        if (element == nullptr || dynamic_cast<ControlSignalSource*>(created) != nullptr)
        {
            delete created;
            continue;
        }
        // Until addElement takes it, the new object belongs to this loop, so each path that does
        // not add it must delete it.
        if (created->readXml(*child, context, version))
            addElement(element);
        else
        {
            delete created;
            ok = false;
        }
    }
    if (automation != nullptr)
        if (tinyxml2::XMLElement* data = node.FirstChildElement("Automation"))
        {
            // A tinyxml2 node lives only as long as its document, and the loaded one may be gone
            // by the time initialize runs. The deep clone goes into a document that the engine
            // owns.
            auto document = std::make_unique<tinyxml2::XMLDocument>();
            document->InsertEndChild(data->DeepClone(document.get()));
            storedAutomationXml = std::move(document);
        }
    return ok;
}

// ----- audio thread ------------------------------------------------------------------------------------

void Engine::handleEventBlock(RenderContext& context, const EngineEventList& events, unsigned frames)
{
    const RenderThreadScope rendering;
    ScopedTryLock guard(lock);
    if (guard.isEntered())
    {
        ProcessingElement::handleEventBlock(context, events, frames);
        return;
    }
    // Busy: the events wait in the ring and take effect at the start of the next rendered block.
    for (const EngineEvent& e : events)
    {
        EngineEvent queued = e;
        queued.time = 0;
        postEvent(queued);
    }
}

void Engine::render(RenderContext& context, unsigned frames)
{
    ScopedTryLock guard(lock);
    if (!guard.isEntered())
        return;
    // Runs before the base renders, so the elements read input that has already been cleaned.
    silenceNonFiniteInput(frames);
    ProcessingElement::render(context, frames);
}

void Engine::silenceNonFiniteInput(unsigned frames)
{
    // What comes in from the host or an upstream plug-in may hold NaN or infinite samples; one
    // of them reaching a filter or a feedback path would poison every later block.
    for (Bus* bus : getBuses())
    {
        // Silent buses and missing channels need no pass. The frame count is limited to the bus's
        // own length, so a longer request cannot run past its buffers.
        if (bus == nullptr || bus->isSilent() || bus->channels == nullptr)
            continue;
        const std::uint32_t n = std::min<std::uint32_t>(frames, bus->getNumFrames());
        for (std::uint32_t c = 0; c < bus->getChannelCount(); ++c)
            if (bus->channels[c] != nullptr)
                vecZeroNonFinite(n, bus->channels[c]);
    }
}

void Engine::renderBlock(RenderContext& context, unsigned frames, ProcessingElementState&)
{
    for (ProcessingElement* element : topLevelElements)
        element->render(context, frames);
}

// Arms a count-in of about four beats; spb is samples per beat and must be above 0. At 120 BPM and
// 48 kHz spb is 24000: countInSamples becomes 94800 (3.95 beats) and position -(96000 + 1) /
// 24000, just before -4. Playback thus begins slightly ahead of beat 0, while position keeps
// counting up towards it.
void Engine::armCountIn(double spb)
{
    countInActive = 1;
    countInSamples = static_cast<std::int32_t>(spb * 3.95);
    position = -(std::trunc(spb * 4.0) + 1.0) / spb;
}

void Engine::handleEvents(RenderContext& context, const EngineEventList& events, unsigned frames)
{
    ScopedTryLock guard(lock);
    if (!guard.isEntered())
        return;

    ProcessingElement::handleEvents(context, events, frames);

    EngineEventList generated(context.getBlockArena());
    const double rate = getSampleRate() > 0.0f ? getSampleRate() : context.getSampleRate();
    // Samples per quarter note: 60 / 120 * 48000 = 24000. It stays 0 without a tempo or rate, and
    // every division by it is guarded.
    const double spb = tempo > 0.0 && rate > 0.0 ? 60.0 / tempo * rate : 0.0;
    // Without a rate there is no time base: positions stay where they are.
    auto quarters = [spb](std::uint64_t t)
    {
        return spb > 0.0 ? double(t) / spb : 0.0;
    };
    // Generated events go to the elements only. The loop below walks the incoming list, so each
    // branch that generates an event must also change the engine's own state itself.
    auto generate = [&generated](std::int32_t type, std::uint64_t t)
    {
        generated.push_back(makeEvent(type, t));
    };
    TransportInfo& transport = context.transport;

    // position is the song position at the block's first sample. An event at offset t therefore
    // subtracts quarters(t) to set it and adds quarters(t) to read the position at t. Locating to
    // 8 at offset 240, with 24000 samples per beat, gives 8 - 0.01 = 7.99, and 240 samples into
    // the block the song is at 8.
    for (const EngineEvent& e : events)
    {
        const std::uint64_t t = e.time;
        switch (e.type)
        {
        case ControllerEvent:
            // Controller 117 stops and rewinds to 0, ending a recording as well.
            if (e.data1 == 117)
            {
                generate(StopEvent, t);
                storedPosition = 0.0;
                position = 0.0 - quarters(t);
                transport.positionChanged = 1;
                if (playing.load() != 0)
                {
                    playing.store(0);
                    notifyParameterChanged(playingId(), false);
                }
                if (recording.load() != 0)
                {
                    recording.store(0);
                    generate(RecordOffEvent, t);
                    notifyParameterChanged(recordingId(), false);
                }
            }
            else if (e.data1 == 118)
            {
                // Controller 118 toggles playback. While recording it ends only the recording and
                // playback goes on, as in setPlaying(false); the next one stops and remembers the
                // place.
                if (playing.load() == 0)
                {
                    generate(StartEvent, t);
                    position = storedPosition - quarters(t);
                    playing.store(1);
                    notifyParameterChanged(playingId(), false);
                }
                else if (recording.load() != 0)
                {
                    generate(RecordOffEvent, t);
                    recording.store(0);
                    notifyParameterChanged(recordingId(), false);
                }
                else
                {
                    generate(StopEvent, t);
                    storedPosition = position + quarters(t);
                    playing.store(0);
                    notifyParameterChanged(playingId(), false);
                }
            }
            else if (e.data1 == 119)
            {
                // Controller 119 toggles recording, with a count-in when starting from a stop. The
                // flag is flipped only after this test has read its old value.
                if (recording.load() == 0)
                {
                    generate(RecordOnEvent, t);
                    if (playing.load() == 0 && spb > 0.0)
                        armCountIn(spb);
                }
                else
                    generate(RecordOffEvent, t);
                recording.store(recording.load() != 0 ? 0 : 1);
                notifyParameterChanged(recordingId(), false);
            }
            break;
        case StartEvent:
            // Resumes from the place the last stop or locate remembered. This matters because
            // position goes on advancing while the transport is stopped.
            position = storedPosition - quarters(t);
            if (playing.load() == 0)
            {
                playing.store(1);
                notifyParameterChanged(playingId(), true);
            }
            break;
        case StopEvent:
            // A stop also cancels a count-in that is still running.
            countInActive = 0;
            storedPosition = position + quarters(t);
            if (playing.load() != 0)
            {
                playing.store(0);
                notifyParameterChanged(playingId(), false);
            }
            break;
        case RecordOnEvent:
            if (playing.load() == 0 && spb > 0.0)
                armCountIn(spb);
            break;
        case LocateEvent:
            storedPosition = e.getSongPosition();
            position = storedPosition - quarters(t);
            transport.positionChanged = 1;
            break;
        default:
            break;
        }
    }

    // Count-in.
    if (countInActive != 0 && playing.load() == 0)
    {
        // True when the count runs out inside this block, so StartEvent gets its exact offset: 100
        // samples left in a 512-frame block start it at 100. With exactly 512 left, the start
        // falls on offset 0 of the next block.
        if (static_cast<std::uint32_t>(countInSamples) < frames)
        {
            countInActive = 0;
            generate(StartEvent, static_cast<std::uint32_t>(countInSamples));
            playing.store(1);
            notifyParameterChanged(playingId(), false);
        }
        countInSamples -= static_cast<std::int32_t>(frames);
    }
    else
        countInActive = 0;

    context.setTuningReference(globalTune);

    // Tempo and time signature.
    if (syncToHost != 0)
    {
        // tempo was last assigned from this same float, so the exact comparison holds until the
        // host really changes it, and listeners are told once per change.
        if (double(transport.tempo) != tempo)
        {
            tempo = transport.tempo;
            notifyParameterChanged(tempoId(), true);
        }
        if (static_cast<std::int32_t>(transport.timeSigNumerator) != meterNumerator)
        {
            meterNumerator = static_cast<std::int32_t>(transport.timeSigNumerator);
            notifyParameterChanged(meterNumeratorId(), true);
        }
        if (static_cast<std::int32_t>(transport.timeSigDenominator) != meterDenominator)
        {
            meterDenominator = static_cast<std::int32_t>(transport.timeSigDenominator);
            notifyParameterChanged(meterDenominatorId(), true);
        }
    }
    else
        transport.tempo = static_cast<float>(tempo);

    // The transport of this block.
    const std::int32_t hostState = transport.playState;
    // Bar length in quarter notes: 4/4 gives 4, 6/8 gives 3. A zero denominator gives 0, which
    // skips the bar calculation below.
    const double bar = meterDenominator != 0 ? double(meterNumerator) / double(meterDenominator) * 4.0 : 0.0;
    // Must come before playPosition is overwritten below, since it saves the position the host
    // supplied. While the host plays (state 1), its values are kept.
    if (hostState != -1)
        transport.songPosition = transport.playPosition;
    if (hostState != 1)
    {
        transport.playPosition = position;
        if (bar > 0.0)
        {
            transport.positionInBar = std::fmod(position, bar);
            // Beats left to the next bar. At 5.5 in 4/4, fmod gives 1.5 and m is 2.5: 60000
            // samples to the bar and 12000 to the beat at 24000 per beat. The outer fmod gives 0
            // exactly on a bar line and handles the negative positions of a count-in: -1 gives 4 +
            // 1 = 5, then 1.
            const double m = std::fmod(bar - std::fmod(position, bar), bar);
            transport.samplesToNextBar = spb * m;
            transport.samplesToNextBeat = spb * (m - std::floor(m));
        }
        if (hostState == -1)
            transport.songPosition = playing.load() != 0 ? position : storedPosition;
    }
    const bool hostPlays = hostState == 1;
    // Due only in the block where the host starts or stops, judged against the previous block, so
    // a manual start or stop in between is not overridden.
    const bool autoPlayDue = autoPlay != 0 && (hostWasPlaying != 0) != hostPlays;
    // Replaces the host's state with the engine's own, which is why hostState was copied earlier.
    transport.playState = playing.load() != 0 ? 1 : 0;

    midiState.handleEvents(context, events);

    // With nothing generated, the incoming list is passed on as it is, without merging or sorting.
    if (generated.empty() && !autoPlayDue)
    {
        for (ProcessingElement* element : topLevelElements)
            if (element->hasProcessingFlag(ReceivesEventBlocks))
                element->handleEventBlock(context, events, frames);
    }
    else
    {
        generated.insert(0, events.data(), events.size());
        if (autoPlayDue)
        {
            generate(hostPlays ? StartEvent : StopEvent, 0);
            // The playing flag and the play state already written above are brought up to date
            // here, because the generated event never returns to the engine's own loop.
            playing.store(hostPlays ? 1 : 0);
            notifyParameterChanged(playingId(), false);
            transport.playState = playing.load() != 0 ? 1 : 0;
        }
        // Incoming and generated events were only joined end to end, so they are put in time order
        // before the elements see them.
        generated.sortByTime();
        for (ProcessingElement* element : topLevelElements)
            if (element->hasProcessingFlag(ReceivesEventBlocks))
                element->handleEventBlock(context, generated, frames);
    }

    hostWasPlaying = hostPlays ? 1 : 0;
    // Comes last, because everything above relies on position meaning the start of this block. It
    // advances even when stopped, which is what lets a count-in climb towards 0.
    position += quarters(frames);
}

} // namespace zeq
