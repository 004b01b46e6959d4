/*
 * Drives a processing element through its event and render entry points and compares what its
 * handlers recorded. Posted events wait in a ring until handleEventBlock merges them with the
 * caller's list, and filtering and event processors can change what the handlers get; render calls
 * processSpan once, or once per 32-frame span when modulation varies. Further tests cover
 * processor slots, control signal sources, buses, state clones and the XML forms. The XML tests
 * that create children need the two types registered below, because reading turns tags into
 * objects through the shared ElementRegistry.
 */
#include "TestElements.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/processing/MonitoringHelper.h"

#include <gtest/gtest.h>

#include <tinyxml2.h>

using namespace zeq;
using namespace zeq::test;

namespace
{

// The number in data1 serves as the event's identity in these tests: the order and origin of
// events are read from it.
EngineEvent controller(std::uint64_t time, int number, int value)
{
    EngineEvent e = makeEvent(ControllerEvent, time);
    e.data1 = number;
    e.data2 = value;
    return e;
}

// Gives the registry a new object on the heap for each matching tag. The argument is ignored, as
// this function is registered for one type only.
Element* createTestProcessor(const String&)
{
    return new AppendingProcessor();
}

Element* createTestSource(const String&)
{
    return new TestSource();
}

// The initialiser runs the lambda for its side effect, so the types are registered during
// start-up, before the tests run. The names are the XML tags used further down, and the tests
// assert the flag before they depend on them.
const bool typesRegistered = []
{
    ElementRegistry::instance().addType(ElementTypeInfo(String("TestEventProcessor"), &createTestProcessor,
                                                        CategoryEventProcessor, 0, true, false));
    ElementRegistry::instance().addType(
        ElementTypeInfo(String("X"), &createTestSource, CategoryModulation, 0, true, false));
    return true;
}();

} // namespace

TEST(ProcessingElement, VaryingModulationSlicesIntoSpansOf32)
{
    RenderContext context;
    RecordingElement element;
    element.prepareTree(48000.0f, 512);
    ProcessingElementState& state = *element.getProcessingSharedState();

    // One renderBlock call: its length, whether the modulation is marked constant, and the spans
    // expected from it.
    struct Case
    {
        unsigned frames;
        bool constant;
        std::vector<SpanCall> want;
    };
    // With varying modulation 70 frames become 32, 32 and 6, and 33 leave a last span of one
    // frame. At 0 frames the two paths differ: slicing calls nothing, while the constant path
    // still makes one call with 0 frames.
    const Case cases[] = {
        {70, false, {{0, 32}, {32, 32}, {64, 6}}},
        {70, true, {{0, 70}}},
        {33, false, {{0, 32}, {32, 1}}},
        {32, false, {{0, 32}}},
        {0, false, {}},
        {0, true, {{0, 0}}},
    };
    for (const Case& c : cases)
    {
        element.spans.clear();
        // Has to be set again for each case, because rendering leaves the state marked constant.
        state.setFlag(ElementState::ModulationConstant, c.constant);
        element.renderBlock(context, c.frames, state);
        // Stops the test on a wrong count, since the loop below indexes both vectors by the
        // expected size.
        ASSERT_EQ(element.spans.size(), c.want.size()) << c.frames;
        for (std::size_t i = 0; i < c.want.size(); ++i)
        {
            EXPECT_EQ(element.spans[i].offset, c.want[i].offset);
            EXPECT_EQ(element.spans[i].frames, c.want[i].frames);
        }
        // The slices each saw constant values.
        EXPECT_TRUE(state.isModulationConstant());
    }
}

TEST(ProcessingElement, RenderWithoutModulationProcessesTheWholeBlockAndRestoresTheArena)
{
    RenderContext context;
    RecordingElement element;
    element.prepareTree(48000.0f, 512);
    // Puts the arena at a mark other than its start, so that clearing it altogether would be told
    // apart from rewinding it.
    context.getRenderArena().allocate(64);
    const auto before = context.getRenderArena().getMark();
    // No parameter is moving here, so the 70 frames arrive as one span from offset 0.
    element.render(context, 70);
    ASSERT_EQ(element.spans.size(), 1u);
    EXPECT_EQ(element.spans[0].frames, 70u);
    EXPECT_EQ(element.spans[0].offset, 0);
    const auto after = context.getRenderArena().getMark();
    EXPECT_EQ(after.position, before.position);
    EXPECT_EQ(after.current, before.current);
}

