/*
 * Checks the processor that copies events from a chain into the render context's output list while
 * the chain itself passes on unchanged. A channel setting of 0 keeps an event's channel, and 1 to
 * 16 force the zero-based channel one below. Output is merged by time and stays in the context
 * until it is cleared, so blocks add up. The list has a fixed capacity; what doesn't fit is
 * dropped and counted by the processor. Most tests drive it through a small rig, and the last one
 * through the chain of a host element.
 */
#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"
#include "engine/eventprocessors/EventProcessorTypes.h"
#include "engine/eventprocessors/MidiOut.h"
#include "engine/events/EngineEventList.h"
#include "engine/events/EventTypes.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/processing/ProcessingElement.h"
#include "utils/render/RenderContext.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <memory>
#include <vector>

using namespace zeq;

namespace
{

// Makes an event whose data1 serves as a label in the order checks. Channels count from 0 here,
// unlike the parameter, which counts from 1.
EngineEvent event(std::int32_t type, std::uint64_t time, int data1, int channel = 0)
{
    EngineEvent e = makeEvent(type, time);
    e.data1 = data1;
    e.data2 = 90;
    e.channel = channel;
    return e;
}

// Holds a prepared processor together with the context that collects its output. Tests that loop
// over rows make a new rig for each, since output left from one row would be counted in the next.
struct Rig
{
    Rig() { out.prepareTree(48000.0f, 512); }

    // One block through the processor; returns the list it leaves.
    std::vector<EngineEvent> block(const std::vector<EngineEvent>& input, unsigned frames = 256)
    {
        // The list takes its storage from the context's block arena, so the result is copied into
        // an ordinary vector before it is returned.
        EngineEventList list(context.getBlockArena());
        for (const EngineEvent& e : input)
            list.push_back(e);
        out.processBlock(context, list, frames);
        return std::vector<EngineEvent>(list.begin(), list.end());
    }

    RenderContext context;
    MidiOut out;
};

// A processing element whose chain holds the processor under test.
class Host : public ProcessingElement
{
public:
    Host() : ProcessingElement(String("MidiOutHost"), String("Host")) {}
};

} // namespace

TEST(MidiOut, ChannelIsKeptOrForced)
{
    struct Row
    {
        int setting;
        int in;
        int out;
    };
    // A forced channel is the setting minus one: 16 gives 15 and 10 gives 9. With setting 0 the
    // incoming 5 and 15 are kept.
    const Row rows[] = {{0, 5, 5}, {1, 5, 0}, {16, 5, 15}, {10, 0, 9}, {0, 15, 15}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.setting);
        Rig rig;
        rig.out.setIntParameter(MidiOut::midiChannelId(), r.setting);
        EXPECT_EQ(rig.out.getMidiChannel(), r.setting);
        const std::vector<EngineEvent> input{event(NoteOnEvent, 10, 60, r.in),
                                             event(ControllerEvent, 20, 7, r.in)};
        const std::vector<EngineEvent> passed = rig.block(input);
        const std::vector<EngineEvent>& sent = rig.context.getOutputEvents();
        ASSERT_EQ(sent.size(), 2u);
        for (const EngineEvent& e : sent)
            EXPECT_EQ(e.channel, r.out);
        EXPECT_EQ(sent[0].type, NoteOnEvent);
        EXPECT_EQ(sent[0].data1, 60);
        EXPECT_EQ(sent[1].type, ControllerEvent);
        // The events go on down the chain as they came.
        ASSERT_EQ(passed.size(), 2u);
        // Compares the events with the input, so a channel forced on the output must have been
        // written to a copy and not to the event in the chain.
        for (std::size_t i = 0; i < 2; ++i)
            EXPECT_TRUE(equals(passed[i], input[i]));
    }
}

// A channel queued from another thread is in force for the block that applies it.
TEST(MidiOut, QueuedChannelAppliesToTheNextBlock)
{
    Rig rig;
    // Queued rather than set at once. The block applies it before sending, so its own note already
    // leaves on channel 3, which is 4 - 1.
    rig.out.changeIntParameter(MidiOut::midiChannelId(), 4, true);
    rig.block({event(NoteOnEvent, 0, 60, 9)});
    ASSERT_EQ(rig.context.getOutputEvents().size(), 1u);
    EXPECT_EQ(rig.context.getOutputEvents()[0].channel, 3);
    EXPECT_EQ(rig.out.getMidiChannel(), 4);
}

