/*
 * Exercises ElementProxy, which stands for a group of elements: reads fold the members' values
 * into one result plus a mixed flag, writes go out to the members that have the parameter, and
 * member signals come out again as the group's own. Values read through a group are cached until
 * the members' notifications arrive on the message thread, so a test that writes and then reads
 * back has to pump in between. A group lives as long as its last member. Tests therefore create it
 * with new and let the removal of the members delete it, or keep it on the stack, where it goes
 * before the members do.
 */
#include "ProxyTestSupport.h"

#include "engine/elements/ModulationInterfaces.h"
#include "engine/processing/modulation/ModulationSupport.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

using namespace zeq;
using namespace zeq::proxytest;

namespace
{

class ElementProxyTest : public ::testing::Test
{
protected:
    // Runs after juceRuntime has been constructed and before a test makes its first probe, so
    // elements are created with both the JUCE runtime and the modulation support in place.
    ElementProxyTest()
    {
        modulation::installModulation();
        root = boost::make_shared<PlainElement>(String(""), String("Root"));
    }

    // The returned pointer is borrowed: the element hangs under root, and root->removeChild()
    // destroys it, so it must not be used after that.
    ProbeElement* probe(const char* name, const char* type = "ProbeFx")
    {
        auto* e = new ProbeElement(String(name), String(type));
        root->addChildElement(e);
        return e;
    }

    // Declared before root, so it is constructed first and destroyed last; the elements still have
    // the runtime while they are torn down.
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    boost::shared_ptr<PlainElement> root;
};

// Counts destroyed signals, which lets a test see that a proxy has gone without touching the freed
// pointer.
struct DestroyWatcher : Trackable
{
    int count = 0;
    void destroyed(Element*) { ++count; }
};

} // namespace

// Members at 0.2, 0.4 and 0.6 read as about 0.4 with mixed 1. The write of 0.5 reaches the members
// at once, yet the group still answers 0.4 until the tick, so a caller cannot read back its own
// write straight away.
TEST_F(ElementProxyTest, FloatReadsGiveTheMeanAndAreCachedUntilNotified)
{
    const ProbeIds& ids = probeIds();
    ProbeElement* p[3] = {probe("P1"), probe("P2"), probe("P3")};
    p[0]->setFloatParameter(ids.gain, 0.2f);
    p[1]->setFloatParameter(ids.gain, 0.4f);
    p[2]->setFloatParameter(ids.gain, 0.6f);
    ElementProxy group({p[0], p[1], p[2]}, String("/P?"), String("P?"));
    // Starts at a value the flag does not take, so a read that left it unwritten would show up.
    int mixed = -1;
    // Summed and divided in single precision.
    const float expected = (0.2f + 0.4f + 0.6f) / 3.0f;
    EXPECT_EQ(group.getFloatParameter(ids.gain, &mixed), expected);
    EXPECT_EQ(mixed, 1);

    group.setFloatParameter(ids.gain, 0.5f);
    for (ProbeElement* e : p)
        EXPECT_EQ(e->getFloatParameter(ids.gain), 0.5f);
    // The cache holds until the members' notifications arrive on the message thread.
    EXPECT_EQ(group.getFloatParameter(ids.gain, &mixed), expected);
    ASSERT_TRUE(waitForChannelTick());
    EXPECT_EQ(group.getFloatParameter(ids.gain, &mixed), 0.5f);
    EXPECT_EQ(mixed, 0);
    EXPECT_EQ(group.getFloatParameter(ids.gain), 0.5f); // no flag asked for
}

