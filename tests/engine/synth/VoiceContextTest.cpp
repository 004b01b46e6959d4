/*
 * These tests follow the states a voice keeps for the elements it plays: made in the voice's arena
 * on first use, found again by element, and destroyed on reset. The render context is the way in,
 * since it asks the current voice for a state and falls back to the element's shared one when no
 * voice is set. Counters in the fixtures show how many states live and how often an element was
 * started or ended. The last tests cover held modulator counts and the choice of a voice id.
 */
#include "engine/synth/VoiceContext.h"
#include "engine/elements/Element.h"
#include "engine/events/EventTypes.h"
#include "engine/synth/SynthTypes.h"
#include "utils/render/RenderContext.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

using zeq::Element;
using zeq::ElementState;
using zeq::RenderContext;
using zeq::String;
using zeq::VoiceContext;

// Copies share one counter through the pointer, so it covers an element's own states as well as
// the clones made for voices.
struct CountedState : ElementState
{
    CountedState(Element* owner, int* alive) : ElementState(owner), counter(alive) { ++*counter; }
    // Cloning goes through this constructor, so it must count too; otherwise the destructor would
    // take away more than was added.
    CountedState(const CountedState& other) : ElementState(other), counter(other.counter) { ++*counter; }
    ~CountedState() override { --*counter; }
    ElementState* clone(zeq::ScratchArena& arena) const override { return new (arena) CountedState(*this); }
    int* counter;
    // The padding makes a state far larger than the 64-byte arena of the full-arena test.
    char bulk[200] = {};
};

// Counts the calls and then hands them to the base, so the normal start and end handling still
// runs.
class VoicedElement : public Element
{
public:
    explicit VoicedElement(int* alive) : Element(String("VoicedElement"), String("V"))
    {
        setStates(new CountedState(this, alive), new CountedState(this, alive));
    }
    void startVoice(RenderContext& context, const zeq::EngineEvent& event) override
    {
        ++starts;
        Element::startVoice(context, event);
    }
    void endVoice(RenderContext& context, const zeq::EngineEvent& event) override
    {
        ++ends;
        Element::endVoice(context, event);
    }
    int starts = 0;
    int ends = 0;
};

struct VoiceContextTest : ::testing::Test
{
    VoiceContextTest() { zeq::registerSynthTypes(); }
    int alive = 0;
    RenderContext context;
};

TEST_F(VoiceContextTest, StateIsMadeOnFirstUseThroughTheVoiceStart)
{
    VoicedElement element(&alive);
    VoiceContext voice(1 << 16);
    voice.setUp(zeq::fromMidi(0, zeq::NoteOnEvent, -1, -1, 64, 90), 100);
    context.setVoiceContext(&voice);
    ElementState* first = context.stateOf(&element);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, element.getSharedState());
    EXPECT_EQ(element.starts, 1);
    // The second lookup finds the stored state and must not start the element again.
    EXPECT_EQ(context.stateOf(&element), first);
    EXPECT_EQ(element.starts, 1);
    EXPECT_EQ(voice.getStateCount(), 1u);
    EXPECT_EQ(context.getScratchArena(), &voice.getArena());
    context.setVoiceContext(nullptr);
    // Without a voice the context returns the shared state, while the voice keeps its start frame
    // and trigger event.
    EXPECT_EQ(context.stateOf(&element), element.getSharedState());
    EXPECT_EQ(voice.getStartFrame(), 100u);
    EXPECT_EQ(voice.getTriggerEvent().data1, 64);
}

TEST_F(VoiceContextTest, AReleasedVoiceGivesANewStateTheNoteReleaseAtOnce)
{
    VoicedElement element(&alive);
    VoiceContext voice(1 << 16);
    voice.setUp(zeq::fromMidi(0, zeq::NoteOnEvent, -1, -1, 64, 90), 0);
    // The stage is set before any state exists, so the first lookup has to run both the start and
    // the end.
    voice.setStage(VoiceContext::Released);
    context.setVoiceContext(&voice);
    ASSERT_NE(voice.getState(context, element), nullptr);
    EXPECT_EQ(element.starts, 1);
    EXPECT_EQ(element.ends, 1);
}

