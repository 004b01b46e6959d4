// The event-processor base: its block driver (parameters, bypass, control-rate modulation,
// arena), its two parameters and the bypass reports.

#include "TestElements.h"

#include "engine/elements/ModulationInterfaces.h"
#include "engine/processing/modulation/ModulationSupport.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"

#include <gtest/gtest.h>

using namespace zeq;
using namespace zeq::test;

namespace
{

// The static registers the parameter on the first call, and later calls return the same id. Every
// Probe therefore shares one registry entry, with default 0 and range 0 to 1.
unsigned levelId()
{
    static const unsigned id = ParameterRegistry::instance().registerFloat(
        ParameterDescription<float>(String("ProbeLevel"), 0.0f, ParameterRange<float>{0.0f, 1.0f}));
    return id;
}

// Holds the value that the level parameter reads and writes. The copy constructor is needed by
// clone, so a field added here travels into clones without further work.
struct ProbeState : EventProcessorState
{
    using EventProcessorState::EventProcessorState;
    ProbeState(const ProbeState&) = default;
    // The copy is built inside the arena, so it must not be deleted. ElementState::destroyInArena
    // ends its life, and the arena has to outlive it.
    ElementState* clone(ScratchArena& arena) const override { return new (arena) ProbeState(*this); }
    float level = 0.0f;
};

// The cast is unchecked and holds only for states that Probe installed itself. The first argument
// goes unused because the value lives in the state, not in the processor.
float getLevel(void*, const ElementState& s)
{
    return static_cast<const ProbeState&>(s).level;
}
void setLevel(void*, ElementState& s, float v)
{
    static_cast<ProbeState&>(s).level = v;
}

// Records what the base hands it; takes memory from the render arena as a processor may.
class Probe : public EventProcessor
{
public:
    explicit Probe(bool whileBypassed = false)
        : EventProcessor(String("ProbeProcessor"), String("Probe")), whileBypassed(whileBypassed)
    {
        // Both states have to be ProbeState, since getLevel, setLevel and processEvents cast to it
        // without a check.
        setStates(new ProbeState(this), new ProbeState(this));
        addFloatParameter(new ParameterInfo<float>(*this, levelId(), ParameterGetter<float>(this, &getLevel),
                                                   ParameterSetter<float>(this, &setLevel)));
    }

    // The base asks this when the processor is bypassed. With true, processEvents is still called
    // for the block; with false it is left out.
    bool processesWhileBypassed() override { return whileBypassed; }
    void processEvents(RenderContext& context, EngineEventList& events, unsigned frames) override
    {
        // The level is copied at the moment of the call, so a test can tell which value the base
        // had put into the shared state before handing over the events.
        calls.push_back({frames, static_cast<ProbeState*>(getSharedState())->level, events.size()});
        // Nothing here gives this memory back. RenderArenaIsGivenBackAfterTheBlock relies on it to
        // show that the base rewinds the arena.
        context.getRenderArena().allocate(4096);
    }
    void updateBypassState(EventProcessorState& state, bool bypassed) override
    {
        // The vector keeps the order of the reports, so a repeated or missing one shows up. The
        // checks below also run on each report: the state must be the shared one and must already
        // carry the new flag.
        reports.push_back(bypassed);
        EXPECT_EQ(&state, getSharedState());
        EXPECT_EQ(state.bypassed, bypassed);
    }

    struct Call
    {
        unsigned frames;
        float level;
        std::size_t events;
    };
    bool whileBypassed;
    std::vector<Call> calls;
    std::vector<bool> reports;
};

// Puts a prepared Probe and a render context together, so that a test only chooses its input and
// its block lengths. The rate and the largest block, 48000 and 512, are set once here.
struct Rig
{
    explicit Rig(bool whileBypassed = false) : probe(whileBypassed)
    {
        modulation::installModulation();
        probe.prepareTree(48000.0f, 512);
        context.setSampleRate(48000.0f);
    }

    // Runs one block through the probe. The input is copied into a fresh list each time and stays
    // as it is, so the same events come again in the next block; output holds what was left in the
    // list afterwards.
    void block(unsigned frames)
    {
        EngineEventList list(context.getBlockArena());
        for (const EngineEvent& e : input)
            list.push_back(e);
        probe.processBlock(context, list, frames);
        output = seen(list);
    }

    // Gives the envelope state that belongs to this rig's context. The result of the lookup is
    // used without a null check, so the parameter must have an envelope by then.
    ElementParamEnvelopeState& levelEnvelope()
    {
        return probe.findParameterEnvelope(levelId())->stateIn(context);
    }

    // Declared before the probe, and so destroyed after it.
    RenderContext context;
    Probe probe;
    std::vector<EngineEvent> input;
    std::vector<SeenEvent> output;
};

// The key goes into data1, which same compares. The value 100 in data2 is not compared there.
EngineEvent note(std::uint64_t time, int key)
{
    EngineEvent e = makeEvent(NoteOnEvent, time);
    e.data1 = key;
    e.data2 = 100;
    e.channel = 3;
    return e;
}

// Compares order as well as content: the same events in another order are not the same list.
bool same(const std::vector<SeenEvent>& a, const std::vector<SeenEvent>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].type != b[i].type || a[i].time != b[i].time || a[i].data1 != b[i].data1 ||
            a[i].channel != b[i].channel)
            return false;
    return true;
}

} // namespace