TEST_F(ElementProxyTest, IntBoolAndStringReads)
{
    const ProbeIds& ids = probeIds();
    ProbeElement* x = probe("X");
    ProbeElement* y = probe("Y");
    x->setIntParameter(ids.mode, 1);
    y->setIntParameter(ids.mode, 2);
    x->setBoolParameter(ids.on, true);
    y->setBoolParameter(ids.on, false);
    x->setStringParameter(ids.label, String("a"));
    y->setStringParameter(ids.label, String("b"));
    {
        ElementProxy group({x, y}, String("/?"), String("?"));
        int mixed = -1;
        EXPECT_EQ(group.getIntParameter(ids.mode, &mixed), 1); // 1.5 truncated
        EXPECT_EQ(mixed, 1);
        // One true and one false member read as false; the second group below, with both true,
        // reads true.
        EXPECT_FALSE(group.getBoolParameter(ids.on, &mixed));
        EXPECT_EQ(mixed, 1);
        const String last = group.getStringParameter(ids.label, &mixed);
        EXPECT_EQ(mixed, 1);
        // The member read last, in address order.
        EXPECT_EQ(last.toStdString(), (x < y ? std::string("b") : std::string("a")));
    }
    y->setBoolParameter(ids.on, true);
    y->setStringParameter(ids.label, String("a"));
    y->setIntParameter(ids.mode, 1);
    {
        // A new group has nothing cached from the first one, so the writes above are visible
        // without waiting for a channel tick.
        ElementProxy group({x, y}, String("/?"), String("?"));
        int mixed = -1;
        EXPECT_TRUE(group.getBoolParameter(ids.on, &mixed));
        EXPECT_EQ(mixed, 0);
        EXPECT_EQ(group.getStringParameter(ids.label, &mixed).toStdString(), "a");
        EXPECT_EQ(mixed, 0);
        EXPECT_EQ(group.getIntParameter(ids.mode, &mixed), 1);
        EXPECT_EQ(mixed, 0);
    }
}

// With no member to ask, float and int report mixed 1 but bool and string report 0, so the flag
// alone does not tell a caller that the index is missing.
TEST_F(ElementProxyTest, AnIndexNoMemberHasReadsTheKindsDefault)
{
    ProbeElement* x = probe("X");
    ElementProxy group({x}, String("/X"), String("X"));
    const unsigned missing = 999999;
    int mixed = -1;
    EXPECT_EQ(group.getFloatParameter(missing, &mixed), 0.0f);
    EXPECT_EQ(mixed, 1);
    EXPECT_EQ(group.getIntParameter(missing, &mixed), 0);
    EXPECT_EQ(mixed, 1);
    // True is what ANDing over no members gives, so a missing bool cannot be told from one that is
    // on everywhere.
    EXPECT_TRUE(group.getBoolParameter(missing, &mixed));
    EXPECT_EQ(mixed, 0);
    EXPECT_TRUE(group.getStringParameter(missing, &mixed).isNull());
    EXPECT_EQ(mixed, 0);
    // A kind mismatch counts as missing too: gain is a float, not an int.
    EXPECT_EQ(group.getIntParameter(probeIds().gain, &mixed), 0);
    EXPECT_EQ(mixed, 1);
}

// Pairs a probe with a plain element that lacks these parameters; the group's writes must pass
// over it and still reach the probe.
TEST_F(ElementProxyTest, WritesReachOnlyMembersWithThatParameter)
{
    const ProbeIds& ids = probeIds();
    ProbeElement* x = probe("X");
    auto* plain = new PlainElement(String("Plain"));
    root->addChildElement(plain);
    ElementProxy group({x, plain}, String("/*"), String("*"));
    group.setBoolParameter(ids.on, true);
    EXPECT_TRUE(x->getBoolParameter(ids.on));
    group.changeIntParameter(ids.mode, 4, true);
    EXPECT_EQ(x->getIntParameter(ids.mode), 4);
    // Writing a bool at a float's index changes nothing.
    group.setBoolParameter(ids.gain, true);
    // No earlier line sets gain, so 0.5 is the probe's starting value, and it shows that the bool
    // write was dropped, not converted to 1.
    EXPECT_EQ(x->getFloatParameter(ids.gain), 0.5f);
    // Asks getFirstMember() instead of x, because address order may put the plain element first;
    // both sides then come from the same member either way.
    EXPECT_EQ(group.getFloatParameterInfo(ids.gain), group.getFirstMember()->getFloatParameterInfo(ids.gain));
}

