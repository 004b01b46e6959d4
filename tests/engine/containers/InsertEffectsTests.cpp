// The insert-list contract, through the aux effect (empty slots allowed) and the effect graph
// (no empty entries).
#include "ContainerTestSupport.h"

#include "engine/containers/AuxEffect.h"
#include "engine/containers/EffectGraph.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zeq;
using namespace zeq::test;

namespace
{

// Records the insert signals as "+name" and "-name".
struct SignalLog : Trackable
{
    explicit SignalLog(HasInsertEffectsInterface& owner)
    {
        // Inserts made before the log exists leave no events, which the tests use to record just
        // the step they look at. The log is declared after its owner and so is destroyed before
        // it.
        owner.insertAdded.connect(this, &SignalLog::added);
        owner.insertRemoved.connect(this, &SignalLog::removed);
    }
    void added(HasInsertEffectsInterface*, ProcessingElement* e) { events.push_back("+" + e->getName().toStdString()); }
    void removed(HasInsertEffectsInterface*, ProcessingElement* e)
    {
        events.push_back("-" + e->getName().toStdString());
        // Still a child of its owner while the signal runs.
        stillChild.push_back(e->getParent() != nullptr);
    }
    std::vector<std::string> events;
    std::vector<bool> stillChild;
};

// The caller owns the effect until a list accepts it; one that is refused must be deleted by hand,
// as late is in RefusedArguments.
GainFx* named(const char* name)
{
    auto* e = new GainFx(1.0f);
    e->setName(String(name));
    return e;
}

} // namespace