TEST_F(VoiceContextTest, ElementsSharingABucketKeepTheirOwnStates)
{
    // Serials come from one counter: 1025 elements hold two with the same bucket.
    std::vector<std::unique_ptr<VoicedElement>> elements;
    for (int i = 0; i < 1025; ++i)
        elements.push_back(std::make_unique<VoicedElement>(&alive));
    VoicedElement* a = elements.front().get();
    VoicedElement* b = nullptr;
    // The mask keeps the low ten bits, giving 1024 buckets. Serials 5 and 1029, for example,
    // differ by 1024 and both give 5.
    for (auto& e : elements)
        if (e.get() != a && (e->getSerial() & 0x3ff) == (a->getSerial() & 0x3ff))
            b = e.get();
    ASSERT_NE(b, nullptr);
    VoiceContext voice(1 << 16);
    voice.setUp(zeq::fromMidi(0, zeq::NoteOnEvent, -1, -1, 60, 90), 0);
    context.setVoiceContext(&voice);
    ElementState* sa = context.stateOf(a);
    ElementState* sb = context.stateOf(b);
    EXPECT_NE(sa, sb);
    EXPECT_EQ(voice.findState(*a), sa);
    EXPECT_EQ(voice.findState(*b), sb);
    // Forgetting one element must leave the other one in the same bucket reachable.
    voice.forgetStates(*a);
    EXPECT_EQ(voice.findState(*a), nullptr);
    EXPECT_EQ(voice.findState(*b), sb);
    // The context belongs to the fixture and outlives this voice, so the pointer is cleared first.
    context.setVoiceContext(nullptr);
}

TEST_F(VoiceContextTest, ResetDestroysEveryStateAndRewindsTheArena)
{
    VoicedElement one(&alive), two(&alive);
    // The baseline already contains the states the two elements hold for themselves.
    const int before = alive;
    VoiceContext voice(1 << 16);
    voice.setUp(zeq::fromMidi(0, zeq::NoteOnEvent, -1, -1, 60, 90), 0);
    context.setVoiceContext(&voice);
    context.stateOf(&one);
    context.stateOf(&two);
    context.setVoiceContext(nullptr);
    EXPECT_EQ(alive, before + 2);
    EXPECT_GT(voice.getArena().getUsedInCurrentBlock(), 0u);
    // Rewinding the memory alone would not lower the counter; the drop back to the baseline shows
    // that the destructors ran.
    voice.reset();
    EXPECT_EQ(alive, before);
    EXPECT_EQ(voice.getArena().getUsedInCurrentBlock(), 0u);
    EXPECT_EQ(voice.getStage(), VoiceContext::Idle);
    EXPECT_EQ(voice.findState(one), nullptr);
}

TEST_F(VoiceContextTest, AFullArenaRefusesAStateWithoutTheHeap)
{
    VoicedElement element(&alive);
    VoiceContext voice(64);
    voice.setUp(zeq::fromMidi(0, zeq::NoteOnEvent, -1, -1, 60, 90), 0);
    context.setVoiceContext(&voice);
    // The lookup still returns a usable state, the shared one, and the block count of 1 shows that
    // the arena did not grow.
    EXPECT_EQ(context.stateOf(&element), element.getSharedState());
    EXPECT_TRUE(voice.isExhausted());
    EXPECT_EQ(voice.getStateCount(), 0u);
    EXPECT_EQ(voice.getArena().getBlockCount(), 1u);
    context.setVoiceContext(nullptr);
    voice.reset();
    EXPECT_FALSE(voice.isExhausted());
}

TEST_F(VoiceContextTest, HeldCountsGoDownOnceAndNeverBelowZero)
{
    VoiceContext voice(4096);
    voice.setUp(zeq::fromMidi(0, zeq::NoteOnEvent, -1, -1, 60, 90), 0);
    // One count starts above zero and one at zero: the release takes 2 to 1 and leaves 0 alone.
    // The null pointer is not added, so the modulator count is 2.
    std::int32_t a = 2, b = 0;
    voice.addModulator(&a);
    voice.addModulator(&b);
    voice.addModulator(nullptr);
    EXPECT_EQ(voice.getModulatorCount(), 2u);
    voice.releaseHeldCounts();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    voice.reset();
    EXPECT_EQ(voice.getModulatorCount(), 0u);
    // The reset has dropped the pointers, so this second release changes nothing.
    voice.releaseHeldCounts();
    EXPECT_EQ(a, 1);
}

TEST_F(VoiceContextTest, IdComesFromTheNoteWhenItCarriesOne)
{
    VoiceContext voice(4096);
    zeq::EngineEvent on = zeq::fromMidi(0, zeq::NoteOnEvent, -1, -1, 60, 90);
    on.noteId = 4711;
    on.noteIdSet = 1;
    voice.setUp(on, 0);
    EXPECT_EQ(voice.getId(), 4711);
    // With the flag cleared, the 4711 still in the event is ignored and each set-up draws a new
    // id, even for the same event.
    on.noteIdSet = 0;
    voice.setUp(on, 0);
    const int first = voice.getId();
    voice.setUp(on, 0);
    EXPECT_NE(voice.getId(), first);
    EXPECT_EQ(voice.getVoiceIndex(), 0);
    EXPECT_EQ(voice.getStackSize(), 1);
    EXPECT_EQ(voice.getStage(), VoiceContext::SetUp);
}

} // namespace
