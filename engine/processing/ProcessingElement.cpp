/*
 * Renders an element block by block and manages its buses, event processors, control-signal
 * sources and level monitors. For each block, handleEventBlock merges incoming events with those
 * queued by postEvent, runs them through the processors and hands them on; render picks and
 * refreshes a state, runs the shared sources and renders the block whole or in 32-frame spans,
 * with the monitors fed before and after. Adding or removing a processor or source keeps its list,
 * the child tree and the signals in step, and XML reading uses those same methods. The event ring
 * takes several writers but a single reader.
 */
#include "engine/processing/ProcessingElement.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"
#include "engine/elements/ParameterTables.h"
#include "engine/elements/VoiceStates.h"
#include "engine/events/EngineEventList.h"
#include "engine/events/EventTypes.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/processing/EventProcessor.h"
#include "engine/processing/MonitoringHelper.h"
#include "engine/processing/modulation/ControlSignalSource.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/render/RenderThread.h"
#include "utils/render/ScratchArena.h"

#include <tinyxml2.h>

#include <algorithm>
#include <exception>
#include <new>
#include <thread>

namespace zeq
{

// ----- state -------------------------------------------------------------------------------------------

ElementState* ProcessingElementState::clone(ScratchArena& arena) const
{
    return new (arena) ProcessingElementState(*this);
}

bool ProcessingElementState::isPrepared() const noexcept
{
    return element != nullptr && element->isPrepared();
}

unsigned ProcessingElementState::getBusChannelCount(unsigned index) const
{
    return element != nullptr ? static_cast<const ProcessingElement*>(element)->getBusChannelCount(index) : 0;
}

std::int32_t ProcessingElementState::getBusLayoutCode(unsigned index) const
{
    return element != nullptr ? static_cast<const ProcessingElement*>(element)->getBusLayoutCode(index) : 0;
}

// ----- parameter table ---------------------------------------------------------------------------------

namespace
{

// Constant initialization matters here: a registration that runs among the start-up statics sets
// the id, and no later initializer puts it back to 0.
constinit unsigned syncToHostParameter = 0;

void registerProcessingElementTable()
{
    ParameterDescription<bool> description(String("SyncToHost"), false, false, true);
    // The parameter is saved at element level and is neither modulable nor computed, whatever
    // flags the description started with.
    description.flags =
        static_cast<uint8_t>((description.flags | Saved | ElementLevel) & ~(Modulable | Computed));
    description.descriptionText = String("Synchronize to host tempo");
    syncToHostParameter = ParameterRegistry::instance().registerBool(description);
    setSyncToHostParameterId(syncToHostParameter);
}

void getDisplayTypeText(void* context, String& out, const ParameterOwner&)
{
    out = static_cast<ProcessingElement*>(context)->getDisplayType();
}

bool getBypass(void*, const ElementState& state)
{
    return static_cast<const ProcessingElementState&>(state).bypass != 0;
}

void setBypass(void*, ElementState& state, bool value)
{
    static_cast<ProcessingElementState&>(state).bypass = value ? 1 : 0;
}

// Gives the smallest power of two not below n: 5 becomes 8, 8 stays 8 and 0 becomes 1. The ring
// needs such a count so that masking a position finds its slot.
std::uint32_t roundUpToPowerOfTwo(std::uint32_t n)
{
    std::uint32_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

} // namespace

ZEQ_PARAMETER_TABLE(ProcessingElement, &registerProcessingElementTable);

unsigned ProcessingElement::syncToHostId()
{
    // Registration has to come first, since the id reads 0 until the table has been registered.
    registerParameterTables();
    return syncToHostParameter;
}

// ----- construction ------------------------------------------------------------------------------------

ProcessingElement::ProcessingElement(const String& typeName, const String& elementName)
    : Element(typeName, elementName), displayType(StringPool::intern(typeName))
{
    setStates(new ProcessingElementState(this), new ProcessingElementState(this));

    // The display type has an empty setter, so it is read-only as a parameter and changes through
    // setDisplayType. "Bypass" is read and written in whichever state the caller passes, so it may
    // differ between states.
    std::vector<ParameterInfo<String>*> strings{new ParameterInfo<String>(
        *this, Element::displayTypeId(), ParameterGetter<String>(this, &getDisplayTypeText),
        ParameterSetter<String>())};
    std::vector<ParameterInfo<bool>*> bools{new ParameterInfo<bool>(*this, Element::bypassId(),
                                                                    ParameterGetter<bool>(this, &getBypass),
                                                                    ParameterSetter<bool>(this, &setBypass))};
    registerParameters(String("ProcessingElement"), nullptr, &bools, nullptr, &strings);
}

ProcessingElement::~ProcessingElement()
{
    // Gives back the use count that setBus took; only bus 0 carries one.
    if (!buses.empty() && buses[0] != nullptr)
        buses[0]->removeUser();
    emitDestroyed();
    // A display may keep a monitor beyond this element; it must not reach back into it.
    for (AudioSideSlot<MonitoringHelper>* slot : {&inputMonitor, &outputMonitor})
        if (boost::shared_ptr<MonitoringHelper> m = slot->get())
            m->owner = nullptr;
    // The lists hold plain pointers, so clearing them deletes nothing.
    eventProcessors.clear();
    controlSignalSources.clear();
    buses.clear();
}

void ProcessingElement::setDisplayType(const String& text)
{
    displayType = StringPool::intern(text);
}

// ----- default operations ------------------------------------------------------------------------------

bool ProcessingElement::processesWhenBypassed()
{
    return false;
}

std::int32_t ProcessingElement::getTailLength()
{
    return -1;
}

void ProcessingElement::invalidateTail() {}

unsigned ProcessingElement::getBusCount()
{
    return 1;
}

BusLayoutInfo ProcessingElement::getBusLayout(unsigned)
{
    return BusLayoutInfo{};
}

void ProcessingElement::eventFilterChanged() {}

bool ProcessingElement::acceptsEvent(const EngineEvent&)
{
    return true;
}

void ProcessingElement::processSpan(RenderContext&, ProcessingElementState&, unsigned) {}

void ProcessingElement::stopVoices() {}

void ProcessingElement::refreshOutputBus()
{
    // Sets bus 0 to itself to run all that setBus does on a change: monitor users are reset,
    // busChanged is emitted and the states are prepared again.
    if (isPrepared() && !buses.empty() && buses[0] != nullptr)
        setBus(0, buses[0]);
}

// ----- render ------------------------------------------------------------------------------------------

ProcessingElementState* ProcessingElement::renderStateFor(RenderContext& context)
{
    ElementState* state = nullptr;
    const VoiceStateHooks* hooks = getVoiceStateHooks();
    // A voice's state is used only for a per-voice element, in a context with a voice, with a find
    // hook installed. In every other case, or when the hook finds none, the shared state is
    // rendered.
    if (isPerVoice() && context.getVoiceContext() != nullptr && hooks != nullptr && hooks->find != nullptr)
        state = hooks->find(context, *this);
    if (state == nullptr)
        state = getSharedState();
    return static_cast<ProcessingElementState*>(state);
}

void ProcessingElement::feedMonitor(MonitoringHelper& monitor, unsigned frames)
{
    // The monitor's bus count can differ from the element's, so only indices both have are fed. A
    // silent bus is passed as null channels, which the monitor records as zeros.
    const unsigned count = std::min(static_cast<unsigned>(buses.size()), monitor.getBusCount());
    for (unsigned i = 0; i < count; ++i)
    {
        Bus* bus = buses[i];
        if (bus == nullptr || !monitor.hasUsers(i))
            continue;
        const bool silent = bus->isSilent();
        monitor.feed(i, frames, silent ? nullptr : bus->getChannels(), silent);
    }
}

void ProcessingElement::render(RenderContext& context, unsigned frames)
{
    if (ProcessingElementState* state = renderStateFor(context))
        renderWithState(context, frames, *state);
}

void ProcessingElement::renderWithState(RenderContext& context, unsigned frames, ProcessingElementState& given)
{
    const RenderThreadScope rendering;
    // Scratch memory taken from the render arena during this call is given back on return, so
    // nothing allocated there may be kept for a later block.
    ScopedArenaMark mark(context.getRenderArena());
    ProcessingElementState* state = &given;
    refreshState(context, static_cast<int>(frames), *state);

    // Both monitors read the same buses, so timing alone tells input from output: this feed has to
    // come before renderBlock can change the samples.
    inputMonitor.tryUse([this, frames](MonitoringHelper& in) { feedMonitor(in, frames); });

    // Sources run before the element so that this block's control signals are ready when its spans
    // apply modulation. A per-voice source only gets its pending values here; its rendering is not
    // done by this loop.
    for (ControlSignalSource* source : controlSignalSources)
    {
        source->applyPendingToPrototype();
        if (!source->isPerVoice())
            if (auto* shared = static_cast<ControlSignalSourceState*>(source->getSharedState()))
                source->renderControl(context, static_cast<int>(frames), *shared);
    }

    if (state->bypass == 0 || processesWhenBypassed())
    {
        renderBlock(context, frames, *state);
        // With this flag set the output monitor is not fed here after a render; that is left to
        // the element's own code.
        if (hasProcessingFlag(MonitorsOwnOutput))
            return;
    }
    else
    {
        // Bypassed: the buses pass through; the modulated values of the last span still reach
        // the state once.
        if (!state->isModulationConstant())
        {
            state->setFlag(ElementState::ModulationConstant, true);
            // Index of the block's last span, partial or not: 70 frames give 101 / 32 - 1 = 2, the
            // span with the final 6 frames, and 64 frames give 1.
            const unsigned lastSpan = frames == 0 ? 0 : (frames + 31) / 32 - 1;
            applyModulation(context, *state, lastSpan);
        }
        if (hasProcessingFlag(MonitorsOwnOutput))
        {
            // No renderBlock runs while bypassed, so an element that feeds its own monitor would
            // leave the meter standing. Silence for bus 0 lets it fall.
            outputMonitor.tryUse([frames](MonitoringHelper& out) { out.feed(0, frames, nullptr, true); });
            return;
        }
    }

    outputMonitor.tryUse([this, frames](MonitoringHelper& out) { feedMonitor(out, frames); });
}

void ProcessingElement::renderBlock(RenderContext& context, unsigned frames, ProcessingElementState& state)
{
    state.renderOffset = 0;
    // With constant modulation the values hold for the whole block, so one processSpan call covers
    // all frames. processSpan therefore has to cope with more than 32 frames.
    if (state.isModulationConstant())
    {
        processSpan(context, state, frames);
        return;
    }
    state.setFlag(ElementState::ModulationConstant, true);
    // Values are applied anew for each span: 70 frames give spans of 32, 32 and 6 at renderOffset
    // 0, 32 and 64. An empty block runs no span.
    for (unsigned s = 0; 32u * s < frames; ++s)
    {
        applyModulation(context, state, s);
        processSpan(context, state, std::min(frames - 32u * s, 32u));
        state.renderOffset += 32;
    }
}

// ----- events ------------------------------------------------------------------------------------------

void ProcessingElement::handleEventBlock(RenderContext& context, const EngineEventList& events,
                                         unsigned frames)
{
    // Bypass drops the incoming block before the ring is drained. postEvent refuses events during
    // bypass too, but those queued earlier stay and are delivered once bypass ends.
    if (ProcessingElementState* shared = getProcessingSharedState(); shared != nullptr && shared->bypass != 0)
        return;

    const bool filter = hasProcessingFlag(FilterEvents);
    // With nothing queued, no processors and no filter, the caller's list can be passed on as it
    // is, without a copy.
    if (ringIsEmpty() && eventProcessors.empty() && !filter)
    {
        handleEvents(context, events, frames);
        passEventsToSources(context, events, frames);
        return;
    }

    // The list uses the block arena, not the render arena: each processBlock gives its
    // render-arena memory back on return, and the list has to outlive that, even if a processor
    // makes it grow.
    EngineEventList list(context.getBlockArena());
    list.reserve(events.size());
    for (const EngineEvent& e : events)
        if (!filter || acceptsEvent(e))
            list.push_back(e);
    // Queued events are appended behind the block's own, so their times may be out of order. The
    // processors expect a sorted list, hence the sort before they run.
    if (drainRing(list) != 0)
        list.sortByTime();

    // Processors run in slot order, each seeing what the one before left. Events they add are not
    // tested by acceptsEvent again.
    for (EventProcessor* processor : eventProcessors)
        if (processor != nullptr)
            processor->processBlock(context, list, frames);

    handleEvents(context, list, frames);
    passEventsToSources(context, list, frames);
}

void ProcessingElement::passEventsToSources(RenderContext& context, const EngineEventList& events,
                                            unsigned frames)
{
    for (ControlSignalSource* source : controlSignalSources)
        if (source->hasProcessingFlag(ReceivesEventBlocks))
            source->handleEvents(context, events, frames);
}

void ProcessingElement::handleEvents(RenderContext&, const EngineEventList& events, unsigned)
{
    for (std::size_t i = 0; i < events.size(); ++i)
        handleParameterEvent(events[i], i);
}

void ProcessingElement::handleParameterEvent(const EngineEvent& event, std::size_t)
{
    if (!isParameterEvent(event))
        return;
    // The target is compared as an Element address, because a void pointer made from another base
    // or from the derived class need not hold the same value. An event without a target is meant
    // for whichever element handles it.
    void* target = event.getTargetElement();
    if (target != nullptr && target != static_cast<void*>(static_cast<Element*>(this)))
        return;
    if (event.data2 != 0)
        return;
    const unsigned index = static_cast<unsigned>(event.data1);
    switch (event.type)
    {
    case FloatParameterEvent:
        // An index that this element has no parameter for is ignored; the same check guards the
        // int and bool cases.
        if (getFloatParameterInfo(index) != nullptr)
            changeFloatParameter(index, event.getFloatValue(), false);
        break;
    case IntParameterEvent:
        if (getIntParameterInfo(index) != nullptr)
            changeIntParameter(index, event.getIntValue(), false);
        break;
    case BoolParameterEvent:
        if (getBoolParameterInfo(index) != nullptr)
            changeBoolParameter(index, event.getBoolValue(), false);
        break;
    default:
        break;
    }
}

// ----- ring --------------------------------------------------------------------------------------------

void ProcessingElement::setRingSize(std::uint32_t size)
{
    // Positions and slots are replaced without any synchronization, so no postEvent or drainRing
    // may run during this call. Events still waiting are lost.
    ringRead.store(0, std::memory_order_relaxed);
    ringWrite.store(0, std::memory_order_relaxed);
    if (size == 0)
    {
        ring.reset();
        ringLimit = 0;
        ringMask = 0;
        return;
    }
    // Slots are rounded up while the limit stays as asked: size 5 gives 8 slots and mask 7, yet at
    // most 5 events wait.
    const std::uint32_t slots = roundUpToPowerOfTwo(size);
    ring.reset(new RingSlot[slots]);
    // A slot whose sequence equals a writer's position is free for it, so slot i starts ready for
    // position i.
    for (std::uint32_t i = 0; i < slots; ++i)
        ring[i].sequence.store(i, std::memory_order_relaxed);
    ringMask = slots - 1;
    ringLimit = size;
}

// Several writers: each claims a slot by advancing ringWrite, fills it and then publishes it
// through the slot's sequence; the single reader takes slots in order and stops at the first
// one still being written. At most ringLimit events wait; any further one is dropped.
void ProcessingElement::postEvent(const EngineEvent& event)
{
    if (ProcessingElementState* shared = getProcessingSharedState(); shared != nullptr && shared->bypass != 0)
        return;
    if (ringLimit == 0)
        return;
    std::uint32_t pos = ringWrite.load(std::memory_order_relaxed);
    RingSlot* slot = nullptr;
    for (;;)
    {
        // Positions only grow and wrap as unsigned numbers, so the difference is the number of
        // claimed slots not yet taken, even across the wrap. With a limit of 5, an event that
        // finds 5 waiting is dropped.
        if (pos - ringRead.load(std::memory_order_acquire) >= ringLimit)
            return;
        slot = &ring[pos & ringMask];
        const std::uint32_t seq = slot->sequence.load(std::memory_order_acquire);
        // The signed difference keeps the order right across the wrap. Zero means free for this
        // position, negative means the slot still belongs to the previous round, and positive
        // means another writer has already used it, so the position is stale.
        const auto diff = static_cast<std::int32_t>(seq - pos);
        if (diff == 0)
        {
            // On failure the exchange loads the current write position into pos, so the loop tries
            // again from there.
            if (ringWrite.compare_exchange_weak(pos, pos + 1, std::memory_order_acq_rel))
                break;
        }
        else if (diff < 0)
            return; // the slot is still being read: full
        else
            pos = ringWrite.load(std::memory_order_relaxed);
    }
    slot->event = event;
    // The event must be written before this release store. A reader that sees pos + 1 through its
    // acquire load then also sees the complete event.
    slot->sequence.store(pos + 1, std::memory_order_release);
}

std::size_t ProcessingElement::drainRing(EngineEventList& into)
{
    if (ringLimit == 0)
        return 0;
    const bool filter = hasProcessingFlag(FilterEvents);
    std::size_t taken = 0;
    for (;;)
    {
        const std::uint32_t pos = ringRead.load(std::memory_order_relaxed);
        // Reading stops at the write position seen here; an event claimed later is picked up by a
        // following pass or the next block.
        if (pos == ringWrite.load(std::memory_order_acquire))
            break;
        RingSlot& slot = ring[pos & ringMask];
        if (slot.sequence.load(std::memory_order_acquire) != pos + 1)
            break; // claimed but not yet written: next block
        const EngineEvent event = slot.event;
        // The copy is taken first, because a writer may reuse the slot from here on. The new
        // sequence is the next position that maps to it: with 8 slots, position 3 leaves 3 + 7 + 1
        // = 11, and 11 & 7 is 3 again.
        slot.sequence.store(pos + ringMask + 1, std::memory_order_release);
        ringRead.fetch_add(1, std::memory_order_acq_rel);
        // Counts events the filter rejects as well, so the result tells how many left the ring,
        // not how many were added.
        ++taken;
        if (!filter || acceptsEvent(event))
            into.push_back(event);
    }
    return taken;
}

// ----- preparation and buses ---------------------------------------------------------------------------

void ProcessingElement::prepare()
{
    // An element that needs a bus skips its own preparation until bus 0 is set. Monitors, sources,
    // processors and buses below still receive the current rate and block size.
    if (!hasProcessingFlag(NeedsBusToPrepare) || (!buses.empty() && buses[0] != nullptr))
        Element::prepare();
    for (AudioSideSlot<MonitoringHelper>* slot : {&inputMonitor, &outputMonitor})
        if (boost::shared_ptr<MonitoringHelper> m = slot->get())
            m->setRate(getSampleRate());
    for (ControlSignalSource* source : controlSignalSources)
        source->prepareTree(getSampleRate(), getBlockSize());
    for (EventProcessor* processor : eventProcessors)
        if (processor != nullptr)
            processor->prepareTree(getSampleRate(), getBlockSize());
    for (Bus* bus : buses)
        if (bus != nullptr)
            bus->setNumFrames(static_cast<std::uint32_t>(getBlockSize()));
}

ElementState* ProcessingElement::createState(ScratchArena& arena)
{
    return Element::createState(arena);
}

void ProcessingElement::resizeBuses(unsigned count)
{
    // Shrinking to zero is the only resize that drops slot 0, so only then is its use count given
    // back.
    if (count == 0 && !buses.empty() && buses[0] != nullptr)
        buses[0]->removeUser();
    buses.resize(count, nullptr);
    for (AudioSideSlot<MonitoringHelper>* slot : {&inputMonitor, &outputMonitor})
        if (boost::shared_ptr<MonitoringHelper> m = slot->get())
            m->setBusCount(count);
}

void ProcessingElement::setBus(unsigned index, Bus* bus)
{
    if (index >= buses.size())
        resizeBuses(index + 1);
    if (index == 0)
    {
        if (buses[0] != nullptr)
            buses[0]->removeUser();
        if (bus != nullptr)
            bus->addUser();
    }
    // The slot is filled before busChanged is emitted, so listeners that look up the bus find the
    // new one.
    buses[index] = bus;
    // Users of the old bus no longer count, so the monitor ignores this bus until a display
    // acquires it again.
    for (AudioSideSlot<MonitoringHelper>* slot : {&inputMonitor, &outputMonitor})
        if (boost::shared_ptr<MonitoringHelper> m = slot->get())
            m->resetUsers(index);
    busChanged.emit(this, index);
    if (bus != nullptr)
    {
        if (ElementState* prototype = getPrototypeState())
            prototype->prepare(getSampleRate(), getBlockSize());
        // The prototype and the shared state may be one object; the comparison keeps it from being
        // prepared twice.
        if (ElementState* shared = getSharedState(); shared != nullptr && shared != getPrototypeState())
            shared->prepare(getSampleRate(), getBlockSize());
    }
}

Bus* ProcessingElement::findBusByName(const String& busName) const
{
    for (Bus* bus : buses)
        if (bus != nullptr && bus->getName() == busName)
            return bus;
    return nullptr;
}

void ProcessingElement::removeBus(Bus* bus)
{
    auto it = std::find(buses.begin(), buses.end(), bus);
    // Empty slots hold null, so a search for null could match one and erase it; the null test
    // prevents that.
    if (bus == nullptr || it == buses.end())
        return;
    // Only bus 0 is use-counted: keep the count right when another bus moves into slot 0.
    const bool wasFirst = it == buses.begin();
    // Later buses move down one index. With buses A, B and C, removing A makes B bus 0, so A loses
    // a user and B gains one.
    buses.erase(it);
    if (wasFirst)
    {
        bus->removeUser();
        if (!buses.empty() && buses[0] != nullptr)
            buses[0]->addUser();
    }
}

void ProcessingElement::removeBusByName(const String& busName)
{
    removeBus(findBusByName(busName));
}

unsigned ProcessingElement::getBusChannelCount(unsigned index) const
{
    Bus* bus = getBus(index);
    return bus != nullptr ? bus->getChannelCount() : 0;
}

std::int32_t ProcessingElement::getBusLayoutCode(unsigned index) const
{
    Bus* bus = getBus(index);
    return bus != nullptr ? static_cast<std::int32_t>(bus->layout) : 0;
}

unsigned ProcessingElement::countBusesNotQuad()
{
    unsigned n = 0;
    // Asks the element's virtual layout description, not the buses attached at the moment; the
    // stereo count below does the same with code 2.
    for (unsigned i = 0, count = getBusCount(); i < count; ++i)
        if (getBusLayout(i).code != 4)
            ++n;
    return n;
}

unsigned ProcessingElement::countBusesNotStereo()
{
    unsigned n = 0;
    for (unsigned i = 0, count = getBusCount(); i < count; ++i)
        if (getBusLayout(i).code != 2)
            ++n;
    return n;
}

// ----- monitors ----------------------------------------------------------------------------------------

boost::shared_ptr<MonitoringHelper> ProcessingElement::monitor(AudioSideSlot<MonitoringHelper>& slot, bool isInput)
{
    // The monitor is created on first request and shared after that.
    if (boost::shared_ptr<MonitoringHelper> existing = slot.get())
        return existing;
    boost::shared_ptr<MonitoringHelper> created(new MonitoringHelper(this, isInput));
    if (isPrepared())
    {
        // The rate goes first, while the monitor has no buses, so it only fixes the ring length.
        // The buses added next get their rings when a display acquires them.
        created->setRate(getSampleRate());
        created->setBusCount(static_cast<unsigned>(buses.size()));
    }
    return slot.install(created);
}

boost::shared_ptr<MonitoringHelper> ProcessingElement::getInputMonitor()
{
    return monitor(inputMonitor, true);
}

boost::shared_ptr<MonitoringHelper> ProcessingElement::getOutputMonitor()
{
    return monitor(outputMonitor, false);
}

// ----- event processors --------------------------------------------------------------------------------

void ProcessingElement::nameProcessor(EventProcessor& processor)
{
    if (processor.getName().isEmpty())
        processor.setName(makeUniqueChildName(String("EventProcessor"), 0));
}

void ProcessingElement::adoptProcessor(EventProcessor& processor)
{
    // The callers have already put the processor in its slot. It is then named, made a child and,
    // in a prepared tree, prepared, so listeners of the signal meet it complete.
    nameProcessor(processor);
    addChildElement(&processor);
    if (isPrepared())
        processor.prepareTree(getSampleRate(), getBlockSize());
    eventProcessorAdded.emit(this, &processor);
}

void ProcessingElement::addEventProcessor(EventProcessor* processor)
{
    // Null is allowed and leaves an empty slot; code that walks this list has to test for it.
    eventProcessors.push_back(processor);
    if (processor != nullptr)
        adoptProcessor(*processor);
}

void ProcessingElement::setEventProcessor(EventProcessor* processor, unsigned index)
{
    // Growing fills the gap with empty slots: index 3 in a list of one leaves slots 1 and 2 null.
    if (index >= eventProcessors.size())
        eventProcessors.resize(index + 1, nullptr);
    // Without this test, setting the same processor again would add it as a child and announce it
    // a second time.
    if (processor != nullptr && eventProcessors[index] == processor)
        return; // already there
    if (EventProcessor* old = eventProcessors[index]; old != nullptr && old != processor)
    {
        // The removal is announced while the processor is still a child; removeChild comes last,
        // and the old pointer is not used after it.
        eventProcessorRemoved.emit(this, old);
        eventProcessors[index] = nullptr;
        removeChild(old);
    }
    eventProcessors[index] = processor;
    if (processor != nullptr)
        adoptProcessor(*processor);
}

void ProcessingElement::insertEventProcessor(EventProcessor* processor, unsigned index)
{
    // An index past the end is brought back to it, so the processor is appended. Later slots move
    // up by one.
    const std::size_t at = std::min<std::size_t>(index, eventProcessors.size());
    eventProcessors.insert(eventProcessors.begin() + static_cast<std::ptrdiff_t>(at), processor);
    if (processor != nullptr)
        adoptProcessor(*processor);
}

void ProcessingElement::takeOutProcessorAt(std::size_t index)
{
    EventProcessor* processor = eventProcessors[index];
    // Erasing closes the gap, so later processors move down an index. An empty slot is erased
    // without any signal.
    eventProcessors.erase(eventProcessors.begin() + static_cast<std::ptrdiff_t>(index));
    if (processor != nullptr)
    {
        eventProcessorRemoved.emit(this, processor);
        removeChild(processor);
    }
}

void ProcessingElement::removeEventProcessor(EventProcessor* processor)
{
    // Null stands for an empty slot in the list, so searching for it would erase the first empty
    // slot.
    if (processor == nullptr)
        return;
    auto it = std::find(eventProcessors.begin(), eventProcessors.end(), processor);
    if (it != eventProcessors.end())
        takeOutProcessorAt(static_cast<std::size_t>(it - eventProcessors.begin()));
}

void ProcessingElement::removeEventProcessorAt(unsigned index)
{
    if (index < eventProcessors.size())
        takeOutProcessorAt(index);
}

void ProcessingElement::removeAllEventProcessors()
{
    while (!eventProcessors.empty())
        takeOutProcessorAt(0);
}

EventProcessor* ProcessingElement::findEventProcessorByName(const String& processorName) const
{
    for (EventProcessor* processor : eventProcessors)
        if (processor != nullptr && processor->getName() == processorName)
            return processor;
    return nullptr;
}

// ----- control-signal sources --------------------------------------------------------------------------

void ProcessingElement::adoptSource(ControlSignalSource& source)
{
    // An unnamed source gets a unique name built from its display type, and shows that name too. A
    // source that already has a name keeps both.
    if (source.getName().isEmpty())
    {
        const String sourceName = makeUniqueChildName(source.getDisplayType() + String(" "), 1);
        source.setName(sourceName);
        source.setDisplayName(sourceName);
    }
    controlSignalSources.push_back(&source);
    addChildElement(&source);
    if (isPrepared())
        source.prepareTree(getSampleRate(), getBlockSize());
    controlSignalSourceAdded.emit(this, &source);
}

void ProcessingElement::addControlSignalSource(ControlSignalSource* source)
{
    // Null is turned away here, which is why the loops over sources need no null test, unlike
    // those over processors.
    if (source != nullptr)
        adoptSource(*source);
}

void ProcessingElement::takeOutSource(std::size_t index)
{
    ControlSignalSource* source = controlSignalSources[index];
    controlSignalSources.erase(controlSignalSources.begin() + static_cast<std::ptrdiff_t>(index));
    // The source has left the list but is still a child when listeners hear of it; removeChild
    // follows as the last use of the pointer.
    controlSignalSourceRemoved.emit(this, source);
    removeChild(source);
}

void ProcessingElement::replaceControlSignalSource(const String& sourceName, ControlSignalSource* source)
{
    for (std::size_t i = 0; i < controlSignalSources.size(); ++i)
        if (controlSignalSources[i]->getName() == sourceName)
        {
            takeOutSource(i);
            // Taking a source out shifts the list, so the search has to end here; only the first
            // source of that name is replaced.
            break;
        }
    if (source == nullptr)
        return;
    // The new source takes the name it was asked to replace, so lookups by that name now find it.
    // With no match it is simply added.
    source->setName(sourceName);
    adoptSource(*source);
}

void ProcessingElement::removeControlSignalSource(ControlSignalSource* source)
{
    auto it = std::find(controlSignalSources.begin(), controlSignalSources.end(), source);
    if (source != nullptr && it != controlSignalSources.end())
        takeOutSource(static_cast<std::size_t>(it - controlSignalSources.begin()));
}

void ProcessingElement::removeSavedControlSignalSources()
{
    for (std::size_t i = 0; i < controlSignalSources.size();)
    {
        // Sources created on demand stay. The index moves only past a kept one, since a removal
        // brings the next source to the same place: with saved A, on-demand B and saved C, only B
        // remains.
        if (controlSignalSources[i]->isCreatedOnDemand())
            ++i;
        else
            takeOutSource(i);
    }
}

ControlSignalSource* ProcessingElement::findControlSignalSourceByName(const String& sourceName) const
{
    for (ControlSignalSource* source : controlSignalSources)
        if (source->getName() == sourceName)
            return source;
    return nullptr;
}

// ----- XML ---------------------------------------------------------------------------------------------

void ProcessingElement::writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context)
{
    Element::writeXml(parent, context);
    // Element::writeXml appends this element's node to the parent, so the last child is the one to
    // extend.
    tinyxml2::XMLElement* node = parent.LastChildElement();
    if (node == nullptr)
        return;
    tinyxml2::XMLDocument* document = node->GetDocument();

    if (!controlSignalSources.empty())
    {
        tinyxml2::XMLElement* holder = node;
        // The export form puts the children straight into the element's node; otherwise they go
        // into a holder of their own, which readXml looks up by name.
        if (!context.exportForm)
        {
            holder = document->NewElement("ControlSignalSources");
            node->InsertEndChild(holder);
        }
        for (ControlSignalSource* source : controlSignalSources)
            if (!source->isCreatedOnDemand())
                source->writeXml(*holder, context);
    }

    if (!eventProcessors.empty())
    {
        tinyxml2::XMLElement* holder = node;
        if (!context.exportForm)
        {
            holder = document->NewElement("EventProcessors");
            node->InsertEndChild(holder);
        }
        for (EventProcessor* processor : eventProcessors)
        {
            if (processor == nullptr)
            {
                // The placeholder keeps later processors at their index when the file is read
                // back. The export form writes none.
                if (!context.exportForm)
                    holder->InsertEndChild(document->NewElement("EmptyEventProcessor"));
            }
            else if (processor->isSaved())
                processor->writeXml(*holder, context);
        }
        // If no processor was saved and no slot was empty, the holder has no children and is taken
        // out again.
        if (!context.exportForm && holder->FirstChildElement() == nullptr)
            document->DeleteNode(holder);
    }
}

namespace
{

// Bad files must fail, not crash: an element constructor that throws counts as a failed child.
Element* createByTag(const char* tag, bool& failed)
{
    try
    {
        return ElementRegistry::instance().create(String(tag));
    }
    catch (const std::exception&)
    {
        failed = true;
        return nullptr;
    }
}

// Creates each child of a list by its tag and hands it to `add` when it is a T that reads;
// anything else is deleted and fails the read. A child named `emptyTag` stands for an empty
// slot and is handed over as null.
template <typename T, typename Add>
bool readTypedChildren(tinyxml2::XMLElement& node, XmlLoadContext& context, int version, const char* emptyTag,
                       Add add)
{
    bool ok = true;
    for (tinyxml2::XMLElement* child = node.FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement())
    {
        if (emptyTag != nullptr && String(child->Name()) == emptyTag)
        {
            // Null goes to the callback for an empty slot, so it has to accept null whenever an
            // empty tag is given.
            add(nullptr);
            continue;
        }
        bool failed = false;
        Element* created = createByTag(child->Name(), failed);
        if (failed)
            ok = false;
        // A tag that yields no element without throwing is skipped and does not fail the read.
        if (created == nullptr)
            continue;
        auto* typed = dynamic_cast<T*>(created);
        // Until add takes it, the new element belongs to this loop, so a wrong type or failed read
        // deletes it. Later children are still read, and one bad child costs only itself.
        if (typed != nullptr && created->readXml(*child, context, version))
            add(typed);
        else
        {
            delete created;
            ok = false;
        }
    }
    return ok;
}

} // namespace

bool ProcessingElement::readSourcesXml(tinyxml2::XMLElement* node, XmlLoadContext& context, int version)
{
    // Old sources go even when the node is missing, because an absent list means there are none
    // saved.
    removeSavedControlSignalSources();
    if (node == nullptr)
        return true;
    return readTypedChildren<ControlSignalSource>(*node, context, version, nullptr,
                                                  [this](ControlSignalSource* source)
                                                  {
                                                      if (source != nullptr)
                                                          addControlSignalSource(source);
                                                  });
}

bool ProcessingElement::readProcessorsXml(tinyxml2::XMLElement* node, XmlLoadContext& context, int version)
{
    // Clearing comes before the null test here too, so a file without the list leaves no
    // processors. Children are then added in file order, which restores the slot order.
    removeAllEventProcessors();
    if (node == nullptr)
        return true;
    return readTypedChildren<EventProcessor>(*node, context, version, "EmptyEventProcessor",
                                             [this](EventProcessor* processor)
                                             { addEventProcessor(processor); });
}

bool ProcessingElement::readLegacyChildren(tinyxml2::XMLElement& node, XmlLoadContext& context)
{
    bool ok = true;
    for (tinyxml2::XMLElement* child = node.FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement())
    {
        // This tag is passed over before anything is created, so it cannot fail the read.
        if (String(child->Name()) == "SimpleActivationRule")
            continue;
        bool failed = false;
        Element* created = createByTag(child->Name(), failed);
        if (failed)
            ok = false;
        if (created == nullptr)
            continue;
        // Sources and processors stand mixed among the node's children in this form, so the
        // created type decides which list each joins. Other element types are deleted without
        // failing the read.
        if (auto* source = dynamic_cast<ControlSignalSource*>(created))
        {
            if (created->readXml(*child, context, -1))
                addControlSignalSource(source);
            else
            {
                delete created;
                ok = false;
            }
        }
        else if (auto* processor = dynamic_cast<EventProcessor*>(created))
        {
            if (created->readXml(*child, context, -1))
                addEventProcessor(processor);
            else
            {
                delete created;
                ok = false;
            }
        }
        else
            delete created;
    }
    return ok;
}

bool ProcessingElement::readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version)
{
    // The legacy path relies on this removal, as readLegacyChildren only adds; readSourcesXml does
    // its own.
    removeSavedControlSignalSources();
    const bool own = Element::readXml(node, context, version);
    if (version == -1)
    {
        const bool children = readLegacyChildren(node, context);
        return own && children;
    }
    // The results are kept in separate variables because a chained && would stop at the first
    // failure. This way the processors are read even when the sources fail, and the result still
    // reports the failure.
    const bool sources = readSourcesXml(node.FirstChildElement("ControlSignalSources"), context, version);
    const bool processors = readProcessorsXml(node.FirstChildElement("EventProcessors"), context, version);
    return own && sources && processors;
}

} // namespace zeq