TEST(InsertEffects, SetInsertPastTheEndLeavesEmptySlots)
{
    AuxEffect aux(String("Aux"));
    SignalLog log(aux);
    // Index 3 in an empty list gives size 4: slots 0 to 2 are filled with null, and only A raises
    // a signal.
    EXPECT_TRUE(aux.setInsertAt(named("A"), 3));
    ASSERT_EQ(aux.getInsertEffects().size(), 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(aux.getInsertEffects()[i], nullptr);
    EXPECT_EQ(log.events, (std::vector<std::string>{"+A"}));
}

TEST(InsertEffects, SetNullEmptiesTheSlot)
{
    AuxEffect aux(String("Aux"));
    aux.addInsert(named("A"));
    SignalLog log(aux);
    // Null clears the slot but does not close it up, so the size stays 1.
    EXPECT_TRUE(aux.setInsertAt(nullptr, 0));
    ASSERT_EQ(aux.getInsertEffects().size(), 1u);
    EXPECT_EQ(aux.getInsertEffects()[0], nullptr);
    EXPECT_EQ(log.events, (std::vector<std::string>{"-A"}));
    EXPECT_EQ(log.stillChild, (std::vector<bool>{true}));
    // The effect has left the element tree too, not only the list.
    EXPECT_EQ(aux.findElement(String("A")), nullptr);
}

TEST(InsertEffects, ReplacingRemovesTheOldBeforeAddingTheNew)
{
    AuxEffect aux(String("Aux"));
    aux.addInsert(named("A"));
    SignalLog log(aux);
    aux.setInsertAt(named("B"), 0);
    EXPECT_EQ(log.events, (std::vector<std::string>{"-A", "+B"}));
    EXPECT_EQ(aux.getInsertEffects()[0]->getName(), "B");
}

TEST(InsertEffects, NamesOfUnnamedEffects)
{
    AuxEffect aux(String("Aux"));
    aux.addInsert(new GainFx());
    aux.addInsert(new GainFx());
    aux.addInsert(named("Kept"));
    EXPECT_EQ(aux.getInsertEffects()[0]->getName(), "InsertFX0");
    EXPECT_EQ(aux.getInsertEffects()[1]->getName(), "InsertFX1");
    EXPECT_EQ(aux.getInsertEffects()[2]->getName(), "Kept");

    EffectGraph graph(String("EffectGraph"), String("Graph"));
    // In the graph, addInsert names with Effect and the other two calls with InsertFX. Effect0
    // starts at index 0 and moves to 1 when InsertFX0 goes in before it; the last effect lands at
    // index 2 as InsertFX1, so the number is not the position.
    graph.addInsert(new GainFx());
    graph.insertInsertAt(new GainFx(), 0);
    graph.setInsertAt(new GainFx(), 2);
    EXPECT_EQ(graph.getInsertEffects()[0]->getName(), "InsertFX0");
    EXPECT_EQ(graph.getInsertEffects()[1]->getName(), "Effect0");
    EXPECT_EQ(graph.getInsertEffects()[2]->getName(), "InsertFX1");
}

TEST(InsertEffects, RemoveAllSkipsEmptySlots)
{
    AuxEffect aux(String("Aux"));
    aux.addInsert(named("A"));
    aux.addInsert(static_cast<ProcessingElement*>(nullptr));
    aux.addInsert(named("B"));
    // The list holds three entries here, so index 5 adds empty slots 3 and 4 before C. Removal
    // then passes over slots 1, 3 and 4 without a signal.
    aux.setInsertAt(named("C"), 5);
    SignalLog log(aux);
    aux.removeAllInserts();
    EXPECT_TRUE(aux.getInsertEffects().empty());
    EXPECT_EQ(log.events, (std::vector<std::string>{"-A", "-B", "-C"}));
    EXPECT_EQ(effectChildren(aux), 0u);
}

TEST(InsertEffects, FindByName)
{
    AuxEffect aux(String("Aux"));
    aux.addInsert(static_cast<ProcessingElement*>(nullptr));
    ProcessingElement* first = named("Twin");
    aux.addInsert(first);
    aux.addInsert(named("Twin"));
    // The search has to step over the null in slot 0, and of two equal names the lower index wins.
    EXPECT_EQ(aux.findInsertByName(String("Twin")), first);
    EXPECT_EQ(aux.findInsertByName(String("None")), nullptr);
}

// Arguments the list cannot take change nothing.
TEST(InsertEffects, RefusedArguments)
{
    AuxEffect aux(String("Aux"));
    ProcessingElement* a = named("A");
    aux.addInsert(a);
    SignalLog log(aux);
    GainFx stranger;

    EXPECT_FALSE(aux.removeInsert(&stranger));
    EXPECT_FALSE(aux.removeInsert(nullptr));
    EXPECT_FALSE(aux.removeInsertAt(1));
    // Above 2147483647, so an index narrowed to a signed 32-bit int would turn negative and pass a
    // plain upper-bound check.
    EXPECT_FALSE(aux.removeInsertAt(4000000000u));
    auto* late = named("Late");
    // Index 2 lies past the end of a one-entry list; unlike setInsertAt, this call does not pad
    // with empty slots.
    EXPECT_FALSE(aux.insertInsertAt(late, 2));
    EXPECT_FALSE(aux.addInsert(a));           // already there
    EXPECT_FALSE(aux.setInsertAt(a, 3));      // already at 0
    EXPECT_TRUE(aux.setInsertAt(a, 0));       // where it is: nothing to do
    EXPECT_FALSE(aux.addInsert(&aux));        // itself
    EXPECT_EQ(aux.getInsertEffects(), (std::vector<ProcessingElement*>{a}));
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(effectChildren(aux), 1u);
    delete late;

    EffectGraph graph(String("EffectGraph"), String("Graph"));
    EXPECT_FALSE(graph.addInsert(nullptr));
    EXPECT_FALSE(graph.setInsertAt(nullptr, 0));
    auto* past = named("Past");
    EXPECT_FALSE(graph.setInsertAt(past, 1)); // would leave a gap
    EXPECT_FALSE(graph.insertInsertAt(nullptr, 0));
    EXPECT_TRUE(graph.getInsertEffects().empty());
    // The refusal at index 1 left the effect with the caller, so it can be offered again. Once it
    // is accepted the graph owns it, and no delete follows.
    EXPECT_TRUE(graph.setInsertAt(past, 0)); // at the end: appends
    EXPECT_EQ(graph.getInsertEffects().size(), 1u);
}

TEST(InsertEffects, AdoptedEffectsArePreparedAndWired)
{
    TestBus in(2, 32); // outlives the aux and its effect, which use it
    AuxEffect aux(String("Aux"));
    // Prepared and given its bus before the effect exists, so the rate and bus found on the effect
    // must have come from the aux as it took the effect in.
    aux.prepareTree(44100.0f, 32);
    aux.setBus(0, &in.bus);
    auto* effect = new GainFx();
    aux.addInsert(effect);
    EXPECT_TRUE(effect->isPrepared());
    EXPECT_EQ(effect->getSampleRate(), 44100.0f);
    EXPECT_EQ(effect->getBus(0), &in.bus);
    EXPECT_EQ(effect->getParent(), &aux);

    // Removing does not touch the effect's buses.
    boost::shared_ptr<Element> keep = aux.findChildSlot(*effect);
    // The handle in keep holds the effect alive past this call; without it the checks below could
    // read a deleted object.
    aux.removeInsert(effect);
    EXPECT_EQ(effect->getBus(0), &in.bus);
    EXPECT_EQ(effect->getParent(), nullptr);
}

TEST(InsertEffects, SharedHandleJoinsTheOwnership)
{
    AuxEffect aux(String("Aux"));
    boost::shared_ptr<ProcessingElement> effect(new GainFx());
    EXPECT_TRUE(aux.addInsert(effect));
    // One count for the caller and one for the aux. Ownership made anew from the raw pointer would
    // leave this at 1, and the effect would be deleted twice.
    EXPECT_EQ(effect.use_count(), 2);
    aux.removeAllInserts();
    EXPECT_EQ(effect.use_count(), 1);
}