// The times run 5, 2, 0 on purpose. A base that sorted the list, or dropped events while bypassed,
// would fail the comparison.
TEST(EventProcessor, PlainProcessorLeavesTheListAsItCame)
{
    RenderContext context;
    EventProcessor plain(String("Plain"), String("p"));
    plain.prepareTree(44100.0f, 256);
    for (const bool bypassed : {false, true})
    {
        plain.setBoolParameter(Element::bypassId(), bypassed);
        EngineEventList list(context.getBlockArena());
        list.push_back(note(5, 60));
        list.push_back(makeEvent(StartEvent, 2));
        list.push_back(note(0, 61));
        const std::vector<SeenEvent> before = seen(list);
        plain.processBlock(context, list, 64);
        EXPECT_TRUE(same(seen(list), before)) << bypassed;
    }
}

// The type name given first to the constructor is also the display type, apart from the instance
// name given second. Setting the display type is ignored without an error.
TEST(EventProcessor, DisplayTypeIsTheTypeNameAndCannotBeSet)
{
    EventProcessor processor(String("Arpeggiator"), String("Arp 1"));
    EXPECT_EQ(processor.getStringParameter(Element::displayTypeId()).toStdString(), "Arpeggiator");
    EXPECT_EQ(processor.getTypeName().toStdString(), "Arpeggiator");
    EXPECT_EQ(processor.getName().toStdString(), "Arp 1");
    processor.setStringParameter(Element::displayTypeId(), String("Other"));
    EXPECT_EQ(processor.getStringParameter(Element::displayTypeId()).toStdString(), "Arpeggiator");
    EXPECT_EQ(processor.getDisplayType().toStdString(), "Arpeggiator");
}

// However the value arrives (set at once, or queued for the audio thread and applied at the
// next block), each change in force is reported once and an equal value not at all.
TEST(EventProcessor, BypassIsReportedOncePerToggle)
{
    // One change of the bypass value: queued picks changeBoolParameter, which takes effect in the
    // next block, and otherwise setBoolParameter applies it at once.
    struct Step
    {
        bool value;
        bool queued;
    };
    // Starting from false, the value really changes at the second, fourth, sixth, eighth and ninth
    // step, which gives the five reports counted at the end. Both ways of setting it are also
    // tried with an equal value.
    const Step steps[] = {{false, false}, {true, false}, {true, false},  {false, true}, {false, true},
                          {true, true},   {true, false}, {false, false}, {true, true}};
    Rig rig;
    std::vector<bool> expected;
    bool current = false;
    for (const Step& s : steps)
    {
        if (s.queued)
            rig.probe.changeBoolParameter(Element::bypassId(), s.value, true);
        else
            rig.probe.setBoolParameter(Element::bypassId(), s.value);
        // The block has to run before the checks, because a queued value is not in the state until
        // then.
        rig.block(32);
        if (s.value != current)
            expected.push_back(s.value);
        current = s.value;
        EXPECT_EQ(rig.probe.reports, expected);
        EXPECT_EQ(rig.probe.getBoolParameter(Element::bypassId()), current);
        EXPECT_EQ(static_cast<EventProcessorState*>(rig.probe.getSharedState())->bypassed, current);
    }
    EXPECT_EQ(rig.probe.reports.size(), 5u);
}

// The calls add up over three blocks: 1, 1, 2 for a processor that is left out while bypassed, and
// 1, 2, 3 for one that asks to be called. The note stays in the list either way.
TEST(EventProcessor, BypassedProcessorIsCalledOnlyWhenItAsks)
{
    for (const bool whileBypassed : {false, true})
    {
        Rig rig(whileBypassed);
        rig.input = {note(3, 60)};
        rig.block(64);
        ASSERT_EQ(rig.probe.calls.size(), 1u);
        rig.probe.setBoolParameter(Element::bypassId(), true);
        rig.block(64);
        EXPECT_EQ(rig.probe.calls.size(), whileBypassed ? 2u : 1u);
        ASSERT_EQ(rig.output.size(), 1u);
        EXPECT_EQ(rig.output[0].data1, 60);
        // A queued change is applied before the bypass is looked at.
        rig.probe.changeBoolParameter(Element::bypassId(), false, true);
        rig.block(64);
        EXPECT_EQ(rig.probe.calls.size(), whileBypassed ? 3u : 2u);
    }
}