TEST_F(ElementProxyTest, TakesTheTypeOfItsFirstElementAndMapsThroughTheFirstMember)
{
    ProbeElement* x = probe("X", "ProbeFx");
    auto* group = new ElementProxy({x}, String("/X"), String("X"));
    EXPECT_EQ(group->getTypeName().toStdString(), "ProbeFx");
    // Generic id 1 resolves through the first member to the probe's own id for mode.
    EXPECT_EQ(group->toParameterId(Element::genericParameterId(1)), probeIds().mode);
    EXPECT_EQ(group->mirroredElement(), x);

    // Without members the index stands for itself.
    ElementProxy empty({}, String("/none*"), String("none*"));
    // This group sits on the stack, since it has no member whose destruction would delete it.
    EXPECT_EQ(empty.toParameterId(Element::genericParameterId(1)), Element::genericParameterId(1));
    EXPECT_EQ(empty.getFloatParameterInfo(probeIds().gain), nullptr);
    EXPECT_TRUE(empty.makeConnectionName(probeIds().gain).isNull());
    std::vector<String> none;
    empty.getConnections(probeIds().gain, none, 0);
    EXPECT_TRUE(none.empty());
    empty.setFloatParameter(probeIds().gain, 0.1f); // tolerated
    root->removeChild(x);                           // deletes group with its last member
}

// The members are held by the test's shared pointers instead of root, so each reset() destroys one
// at once. After the second reset the group pointer dangles, and only the watcher may be asked.
TEST_F(ElementProxyTest, LivesUntilItsLastMemberIsDestroyed)
{
    auto a = boost::make_shared<ProbeElement>(String("A"));
    auto b = boost::make_shared<ProbeElement>(String("B"));
    auto* group = new ElementProxy({a.get(), b.get()}, String("/?"), String("?"));
    DestroyWatcher watcher;
    group->getSignals().destroyed.connect(&watcher, &DestroyWatcher::destroyed);
    a.reset();
    EXPECT_EQ(watcher.count, 0);
    EXPECT_EQ(group->getMembers().size(), 1u);
    EXPECT_EQ(group->getFirstMember(), b.get());
    b.reset();
    EXPECT_EQ(watcher.count, 1);
}

TEST_F(ElementProxyTest, RelaysMemberSignalsAsItsOwn)
{
    const ProbeIds& ids = probeIds();
    ProbeElement* x = probe("X");
    auto* group = new ElementProxy({x}, String("/X"), String("X"));
    struct Relay : Trackable
    {
        std::vector<Element*> added;
        std::vector<unsigned> params;
        void childAdded(Element* parent, Element* child)
        {
            added.push_back(parent);
            added.push_back(child);
        }
        // Connected to the asynchronous signal, so it is called while the test pumps, whereas
        // childAdded has already fired when addChildElement returns.
        void changed(const Element&, unsigned id) { params.push_back(id); }
    } relay;
    group->getSignals().childAdded.connect(&relay, &Relay::childAdded);
    group->getSignals().parameterChangedAsync.connect(&relay, &Relay::changed);
    auto* child = new PlainElement(String("C"));
    x->addChildElement(child);
    ASSERT_EQ(relay.added.size(), 2u);
    // The parent argument is replaced by the group, while the child is passed on as the real
    // element.
    EXPECT_EQ(relay.added[0], group);
    EXPECT_EQ(relay.added[1], child);
    x->changeFloatParameter(ids.gain, 0.3f, true);
    ASSERT_TRUE(pumpUntil([&] { return !relay.params.empty(); }));
    EXPECT_EQ(relay.params.front(), ids.gain);
    // Destroys x and with it the group, while relay still exists.
    root->removeChild(x);
}

TEST_F(ElementProxyTest, FindElementsByPathListsSharedMatchesOnce)
{
    ProbeElement* x = probe("X");
    ProbeElement* y = probe("Y");
    auto* c = new PlainElement(String("C"));
    x->addChildElement(c);
    auto* group = new ElementProxy({x, y}, String("/?"), String("?"));
    std::vector<Element*> out;
    group->findElementsByPath(String("/X/C"), out); // both members reach the same child
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], c);
    // A name has to be free under all the members: C is taken under x, which gives C0, and once y
    // owns a C0 the answer is C1, although x has no such child.
    EXPECT_EQ(group->makeUniqueChildName(String("C"), 0).toStdString(), "C0");
    auto* c0 = new PlainElement(String("C0"));
    y->addChildElement(c0);
    EXPECT_EQ(group->makeUniqueChildName(String("C"), 0).toStdString(), "C1");
    // The group survives this removal with y as its member and is deleted by the next one.
    root->removeChild(x);
    root->removeChild(y);
}