TEST(ProcessingElement, BypassedElementIgnoresEventsDropsPostsAndDoesNotProcess)
{
    RenderContext context;
    // The ring has room for 8 events, so the dropped post below is due to the bypass and not to a
    // missing ring.
    RecordingElement element(String("R"), 8);
    element.prepareTree(48000.0f, 512);
    element.setBoolParameter(Element::bypassId(), true);
    EXPECT_TRUE(element.getBoolParameter(Element::bypassId()));

    // The event is refused when it is posted, not held back. Otherwise it would turn up late, once
    // the bypass is off.
    element.postEvent(controller(0, 1, 1));
    EXPECT_EQ(element.getPendingEventCount(), 0u);

    EngineEventList events(context.getBlockArena());
    events.push_back(controller(0, 2, 2));
    element.handleEventBlock(context, events, 64);
    EXPECT_TRUE(element.blocks.empty());

    element.render(context, 64);
    EXPECT_TRUE(element.spans.empty());

    // Rendering again proves that the empty result above came from the bypass.
    element.setBoolParameter(Element::bypassId(), false);
    element.render(context, 64);
    EXPECT_EQ(element.spans.size(), 1u);
}

TEST(ProcessingElement, RingEventsMergeIntoTheBlockSortedAndStable)
{
    RenderContext context;
    RecordingElement element(String("R"), 64);
    // Posted with the later time first, so passing the ring on in posting order would not be
    // enough.
    element.postEvent(controller(5, 10, 0)); // ring
    element.postEvent(controller(0, 11, 0)); // ring
    EXPECT_EQ(element.getPendingEventCount(), 2u);

    EngineEventList events(context.getBlockArena());
    events.push_back(controller(0, 1, 0));
    events.push_back(controller(5, 2, 0));
    events.push_back(controller(9, 3, 0));
    element.handleEventBlock(context, events, 64);

    ASSERT_EQ(element.blocks.size(), 1u);
    const auto& got = element.blocks[0];
    // At time 0 the block's event 1 comes before the ring's 11, and at time 5 the block's 2 before
    // the ring's 10. On equal times the block's events go first.
    const int wantOrder[] = {1, 11, 2, 10, 3};
    ASSERT_EQ(got.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(got[i].data1, wantOrder[i]) << i;
    EXPECT_EQ(element.getPendingEventCount(), 0u);

    // Next block: the ring is empty and the list goes through as it is.
    element.handleEventBlock(context, events, 64);
    // Three events and not five: the merge of the block before did not write into the caller's
    // list, and the ring events are not delivered twice.
    ASSERT_EQ(element.blocks.size(), 2u);
    EXPECT_EQ(element.blocks[1].size(), 3u);
}

TEST(ProcessingElement, RingKeepsItsLimitAndDropsTheRest)
{
    RecordingElement element(String("R"), 5); // not a power of two: still five at most
    // Of the events 0 to 8 the first five are kept. A full ring refuses new events instead of
    // overwriting the old ones.
    for (int i = 0; i < 9; ++i)
        element.postEvent(controller(0, i, 0));
    EXPECT_EQ(element.getPendingEventCount(), 5u);
    RenderContext context;
    EngineEventList list(context.getBlockArena());
    // Draining returns the number of events it added to the list, in the order in which they were
    // posted.
    EXPECT_EQ(element.drainRing(list), 5u);
    ASSERT_EQ(list.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(list[i].data1, i);
    // Round and round the ring: counters wrap the slots.
    for (int round = 0; round < 20; ++round)
    {
        // Twenty rounds of three pass 60 events through five places, with the ring emptied in each
        // round. The numbers never repeat, so an old event left in a slot would be noticed.
        for (int i = 0; i < 3; ++i)
            element.postEvent(controller(0, round * 10 + i, 0));
        // The checks index from 0, so the events of the previous round have to go first.
        list.clear();
        ASSERT_EQ(element.drainRing(list), 3u);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(list[i].data1, round * 10 + i);
    }
}

// An element built without a ring size has no room at all. Posting to it must be harmless, not
// write into a ring that is not there.
TEST(ProcessingElement, PostingIntoAnUnsizedRingDropsTheEvent)
{
    RecordingElement element;
    element.postEvent(controller(0, 1, 1));
    EXPECT_EQ(element.getPendingEventCount(), 0u);
    EXPECT_EQ(element.getRingSize(), 0u);
}

TEST(ProcessingElement, FilteringAppliesToBlockAndRingEvents)
{
    RenderContext context;
    RecordingElement element(String("R"), 8);
    element.rejectedType = PitchBendEvent;
    // The type alone is not enough: this flag turns filtering on. Each route then carries one
    // event to reject and one to keep, so a filter on only one of them would fail.
    element.setProcessingFlag(ProcessingElement::FilterEvents, true);
    element.postEvent(makeEvent(PitchBendEvent, 0));
    element.postEvent(controller(0, 4, 0));
    EngineEventList events(context.getBlockArena());
    events.push_back(makeEvent(PitchBendEvent, 1));
    events.push_back(controller(2, 5, 0));
    element.handleEventBlock(context, events, 64);
    ASSERT_EQ(element.blocks.size(), 1u);
    ASSERT_EQ(element.blocks[0].size(), 2u);
    // Event 4 came through the ring at time 0 and event 5 from the block at time 2.
    EXPECT_EQ(element.blocks[0][0].data1, 4);
    EXPECT_EQ(element.blocks[0][1].data1, 5);
}

TEST(ProcessingElement, ParameterEventsByTargetAndSkipValue)
{
    RenderContext context;
    RecordingElement a(String("A"));
    RecordingElement b(String("B"));
    // Makes an event that switches the bypass on. data1 is the parameter id, a non-zero data2
    // makes the receiver skip the event, and a null target addresses whichever element handles it.
    auto bypassEvent = [](void* target, int skip)
    {
        EngineEvent e = makeEvent(BoolParameterEvent, 0);
        e.data1 = static_cast<int>(Element::bypassId());
        e.data2 = skip;
        e.setTargetElement(target);
        e.setBoolValue(true);
        return e;
    };
    EngineEventList events(context.getBlockArena());
    // The target travels as void*, so it has to be turned into an Element* first. From a derived
    // pointer the address could differ, and a comparison with the element would then fail.
    events.push_back(bypassEvent(static_cast<Element*>(&b), 0)); // for b only
    a.handleEvents(context, events, 64);
    EXPECT_FALSE(a.getBoolParameter(Element::bypassId()));
    b.handleEvents(context, events, 64);
    EXPECT_TRUE(b.getBoolParameter(Element::bypassId()));

    events.clear();
    events.push_back(bypassEvent(nullptr, 1)); // skipped
    // The bypass of a is still off here, so a skipped event can be told from an applied one.
    a.handleEvents(context, events, 64);
    EXPECT_FALSE(a.getBoolParameter(Element::bypassId()));
    events.clear();
    events.push_back(bypassEvent(nullptr, 0)); // anyone's
    a.handleEvents(context, events, 64);
    EXPECT_TRUE(a.getBoolParameter(Element::bypassId()));

    // A parameter number of another kind is not applied.
    EngineEvent wrongKind = bypassEvent(nullptr, 0);
    // The bypass is on by now, and the event keeps its parameter id but carries a float 0. If it
    // were applied to the bool parameter, the bypass would go off.
    wrongKind.type = FloatParameterEvent;
    wrongKind.setFloatValue(0.0f);
    events.clear();
    events.push_back(wrongKind);
    a.handleEvents(context, events, 64);
    EXPECT_TRUE(a.getBoolParameter(Element::bypassId()));
}

TEST(ProcessingElement, EventProcessorsRewriteTheBlock)
{
    RenderContext context;
    RecordingElement element;
    // The element takes the raw pointer and becomes the parent. As the processor was created
    // without a name, the element gives it one with a number.
    auto* processor = new AppendingProcessor();
    element.addEventProcessor(processor);
    EXPECT_EQ(processor->getName().toStdString(), "EventProcessor0");
    EXPECT_EQ(processor->getParent(), &element);
    EngineEventList events(context.getBlockArena());
    events.push_back(controller(0, 1, 0));
    element.handleEventBlock(context, events, 64);
    ASSERT_EQ(element.blocks.size(), 1u);
    ASSERT_EQ(element.blocks[0].size(), 2u);
    // The appended event is known by its data1 of 99. It follows the original one, which stays in
    // first place.
    EXPECT_EQ(element.blocks[0][1].data1, 99);
    EXPECT_EQ(events.size(), 1u); // the caller's list is untouched
}

namespace
{
// Collects the processors from the added and removed signals in order. The pointers are only
// compared, so it does not matter whether a removed processor still exists.
struct SlotListener
{
    std::vector<EventProcessor*> added, removed;
    void onAdded(ProcessingElement*, EventProcessor* p) { added.push_back(p); }
    void onRemoved(ProcessingElement*, EventProcessor* p) { removed.push_back(p); }
};
} // namespace

TEST(ProcessingElement, EventProcessorSlots)
{
    RecordingElement element;
    SlotListener listener;
    element.eventProcessorAdded.connect(&listener, &SlotListener::onAdded);
    element.eventProcessorRemoved.connect(&listener, &SlotListener::onRemoved);

    auto* p0 = new AppendingProcessor();
    auto* p1 = new AppendingProcessor();
    auto* p2 = new AppendingProcessor(String("Named"));
    element.addEventProcessor(p0);
    element.addEventProcessor(nullptr);
    // Setting a slot beyond the end grows the list: after slots 0 and 1, the slots 2 and 3 are
    // filled with null. The new name counts on from the first processor and does not use the slot
    // number 4.
    element.setEventProcessor(p1, 4);
    ASSERT_EQ(element.getEventProcessors().size(), 5u);
    EXPECT_EQ(element.getEventProcessors()[4], p1);
    EXPECT_EQ(p1->getName().toStdString(), "EventProcessor1");
    // Inserting moves the later slots up by one, so p1 goes from 4 to 5 and the list has six
    // slots.
    element.insertEventProcessor(p2, 1);
    EXPECT_EQ(element.getEventProcessors()[1], p2);
    EXPECT_EQ(element.findEventProcessorByName(String("Named")), p2);
    EXPECT_EQ(element.findEventProcessorByName(String("None")), nullptr);
    // The empty slot added above is not reported: only p0, p1 and p2 are.
    EXPECT_EQ(listener.added.size(), 3u);

    auto* p3 = new AppendingProcessor();
    element.setEventProcessor(p3, 5); // replaces p1, moved on by the insert
    ASSERT_EQ(listener.removed.size(), 1u);
    EXPECT_EQ(listener.removed[0], p1);

    element.removeEventProcessorAt(100); // nothing
    element.removeEventProcessor(nullptr);
    // Lives on the stack and was never added, so the element must not take it over or destroy it.
    AppendingProcessor stranger;
    element.removeEventProcessor(&stranger); // not a member: nothing
    EXPECT_EQ(element.getEventProcessors().size(), 6u);

    // The slot goes away, but nothing is reported as there was no processor in it.
    element.removeEventProcessorAt(2); // the empty slot
    EXPECT_EQ(listener.removed.size(), 1u);
    element.removeEventProcessor(p2);
    EXPECT_EQ(listener.removed.size(), 2u);
    // p0 and p3 are the ones left, which brings the removed reports from two to four. Empty slots
    // add none.
    element.removeAllEventProcessors();
    EXPECT_TRUE(element.getEventProcessors().empty());
    EXPECT_EQ(listener.removed.size(), 4u);
    // Processors are also children of the element, so removing them has to clear both lists.
    for (const auto& child : element.getChildren())
        EXPECT_EQ(dynamic_cast<EventProcessor*>(child.get()), nullptr);
}

TEST(ProcessingElement, EventProcessorListWithAnEmptySlotRoundTripsThroughXml)
{
    ASSERT_TRUE(typesRegistered);
    RecordingElement element(String("R"));
    element.addEventProcessor(new AppendingProcessor());
    // The null in the middle must be saved as a placeholder; without it the third processor would
    // move to slot 1 on reading.
    element.addEventProcessor(nullptr);
    element.addEventProcessor(new AppendingProcessor());

    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement("Root");
    document.InsertEndChild(root);
    XmlSaveContext save;
    element.writeXml(*root, save);
    tinyxml2::XMLElement* node = root->FirstChildElement("RecordingElement");
    ASSERT_NE(node, nullptr);
    tinyxml2::XMLElement* list = node->FirstChildElement("EventProcessors");
    ASSERT_NE(list, nullptr);
    tinyxml2::XMLElement* middle = list->FirstChildElement()->NextSiblingElement();
    ASSERT_NE(middle, nullptr);
    EXPECT_STREQ(middle->Name(), "EmptyEventProcessor");
    EXPECT_EQ(middle->FirstChild(), nullptr);
    // With no control signal sources, their list element is not written at all.
    EXPECT_EQ(node->FirstChildElement("ControlSignalSources"), nullptr);

    RecordingElement copy(String("R"));
    XmlLoadContext load;
    // The saved node is read into a second element, so what it holds afterwards can only come from
    // the XML.
    EXPECT_TRUE(copy.readXml(*node, load, 0));
    ASSERT_EQ(copy.getEventProcessors().size(), 3u);
    EXPECT_NE(copy.getEventProcessors()[0], nullptr);
    EXPECT_EQ(copy.getEventProcessors()[1], nullptr);
    EXPECT_NE(copy.getEventProcessors()[2], nullptr);

    // A tag that is no registered type is skipped; one of the wrong class fails the read.
    list->InsertEndChild(document.NewElement("NoSuchType"));
    // This tag is registered, but for a source. Its creator gives an object that is no event
    // processor, and that makes the read return false, while the three good slots are still
    // filled.
    list->InsertEndChild(document.NewElement("X"));
    RecordingElement third(String("R"));
    EXPECT_FALSE(third.readXml(*node, load, 0));
    EXPECT_EQ(third.getEventProcessors().size(), 3u);
}

TEST(ProcessingElement, SourcesAreNamedAfterTheirTypeAndOnDemandOnesAreNotSaved)
{
    ASSERT_TRUE(typesRegistered);
    RecordingElement element(String("R"));
    // Added as a plain child, not as a source, yet its name counts as taken. The next source is
    // therefore called "X 2" and not "X 1".
    element.addChildElement(new TestSource(String("Other"), String("X 1")));
    auto* source = new TestSource(String("X"));
    element.addControlSignalSource(source);
    EXPECT_EQ(source->getName().toStdString(), "X 2");
    EXPECT_EQ(source->getDisplayName().toStdString(), "X 2");
    EXPECT_EQ(element.findControlSignalSourceByName(String("X 2")), source);

    // The name comes from the display type, which a source class may set apart from its type.
    auto* shown = new TestSource(String("XType"));
    shown->setDisplayType(String("X Shown"));
    element.addControlSignalSource(shown);
    EXPECT_EQ(shown->getName().toStdString(), "X Shown 1");
    EXPECT_EQ(shown->getDisplayName().toStdString(), "X Shown 1");
    // Taken out again so that it does not count among the sources written below.
    element.removeControlSignalSource(shown);

    auto* onDemand = new TestSource(String("X"), String("@Demand"));
    onDemand->setCreatedOnDemand(true);
    element.addControlSignalSource(onDemand);

    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement("Root");
    document.InsertEndChild(root);
    XmlSaveContext save;
    element.writeXml(*root, save);
    tinyxml2::XMLElement* sources = root->FirstChildElement()->FirstChildElement("ControlSignalSources");
    ASSERT_NE(sources, nullptr);
    int written = 0;
    for (tinyxml2::XMLElement* c = sources->FirstChildElement(); c != nullptr; c = c->NextSiblingElement())
        ++written;
    // Of the two sources left, only "X 2" is saved, and the on-demand one is left out. The plain
    // child "X 1" is not in this list either.
    EXPECT_EQ(written, 1);

    // Reading takes the saved sources out and leaves the on-demand one.
    XmlLoadContext load;
    // The order turns round: the saved source came first before, but the one just read is added
    // behind the on-demand source that stayed.
    EXPECT_TRUE(element.readXml(*root->FirstChildElement(), load, 0));
    ASSERT_EQ(element.getControlSignalSources().size(), 2u);
    EXPECT_EQ(element.getControlSignalSources()[0], onDemand);
    EXPECT_EQ(element.getControlSignalSources()[1]->getName().toStdString(), "X 2");

    // The new source takes over the name of the old one but not its place: it moves to the end of
    // the list.
    element.replaceControlSignalSource(String("@Demand"), new TestSource(String("X")));
    ASSERT_EQ(element.getControlSignalSources().size(), 2u);
    EXPECT_EQ(element.getControlSignalSources()[1]->getName().toStdString(), "@Demand");
    // The list ends up empty, so the replacement counts as a saved source and did not inherit the
    // on-demand mark.
    element.removeSavedControlSignalSources();
    EXPECT_TRUE(element.getControlSignalSources().empty());
    TestSource stranger;
    element.removeControlSignalSource(&stranger); // not a member: nothing
}

TEST(ProcessingElement, BusesUseCountsAndMonitors)
{
    // The buses are declared before the element and so outlive it; the element only holds pointers
    // to them.
    Bus first(2, 64, nullptr);
    Bus second(1, 64, nullptr);
    RecordingElement element;
    element.setBus(0, &first);
    EXPECT_EQ(first.getUseCount(), 1);
    // Skips slot 1, which exists from then on as an empty slot with layout code 0.
    element.setBus(2, &second);
    EXPECT_EQ(element.getBusSlotCount(), 3u);
    EXPECT_EQ(second.getUseCount(), 0); // only bus 0 counts
    EXPECT_EQ(element.getBusChannelCount(0), 2u);
    EXPECT_EQ(element.getBusLayoutCode(1), 0);
    EXPECT_EQ(element.getBusLayoutCode(2), 1);
    // The bus that leaves slot 0 gives its use back, and the one that enters gains one. second
    // sits in slot 2 as well, but its count is still only 1.
    element.setBus(0, &second);
    EXPECT_EQ(first.getUseCount(), 0);
    EXPECT_EQ(second.getUseCount(), 1);
    element.removeBusByName(String("nothing"));
    EXPECT_EQ(element.getBusSlotCount(), 3u);
    // first was replaced in slot 0 above, so it is no longer found and the number of slots stays.
    element.removeBus(&first); // not a member
    EXPECT_EQ(element.getBusSlotCount(), 3u);

    element.prepareTree(48000.0f, 128);
    boost::shared_ptr<MonitoringHelper> monitor = element.getOutputMonitor();
    // While a caller holds the monitor, asking again gives the same one and not a second helper
    // with users of its own.
    EXPECT_EQ(element.getOutputMonitor(), monitor);
    EXPECT_EQ(monitor->getRingLength(), 48000u);
    EXPECT_EQ(monitor->getBusCount(), 3u);
    EXPECT_FALSE(monitor->isInputMonitor());
    monitor->acquireBus(0);
    EXPECT_TRUE(monitor->hasUsers(0));
    // The users were acquired for the bus that was in the slot before, so they do not carry over
    // to the new one.
    element.setBus(0, &first); // a replaced bus loses its users
    EXPECT_FALSE(monitor->hasUsers(0));
    const MonitoringHelper* raw = monitor.get();
    // After the test lets go of its monitor, the next request must still return one.
    monitor.reset();
    EXPECT_NE(element.getOutputMonitor().get(), nullptr);
    (void)raw;
}

// With no bus set, the element still reports one bus, of layout code 1, and both counting methods
// include it.
TEST(ProcessingElement, BusCountsByLayout)
{
    RecordingElement element;
    EXPECT_EQ(element.getBusCount(), 1u);
    EXPECT_EQ(element.getBusLayout(0).code, 1);
    EXPECT_EQ(element.getBusLayout(0).flag, 1);
    EXPECT_EQ(element.countBusesNotQuad(), 1u);
    EXPECT_EQ(element.countBusesNotStereo(), 1u);
}

TEST(ProcessingElement, StatesCloneTheirFieldsAndReachTheElementsBuses)
{
    Bus stereo(2, 64, nullptr);
    RecordingElement element;
    element.setBus(0, &stereo);
    ProcessingElementState& shared = *element.getProcessingSharedState();
    // Values other than zero, so that a field missed by the copy would show.
    shared.renderOffset = 96;
    shared.bypass = 1;
    ScratchArena arena(4096);
    auto* copy = static_cast<ProcessingElementState*>(shared.clone(arena));
    EXPECT_EQ(copy->renderOffset, 96);
    EXPECT_EQ(copy->bypass, 1);
    // The clone points back to the same element and does not copy it, which is how it can answer
    // questions about buses. Slot 3 was never set and gives layout code 0.
    EXPECT_EQ(copy->element, &element);
    EXPECT_EQ(copy->getBusChannelCount(0), 2u);
    EXPECT_EQ(copy->getBusLayoutCode(0), 2);
    EXPECT_EQ(copy->getBusLayoutCode(3), 0);
    EXPECT_FALSE(copy->isPrepared());
    // Only the element is prepared, after the clone was made. The clone sees it because it asks
    // the element and keeps no answer of its own.
    element.prepareTree(44100.0f, 64);
    EXPECT_TRUE(copy->isPrepared());
    ElementState::destroyInArena(copy);
}

TEST(ProcessingElement, ExportFormWritesSourcesAndProcessorsStraightIn)
{
    ASSERT_TRUE(typesRegistered);
    RecordingElement element(String("R"));
    element.addControlSignalSource(new TestSource(String("X")));
    element.addEventProcessor(new AppendingProcessor());
    element.addEventProcessor(nullptr);
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement("Root");
    document.InsertEndChild(root);
    XmlSaveContext save;
    // In this form the two list elements are left out, and sources and processors become direct
    // children of the element's node under their type names.
    save.exportForm = true;
    element.writeXml(*root, save);
    tinyxml2::XMLElement* node = root->FirstChildElement();
    EXPECT_EQ(node->FirstChildElement("ControlSignalSources"), nullptr);
    EXPECT_EQ(node->FirstChildElement("EventProcessors"), nullptr);
    EXPECT_NE(node->FirstChildElement("X"), nullptr);
    EXPECT_NE(node->FirstChildElement("TestEventProcessor"), nullptr);
}

TEST(ProcessingElement, LegacyFormReadsSourcesAndProcessorsFromDirectChildren)
{
    ASSERT_TRUE(typesRegistered);
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.Parse("<RecordingElement Name=\"R\"><SimpleActivationRule/><X Name=\"X 1\"/>"
                             "<TestEventProcessor/><NoSuchType/></RecordingElement>"),
              tinyxml2::XML_SUCCESS);
    // The last argument of the read is -1 here, where the tests above pass 0. Tags that give
    // neither a source nor a processor are passed over and do not make the read fail.
    RecordingElement element(String("R"));
    XmlLoadContext load;
    EXPECT_TRUE(element.readXml(*document.FirstChildElement(), load, -1));
    ASSERT_EQ(element.getControlSignalSources().size(), 1u);
    EXPECT_EQ(element.getControlSignalSources()[0]->getName().toStdString(), "X 1");
    ASSERT_EQ(element.getEventProcessors().size(), 1u);
    // The tag carried no name, so the processor is named on being added, just like one added from
    // code.
    EXPECT_EQ(element.getEventProcessors()[0]->getName().toStdString(), "EventProcessor0");
}

namespace
{
// Notes the address of each list that reaches the handlers, then lets the recording go on as
// usual. The addresses are only compared, because a list made for one block need not exist
// afterwards.
class ListWatcher : public RecordingElement
{
public:
    void handleEvents(RenderContext& context, const EngineEventList& events, unsigned frames) override
    {
        lists.push_back(&events);
        RecordingElement::handleEvents(context, events, frames);
    }
    std::vector<const EngineEventList*> lists;
};
} // namespace

// This element has no ring, no processors and no filter, so there is no reason to build another
// list and the caller's own one goes through.
TEST(ProcessingElement, FastPathPassesTheBlockListWithoutACopy)
{
    RenderContext context;
    ListWatcher element;
    EngineEventList events(context.getBlockArena());
    events.push_back(controller(0, 1, 0));
    element.handleEventBlock(context, events, 64);
    ASSERT_EQ(element.lists.size(), 1u);
    EXPECT_EQ(element.lists[0], &events);
    element.setProcessingFlag(ProcessingElement::FilterEvents, true);
    element.handleEventBlock(context, events, 64);
    EXPECT_NE(element.lists[1], &events); // filtering needs a list of its own
}