TEST(MidiOut, OutputIsMergedByTimeKeepingEarlierOutputFirst)
{
    Rig rig;
    // Already in the output at time 100 before the processor runs, as if sent by something earlier
    // in the same render.
    EngineEvent earlier = event(NoteOnEvent, 100, 1);
    ASSERT_TRUE(rig.context.addOutputEvent(earlier));
    rig.block({event(NoteOnEvent, 50, 2), event(NoteOnEvent, 100, 3), event(NoteOffEvent, 100, 4)});
    const std::vector<EngineEvent>& sent = rig.context.getOutputEvents();
    ASSERT_EQ(sent.size(), 4u);
    // The event at 50 goes in front of the earlier one. Those at 100 go behind it and keep their
    // own order, so note-off 4 can't overtake note-on 3.
    const int order[] = {2, 1, 3, 4};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(sent[i].data1, order[i]) << i;
}

TEST(MidiOut, OnlyChannelAndParameterEventsLeave)
{
    struct Row
    {
        std::int32_t type;
        bool sent;
    };
    // The sent flag concerns the output alone; an event that doesn't leave still has to come
    // through the chain.
    const Row rows[] = {
        {NoteOffEvent, true},
        {NoteOnEvent, true},
        {PolyPressureEvent, true},
        {ControllerEvent, true},
        {ProgramChangeEvent, true},
        {ChannelPressureEvent, true},
        {PitchBendEvent, true},
        {VoiceEvent, true},
        {FloatParameterEvent, true},
        {IntParameterEvent, true},
        {BoolParameterEvent, true},
        {ElementFlagEvent, false},
        {RetriggerSourcesEvent, false},
        {StopSourcesEvent, false},
        {StartEvent, false},
        {StopEvent, false},
        {RecordOnEvent, false},
        {RecordOffEvent, false},
        {LocateEvent, false},
        {265, false},
        {266, false},
        {NoEvent, false},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.type);
        Rig rig;
        const std::vector<EngineEvent> passed = rig.block({event(r.type, 3, 1)});
        EXPECT_EQ(rig.context.getOutputEvents().size(), r.sent ? 1u : 0u);
        EXPECT_EQ(passed.size(), 1u);
    }
}

// Beyond the reserved room the rest of the block is dropped and counted; the list never grows.
TEST(MidiOut, FullOutputDropsAndCountsWithoutAllocating)
{
    Rig rig;
    ASSERT_EQ(rig.context.getOutputEvents().capacity(), RenderContext::outputEventCapacity);
    ASSERT_EQ(RenderContext::outputEventCapacity, 4096u);
    // Leaves exactly one place free: 4095 of 4096 are taken, all at time 200.
    for (std::size_t i = 0; i + 1 < RenderContext::outputEventCapacity; ++i)
        ASSERT_TRUE(rig.context.addOutputEvent(event(ControllerEvent, 200, 1)));
    // If the vector grew, its data would move, so an unchanged address at the end shows that the
    // reserved storage was kept.
    const EngineEvent* storage = rig.context.getOutputEvents().data();

    // Filled before counting starts, so allocations made while building the input don't spoil the
    // result.
    EngineEventList list(rig.context.getBlockArena());
    for (int i = 0; i < 3; ++i)
        list.push_back(event(NoteOnEvent, 10 + i, 60 + i));
    zeqtest::AllocationCounter::clear();
    {
        // Counting is limited to this scope, which holds nothing but the call under test.
        zeqtest::AllocationCounter::Scope counting;
        rig.out.processBlock(rig.context, list, 256);
    }
    // The counter isn't available in every build; the checks on size and storage below hold either
    // way.
    if (zeqtest::AllocationCounter::available())
    {
        EXPECT_EQ(zeqtest::AllocationCounter::count(), 0);
    }
    const std::vector<EngineEvent>& sent = rig.context.getOutputEvents();
    EXPECT_EQ(sent.size(), RenderContext::outputEventCapacity);
    EXPECT_EQ(sent.data(), storage);
    // Three events met one free place: 60 was taken, 61 and 62 were dropped.
    EXPECT_EQ(rig.out.getDroppedEventCount(), 2u);
    // The one that fitted went to its place in time.
    EXPECT_EQ(sent.front().data1, 60);
    // Added last but earliest in time, so it must stand before the 4095 events at 200 even when
    // the list is full.
    EXPECT_EQ(sent.front().time, 10u);

    // A later block with room sends again; the count stays.
    rig.context.clearOutputEvents();
    rig.block({event(NoteOnEvent, 0, 70)});
    EXPECT_EQ(rig.context.getOutputEvents().size(), 1u);
    // The count is a running total: neither clearing the output nor a block that fits resets it.
    EXPECT_EQ(rig.out.getDroppedEventCount(), 2u);
}