// The first block runs before the change, so calls[1] is the first one that can show the new
// value. Only a rise above 0 is checked, as the glide need not reach 1 within 64 frames.
TEST(EventProcessor, QueuedValuesAreAppliedBeforeTheEvents)
{
    Rig rig;
    rig.block(64);
    rig.probe.changeFloatParameter(levelId(), 1.0f, true);
    rig.block(64);
    ASSERT_EQ(rig.probe.calls.size(), 2u);
    // The change glides; the processor sees the value at the block's end, not the old one.
    EXPECT_GT(rig.probe.calls[1].level, 0.0f);
}

// Control rate: with varying modulation the processor gets the values of the last 32-frame span
// of its block (span 0 for a block of no frames), and the state is marked constant again.
TEST(EventProcessor, VaryingModulationGivesTheLastSpansValue)
{
    // For a block with frames, the span is (frames - 1) / 32 in whole numbers: 70 gives 2, 64
    // gives 1, 33 gives 1 and 32 gives 0.
    struct Row
    {
        unsigned frames;
        std::size_t span;
    };
    const Row rows[] = {{70, 2}, {64, 1}, {33, 1}, {32, 0}, {1, 0}, {0, 0}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.frames);
        Rig rig;
        // This block runs with the level at rest. The 200-frame block then becomes calls[1], and
        // the row's own block calls[2].
        rig.block(64);
        rig.probe.changeFloatParameter(levelId(), 1.0f, true);
        rig.block(200); // the glide is under way
        rig.block(r.frames);
        ElementParamEnvelopeState& es = rig.levelEnvelope();
        // If the glide had ended already, all spans would hold one value and the comparisons below
        // would prove nothing.
        ASSERT_EQ(es.constant, 0);
        ASSERT_EQ(rig.probe.calls.size(), 3u);
        EXPECT_EQ(rig.probe.calls[2].frames, r.frames);
        EXPECT_EQ(rig.probe.calls[2].level, es.buffer[r.span]);
        // For a later span, the buffer must differ from its first entry, or taking span 0 by
        // mistake would pass unseen. For span 0 the block has nothing to compare with, so the
        // previous block's level serves instead.
        if (r.span > 0)
            EXPECT_NE(es.buffer[r.span], es.buffer[0]);
        else
            EXPECT_NE(rig.probe.calls[2].level, rig.probe.calls[1].level); // the new block's span 0
        EXPECT_TRUE(rig.probe.getSharedState()->isModulationConstant());
    }
}

// An event can arrive with no audio to render, so an empty block must not be cut short before
// processEvents.
TEST(EventProcessor, BlockOfNoFramesStillReachesTheProcessor)
{
    Rig rig;
    rig.input = {note(0, 62)};
    rig.block(0);
    ASSERT_EQ(rig.probe.calls.size(), 1u);
    EXPECT_EQ(rig.probe.calls[0].frames, 0u);
    EXPECT_EQ(rig.probe.calls[0].events, 1u);
}

TEST(EventProcessor, RenderArenaIsGivenBackAfterTheBlock)
{
    Rig rig;
    ScratchArena& arena = rig.context.getRenderArena();
    // Moves the mark off the start of the arena, so that a full reset would not pass for a return
    // to the mark.
    arena.allocate(64);
    const ScratchArena::Mark before = arena.getMark();
    rig.block(128);
    ASSERT_EQ(rig.probe.calls.size(), 1u);
    EXPECT_EQ(arena.getMark().current, before.current);
    EXPECT_EQ(arena.getMark().position, before.position);
    // The probe is not called in this block, so whatever the base itself takes on the bypassed
    // path must be given back too.
    rig.probe.setBoolParameter(Element::bypassId(), true);
    rig.block(128);
    EXPECT_EQ(arena.getMark().position, before.position);
}

TEST(EventProcessor, StatesCopyTheBypassFlag)
{
    EventProcessor processor(String("Plain"), String("p"));
    processor.setBoolParameter(Element::bypassId(), true);
    ScratchArena arena(4096);
    ElementState* copy = processor.getSharedState()->clone(arena);
    // Checks the real type first, since the static_cast below does not.
    ASSERT_NE(dynamic_cast<EventProcessorState*>(copy), nullptr);
    EXPECT_TRUE(static_cast<EventProcessorState*>(copy)->bypassed);
    ElementState::destroyInArena(copy);
}

// In a processing element's chain the processors run in order, each on what the one before
// left, before the element handles the list.
TEST(EventProcessor, OwnerRunsItsProcessorsInOrder)
{
    // The first processor appends one event, so the note becomes two events for the second
    // processor and for the owner.
    modulation::installModulation();
    RenderContext context;
    RecordingElement owner;
    auto* first = new AppendingProcessor(String("First"));
    auto* second = new Probe();
    owner.addEventProcessor(first);
    owner.addEventProcessor(second);
    owner.prepareTree(48000.0f, 256);
    EngineEventList list(context.getBlockArena());
    list.push_back(note(1, 60));
    owner.handleEventBlock(context, list, 64);
    ASSERT_EQ(second->calls.size(), 1u);
    EXPECT_EQ(second->calls[0].events, 2u);
    ASSERT_EQ(owner.blocks.size(), 1u);
    EXPECT_EQ(owner.blocks[0].size(), 2u);
}