// Name 0 is taken in x's envelope and name 1 in y's. Looking at one member alone would offer a
// name the other already uses, so the first free one is 2.
TEST_F(ElementProxyTest, ConnectionNamesAvoidEveryMembersEnvelope)
{
    const ProbeIds& ids = probeIds();
    ProbeElement* x = probe("X");
    ProbeElement* y = probe("Y");
    ASSERT_NE(x->findParameterEnvelope(ids.gain), nullptr);
    ConnectionRequest first;
    first.name = String("SignalConnection 0");
    first.parameterIndex = ids.gain;
    x->addConnection(first, false);
    ConnectionRequest second = first;
    second.name = String("SignalConnection 1");
    y->addConnection(second, false);
    ASSERT_NE(x->findParameterEnvelope(ids.gain)->findElement(first.name), nullptr);

    auto* plain = new PlainElement(String("Plain"));
    root->addChildElement(plain);
    auto* group = new ElementProxy({x, y, plain}, String("/*"), String("*"));
    // The member without an envelope is skipped.
    EXPECT_EQ(group->makeConnectionName(ids.gain).toStdString(), "SignalConnection 2");
    std::vector<String> names;
    group->getConnections(ids.gain, names, 0);
    // x and y each hold one connection, under different names, so the group must not list both.
    EXPECT_LE(names.size(), 1u);
    root->removeChild(x);
    root->removeChild(y);
    root->removeChild(plain);
}

// Covers a member list that shrinks while a write is walking through it: the group must notice
// that the next member has gone and not call into it.
TEST_F(ElementProxyTest, AMemberDestroyedDuringAWriteIsSkipped)
{
    const ProbeIds& ids = probeIds();
    auto x = boost::make_shared<ProbeElement>(String("X"));
    auto y = boost::make_shared<ProbeElement>(String("Y"));
    x->prepareTree(44100.0f, 128);
    // Members are visited in address order, so the one at the lower address is written first and
    // its signal fires before the other's turn.
    ProbeElement* lower = x.get() < y.get() ? x.get() : y.get();
    auto group = new ElementProxy({x.get(), y.get()}, String("/?"), String("?"));
    // The member written first kills the other one from its synchronous change signal.
    struct Killer : Trackable
    {
        boost::shared_ptr<ProbeElement>* victim = nullptr;
        void changed(const Element&, unsigned) { victim->reset(); }
    } killer;
    // Points at the test's own shared_ptr, the owner of the other member, so reset() inside the
    // signal destroys that element in the middle of the write.
    killer.victim = lower == x.get() ? &y : &x;
    lower->getSignals().parameterChanged.connect(&killer, &Killer::changed);
    group->setFloatParameter(ids.gain, 0.9f);
    EXPECT_EQ(group->getMembers().size(), 1u);
    EXPECT_EQ(lower->getFloatParameter(ids.gain), 0.9f);
    // The lower member is still alive here, as only the other one was released.
    lower->getSignals().parameterChanged.disconnect(&killer, &Killer::changed);
    // One of the two pointers is already empty, and resetting it again does nothing.
    x.reset();
    y.reset(); // the last member goes, and the proxy with it
}

// The group itself is not prepared by the test: its rate of 44100 and block size of 128 come from
// x, which was prepared before the group was made.
TEST_F(ElementProxyTest, PreparedLikeItsFirstElement)
{
    ProbeElement* x = probe("X");
    x->prepareTree(44100.0f, 128);
    auto* group = new ElementProxy({x}, String("/X"), String("X"));
    EXPECT_TRUE(group->isPrepared());
    EXPECT_EQ(group->getSampleRate(), 44100.0f);
    EXPECT_EQ(group->getBlockSize(), 128);
    root->removeChild(x);
}