TEST(MidiOut, BypassedSendsNothing)
{
    Rig rig;
    rig.out.setBoolParameter(Element::bypassId(), true);
    // Bypass stops the sending but not the flow: the note still comes out of the chain.
    const std::vector<EngineEvent> passed = rig.block({event(NoteOnEvent, 1, 60)});
    EXPECT_TRUE(rig.context.getOutputEvents().empty());
    EXPECT_EQ(passed.size(), 1u);
}

TEST(MidiOut, ChannelParameterTextRangeAndGenericId)
{
    const ParameterDescription<int>& d = ParameterRegistry::instance().findInt(MidiOut::midiChannelId());
    EXPECT_EQ(d.name.toStdString(), "MidiChannel");
    EXPECT_EQ(d.displayName.toStdString(), "MIDI Channel");
    EXPECT_EQ(d.defaultValue, 0);
    EXPECT_EQ(d.minimum, 0);
    EXPECT_EQ(d.maximum, 16);
    EXPECT_TRUE(d.isSaved());
    EXPECT_FALSE(d.isModulable());
    MidiOut out;
    // 0 is shown as words because it stands for no forced channel; the other values are shown as
    // their number.
    EXPECT_EQ(d.valueToText(&out, 0).toStdString(), "As is");
    EXPECT_EQ(d.valueToText(&out, 10).toStdString(), "10");
    EXPECT_EQ(d.valueToText(&out, 1).toStdString(), "1");

    // Generic id 0 is mapped to the channel parameter. There is no second one, so generic id 1
    // comes back unchanged, as does an id that is already specific.
    EXPECT_EQ(out.toParameterId(Element::genericParameterId(0)), MidiOut::midiChannelId());
    EXPECT_EQ(out.toParameterId(Element::genericParameterId(1)), Element::genericParameterId(1));
    EXPECT_EQ(out.toParameterId(Element::bypassId()), Element::bypassId());
    EXPECT_EQ(out.getName().toStdString(), "MIDI Out");
    EXPECT_EQ(out.getStringParameter(Element::displayTypeId()).toStdString(), "MidiOut");
    EXPECT_EQ(out.getMidiChannel(), 0);
}

TEST(MidiOut, ChannelIsSavedWithTheElement)
{
    MidiOut source;
    source.setIntParameter(MidiOut::midiChannelId(), 12);
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement("Root");
    document.InsertEndChild(root);
    XmlSaveContext save;
    source.writeXml(*root, save);
    tinyxml2::XMLElement* node = root->FirstChildElement("MidiOut");
    ASSERT_NE(node, nullptr);
    // Asserted first because the text comparison needs an existing attribute to compare with.
    ASSERT_NE(node->Attribute("MidiChannel"), nullptr);
    EXPECT_STREQ(node->Attribute("MidiChannel"), "12");

    MidiOut copy;
    XmlLoadContext load;
    // readXml gets the element's own node, not the root it was saved below.
    ASSERT_TRUE(copy.readXml(*node, load, 0));
    EXPECT_EQ(copy.getMidiChannel(), 12);
}

TEST(MidiOut, RegisteredAsAnEventProcessor)
{
    registerEventProcessorTypes(); // a second call changes nothing
    const auto info = ElementRegistry::instance().findTypeInfo(String("MidiOut"));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->displayName.toStdString(), "MIDI Out");
    EXPECT_EQ(info->category, CategoryEventProcessor);
    EXPECT_FALSE(info->hidden);
    std::unique_ptr<Element> created(ElementRegistry::instance().create(String("MidiOut")));
    EXPECT_NE(dynamic_cast<MidiOut*>(created.get()), nullptr);
}

// In an element's chain: what the processors before it made leaves the engine, and the element
// still gets every event.
TEST(MidiOut, SendsFromAnElementsChain)
{
    RenderContext context;
    Host host;
    // Handed to the host's chain and not deleted here; the plain pointer is kept to set the
    // channel afterwards.
    auto* out = new MidiOut();
    host.addEventProcessor(out);
    // Called after the processor was added, so that preparing the host's tree includes it.
    host.prepareTree(48000.0f, 256);
    out->setIntParameter(MidiOut::midiChannelId(), 2);
    EngineEventList list(context.getBlockArena());
    list.push_back(event(NoteOnEvent, 7, 64, 9));
    list.push_back(event(StartEvent, 0, 0));
    host.handleEventBlock(context, list, 256);
    // Two events went in, but the start event is not of a kind that leaves, so the note is the
    // only output, on channel 2 - 1 = 1.
    ASSERT_EQ(context.getOutputEvents().size(), 1u);
    EXPECT_EQ(context.getOutputEvents()[0].channel, 1);
    EXPECT_EQ(context.getOutputEvents()[0].time, 7u);
}
