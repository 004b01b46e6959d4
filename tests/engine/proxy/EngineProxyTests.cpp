/*
 * Exercises EngineProxy by binding views to slash-separated paths, editing the element tree or
 * swapping the engine, and checking what the views were told. Element reports arrive during the
 * call that causes them, so they are asserted straight after the edit. Parameter changes are
 * queued, and need the message loop pumped before they show up. View callbacks carry the bare
 * address of an object on the test's stack, so bindings are released before that object goes out
 * of scope. The last part checks how errors kept by an engine reach listeners registered with the
 * proxy.
 */
#include "ProxyTestSupport.h"

#include "utils/errors/Error.h"

#include <gtest/gtest.h>

#include <memory>

using namespace zeq;
using namespace zeq::proxytest;

namespace
{

// GoogleTest builds a new fixture for each test, so a test may remove elements or destroy the
// engine without touching the next one.
class EngineProxyTest : public ::testing::Test
{
protected:
    EngineProxyTest()
    {
        engine = std::make_unique<Engine>(String(""));
        // The engine takes over the element, and the fixture only borrows the pointer.
        a = new ProbeElement(String("A"));
        engine->addElement(a);
        proxy = std::make_unique<EngineProxy>(nullptr, engine.get(), true);
    }
    ~EngineProxyTest() override
    {
        // The proxy works on a bare engine pointer, so it goes first, while the engine and the
        // JUCE runtime are both still alive.
        proxy.reset();
        engine.reset();
    }

    // The parent takes over the new element. The returned pointer is borrowed and is good only
    // while something, normally the tree, keeps the element alive.
    ProbeElement* addProbe(Element* parent, const char* name, const char* type = "ProbeFx")
    {
        auto* e = new ProbeElement(String(name), String(type));
        parent->addChildElement(e);
        return e;
    }

    // Declared first, so it is constructed before the engine and the proxy and destroyed after
    // them; both live entirely within the JUCE message runtime.
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    std::unique_ptr<Engine> engine;
    // Borrowed from the engine. Tests that destroy the engine early set it to null.
    ProbeElement* a = nullptr;
    std::unique_ptr<EngineProxy> proxy;
};

} // namespace

// A binding belongs to a path, not to an element. It may be made before the element exists, and it
// carries on when another element takes the same path.
TEST_F(EngineProxyTest, ViewHearsChildAppearDisappearAndReappear)
{
    Recorder early;
    proxy->bindElementView(String("/A/B"), early.boundCallback());
    EXPECT_TRUE(early.bound.empty()); // nothing lives there yet

    // The report comes from inside addChildElement, without any pumping of the message loop.
    ProbeElement* b = addProbe(a, "B");
    ASSERT_EQ(early.bound.size(), 1u);
    EXPECT_EQ(early.last(), b);
    EXPECT_EQ(early.bound.back().path.toStdString(), "/A/B");

    Recorder late;
    proxy->bindElementView(String("/A/B"), late.boundCallback());
    ASSERT_EQ(late.bound.size(), 1u); // told during the binding call
    EXPECT_EQ(late.last(), b);

    // From here b may dangle; the checks below look only at what the recorders heard.
    a->removeChild(b);
    ASSERT_EQ(early.bound.size(), 2u);
    EXPECT_EQ(early.last(), nullptr);
    EXPECT_EQ(late.last(), nullptr);

    // No new bind call is needed: both bindings outlived the removal and pick up the replacement.
    ProbeElement* b2 = addProbe(a, "B");
    EXPECT_EQ(early.last(), b2);
    EXPECT_EQ(late.last(), b2);

    // A sibling with another name leaves the view alone.
    const std::size_t before = early.bound.size();
    addProbe(a, "C");
    EXPECT_EQ(early.bound.size(), before);

    // boundCallback() builds a new ViewCallback on each call, so unbinding has to match by what
    // the callback holds, the recorder's address and the function, not by the identity of the
    // callback object.
    proxy->unbindElementView(String("/A/B"), early.boundCallback());
    proxy->unbindElementView(String("/A/B"), late.boundCallback());
    // Nodes exist only while a binding needs them, so releasing the last one takes the root node
    // away as well.
    EXPECT_EQ(proxy->getRootNode(), nullptr);
}

// The path "/" produces two nodes, the root and one child beneath it. Both report "/" as their
// path, and the child is the one checked for holding the engine.
TEST_F(EngineProxyTest, RootPathGivesTheEngine)
{
    Recorder r;
    proxy->bindElementView(String("/"), r.boundCallback());
    ASSERT_EQ(r.bound.size(), 1u);
    EXPECT_EQ(r.last(), engine.get());
    EngineProxy::ElementNode* root = proxy->getRootNode();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getPath().toStdString(), "/");
    ASSERT_EQ(root->getChildCount(), 1u);
    auto child = root->getChild(String(""));
    ASSERT_TRUE(child);
    EXPECT_EQ(child->getPath().toStdString(), "/");
    EXPECT_EQ(child->getElement(), engine.get());
    proxy->unbindElementView(String("/"), r.boundCallback());
    EXPECT_EQ(proxy->getRootNode(), nullptr);
}

// Bindings to one path share a node, and each binding is counted on the nodes along its path. Two
// recorders on /A/B therefore give a count of 2 on the B node and 2 on the root.
TEST_F(EngineProxyTest, NodesAreSharedAndCountedPerBinding)
{
    Recorder r1, r2;
    addProbe(a, "B");
    proxy->bindElementView(String("/A/B"), r1.boundCallback());
    proxy->bindElementView(String("/A/B"), r2.boundCallback());
    EngineProxy::ElementNode* node = proxy->findNode(String("/A/B"));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->useCount, 2);
    EXPECT_EQ(node->getListenerCount(), 2u);
    EXPECT_EQ(proxy->getRootNode()->useCount, 2);

    // The same key again adds nothing; a key never bound releases nothing.
    proxy->bindElementView(String("/A/B"), r1.boundCallback());
    EXPECT_EQ(node->useCount, 2);
    EXPECT_EQ(node->getListenerCount(), 2u);
    Recorder stranger;
    // A callback that was never bound must not lower the count, otherwise the node could vanish
    // while r1 and r2 still rely on it.
    proxy->unbindElementView(String("/A/B"), stranger.boundCallback());
    proxy->unbindParameterView(String("/A/B"), 3, stranger.boundCallback(), stranger.changeCallback());
    EXPECT_EQ(node->useCount, 2);

    proxy->unbindElementView(String("/A/B"), r1.boundCallback());
    // Looked up again rather than reused, because an unbind can delete nodes.
    node = proxy->findNode(String("/A/B"));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->useCount, 1);
    EXPECT_EQ(node->getListenerCount(), 1u);

    // The remaining view still follows the path.
    const std::size_t heard1 = r1.bound.size();
    a->removeChild(a->findElement(String("B")));
    EXPECT_EQ(r2.last(), nullptr);
    EXPECT_EQ(r1.bound.size(), heard1);

    // The element is already gone, yet its node stays until this last binding is released.
    proxy->unbindElementView(String("/A/B"), r2.boundCallback());
    EXPECT_EQ(proxy->getRootNode(), nullptr);
    EXPECT_EQ(proxy->getViewBindingCount(), 0u);
}

// A path must start with a slash to get a node. The two kinds of binding differ here: the element
// view is still recorded, so its count is 1, while the parameter view is not recorded at all.
TEST_F(EngineProxyTest, PathWithoutLeadingSlashBindsNothing)
{
    Recorder r;
    proxy->bindElementView(String("A"), r.boundCallback());
    EXPECT_TRUE(r.bound.empty());
    EXPECT_EQ(proxy->getRootNode(), nullptr);
    EXPECT_EQ(proxy->getViewBindingCount(), 1u);
    proxy->bindParameterView(String("A"), probeIds().gain, r.boundCallback(), r.changeCallback());
    EXPECT_EQ(proxy->getParameterBindingCount(), 0u);
    // The recorded element binding still has to be released, although it never had a node.
    proxy->unbindElementView(String("A"), r.boundCallback());
    EXPECT_EQ(proxy->getViewBindingCount(), 0u);
}

// A wildcard path is answered by an ElementProxy standing for all matching children. The same
// pointer comes back for the same path as long as that proxy lives.
TEST_F(EngineProxyTest, WildcardPathIsAnsweredByOneProxyWhileItLives)
{
    addProbe(a, "B1");
    addProbe(a, "B2");
    // The pattern *Probe* is compared with types here: B1 and B2 have no "Probe" in their names
    // but are of type ProbeFx, while this one is a Delay and stays out.
    addProbe(a, "Other", "Delay");
    Element* first = proxy->getElementProxy(String("/A/*Probe*"), false);
    // The cast tells a group from an ordinary element, since both are returned as Element*.
    auto* group = dynamic_cast<ElementProxy*>(first);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->getMembers().size(), 2u);
    EXPECT_EQ(group->getTypeName().toStdString(), "ProbeFx");
    EXPECT_EQ(group->getPath().toStdString(), "/A/*Probe*");
    EXPECT_EQ(group->getName().toStdString(), "*Probe*");
    EXPECT_EQ(proxy->getElementProxy(String("/A/*Probe*"), false), first);
    EXPECT_EQ(proxy->getProxyCount(), 1u);

    Recorder r;
    // The view gets the proxy that the direct lookup already made, not a second one.
    proxy->bindElementView(String("/A/*Probe*"), r.boundCallback());
    ASSERT_EQ(r.bound.size(), 1u);
    EXPECT_EQ(r.last(), first);

    // Another matching child: the same proxy, with three members, is reported again.
    addProbe(a, "B3");
    ASSERT_EQ(r.bound.size(), 2u);
    EXPECT_EQ(r.last(), first);
    EXPECT_EQ(group->getMembers().size(), 3u);
    // A non-matching type does not disturb it.
    addProbe(a, "Other2", "Delay");
    EXPECT_EQ(r.bound.size(), 2u);

    // '?' without '*' matches names, not types.
    auto* byName = dynamic_cast<ElementProxy*>(proxy->getElementProxy(String("/A/B?"), false));
    // "B?" takes one character after the B, so B1, B2 and B3 match, while Other and Other2 do not.
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->getMembers().size(), 3u);
    EXPECT_EQ(proxy->getElementProxy(String("/A/*Nothing*"), false), nullptr);

    // Releases the callback while r still exists; the proxy would otherwise keep the address of a
    // dead recorder.
    proxy->unbindElementView(String("/A/*Probe*"), r.boundCallback());
}

// A group proxy shrinks with its members and ends with the last one. Its path binding outlives it
// and gets a new proxy when a match appears again.
TEST_F(EngineProxyTest, ProxyDeletesItselfWithItsLastMember)
{
    ProbeElement* b1 = addProbe(a, "B1");
    ProbeElement* b2 = addProbe(a, "B2");
    Recorder r;
    proxy->bindElementView(String("/A/B?"), r.boundCallback());
    Element* group = r.last();
    ASSERT_NE(dynamic_cast<ElementProxy*>(group), nullptr);

    // b1 stays alive outside the tree; the re-resolution drops it from the members.
    boost::shared_ptr<Element> keepB1 = a->findChildSlot(*b1);
    // keepB1 still holds the element, so b1 leaves the group because the path is resolved again,
    // not because the element was destroyed.
    a->removeChild(b1);
    EXPECT_EQ(r.last(), group); // the same proxy, now standing for b2 alone
    EXPECT_EQ(static_cast<ElementProxy*>(group)->getMembers().size(), 1u);
    // b2 dies on removal: the proxy loses its last member, deletes itself and its record goes.
    a->removeChild(b2);
    // The group pointer is dead from here on, so the checks read the recorder and the proxy count
    // instead.
    EXPECT_EQ(r.last(), nullptr);
    EXPECT_EQ(proxy->getProxyCount(), 0u);
    keepB1.reset();

    // The binding to /A/B? is still in place, so this one match is enough to build a new group.
    ProbeElement* b3 = addProbe(a, "B3");
    auto* fresh = dynamic_cast<ElementProxy*>(r.last());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->getFirstMember(), b3);
    EXPECT_EQ(proxy->getProxyCount(), 1u);
    proxy->unbindElementView(String("/A/B?"), r.boundCallback());
}

// Passing true wraps even a single element on a plain path in an ElementProxy. Passing false
// returns the element itself, also while the forced group exists.
TEST_F(EngineProxyTest, ForcedPathGivesAGroupOfOne)
{
    Element* single = proxy->getElementProxy(String("/A"), true);
    auto* group = dynamic_cast<ElementProxy*>(single);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->getFirstMember(), a);
    EXPECT_EQ(proxy->getElementProxy(String("/A"), false), a);
}

// A report does not imply a different element. This refresh repeats the same pointer, so a view
// must cope with hearing it twice.
TEST_F(EngineProxyTest, RefreshFindingTheSameElementNotifiesAgain)
{
    Recorder r;
    proxy->bindElementView(String("/A"), r.boundCallback());
    ASSERT_EQ(r.bound.size(), 1u);
    proxy->getRootNode()->refresh(true, false);
    ASSERT_EQ(r.bound.size(), 2u);
    EXPECT_EQ(r.last(), a);
    proxy->unbindElementView(String("/A"), r.boundCallback());
}

// The view binds with a generic index, which ProbeElement::toParameterId turns into the registry
// id of the gain. The node keeps its signal under the mapped id, and changes are reported with
// that id too.
TEST_F(EngineProxyTest, ParameterViewFollowsTheMappedRegistryId)
{
    const ProbeIds& ids = probeIds();
    Recorder r;
    // Generic "Param0" maps to the probe's gain.
    proxy->bindParameterView(String("/A"), Element::genericParameterId(0), r.boundCallback(),
                             r.changeCallback());
    ASSERT_EQ(r.bound.size(), 1u);
    EXPECT_EQ(r.last(), a);
    EngineProxy::ElementNode* node = proxy->findNode(String("/A"));
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->hasParameterSignal(ids.gain));

    a->changeFloatParameter(ids.gain, 0.25f, true);
    // The mode has no view, so this change must add nothing to the single entry expected below.
    a->changeIntParameter(ids.mode, 3, true); // nobody watches it
    EXPECT_TRUE(r.changed.empty());           // only the channel delivers
    ASSERT_TRUE(pumpUntil([&] { return !r.changed.empty(); }));
    // Waits for one more tick after the first delivery, so that a surplus notification has had
    // time to arrive before the count is checked.
    ASSERT_TRUE(waitForChannelTick());
    ASSERT_EQ(r.changed.size(), 1u);
    EXPECT_EQ(r.changed[0].id, ids.gain);
    EXPECT_EQ(r.changed[0].element, a);
    EXPECT_EQ(r.changed[0].path.toStdString(), "/A");

    // Each queued notification is delivered separately and in order.
    a->changeFloatParameter(ids.gain, 0.5f, true);
    a->changeFloatParameter(ids.gain, 0.75f, true);
    // One change was heard earlier and two were queued just now: 1 + 2 = 3. Merging the two writes
    // would leave the count at 2.
    ASSERT_TRUE(pumpUntil([&] { return r.changed.size() == 3; }));
    // Released with the same generic index it was bound with, not with the mapped id.
    proxy->unbindParameterView(String("/A"), Element::genericParameterId(0), r.boundCallback(),
                               r.changeCallback());
    EXPECT_EQ(proxy->getRootNode(), nullptr);
}

// Views of one parameter on one node share a signal, so unbinding one view must leave the signal
// working for the other.
TEST_F(EngineProxyTest, TwoParameterListenersShareOneSignal)
{
    const ProbeIds& ids = probeIds();
    Recorder r1, r2;
    proxy->bindParameterView(String("/A"), ids.gain, r1.boundCallback(), r1.changeCallback());
    proxy->bindParameterView(String("/A"), ids.gain, r2.boundCallback(), r2.changeCallback());
    EngineProxy::ElementNode* node = proxy->findNode(String("/A"));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getParameterSignalCount(), 1u);

    proxy->unbindParameterView(String("/A"), ids.gain, r1.boundCallback(), r1.changeCallback());
    a->changeFloatParameter(ids.gain, 0.1f, true);
    ASSERT_TRUE(pumpUntil([&] { return r2.changed.size() == 1; }));
    // r2 has been served already; the extra tick gives a wrong delivery to r1 the time to show up.
    ASSERT_TRUE(waitForChannelTick());
    EXPECT_TRUE(r1.changed.empty());
    EXPECT_EQ(r2.changed.size(), 1u);
    proxy->unbindParameterView(String("/A"), ids.gain, r2.boundCallback(), r2.changeCallback());
}

// A child group is a name on the parent that points to a child by name or pattern. A path may use
// the group name, and a bound view follows it when the target changes.
TEST_F(EngineProxyTest, ChildGroupRetargetTellsNullThenTheNewChild)
{
    ProbeElement* b1 = addProbe(a, "B1");
    ProbeElement* b2 = addProbe(a, "B2");
    a->addChildGroup(String("Main"), String("B1"));
    Recorder r;
    proxy->bindElementView(String("/A/Main"), r.boundCallback());
    ASSERT_EQ(r.bound.size(), 1u);
    EXPECT_EQ(r.last(), b1);
    EXPECT_EQ(proxy->findNode(String("/A"))->getGroupChildCount(), 1);

    // Reusing the name Main replaces its target. The view hears null and then B2, so at least two
    // reports follow the first; the check leaves room for more.
    a->addChildGroup(String("Main"), String("B2"));
    ASSERT_GE(r.bound.size(), 3u);
    EXPECT_EQ(r.bound[1].element, nullptr);
    EXPECT_EQ(r.last(), b2);

    // A group whose target is a pattern is answered by a proxy.
    a->addChildGroup(String("Main"), String("B?"));
    auto* group = dynamic_cast<ElementProxy*>(r.last());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->getMembers().size(), 2u);
    proxy->unbindElementView(String("/A/Main"), r.boundCallback());
}

// Bindings belong to the proxy, so switching engines resolves every bound path again in the new
// tree, and views whose path has no match there hear null.
TEST_F(EngineProxyTest, ViewsSurviveSetEngine)
{
    const ProbeIds& ids = probeIds();
    Recorder element, parameter, gone;
    proxy->bindElementView(String("/A"), element.boundCallback());
    proxy->bindParameterView(String("/A"), ids.gain, parameter.boundCallback(), parameter.changeCallback());
    // Exists in the first engine only, so its view must lose its element at the switch.
    addProbe(a, "Only");
    proxy->bindElementView(String("/A/Only"), gone.boundCallback());
    ASSERT_NE(gone.last(), nullptr);

    auto second = std::make_unique<Engine>(String(""));
    auto* a2 = new ProbeElement(String("A"));
    second->addElement(a2);
    // The switch reports to the views before it returns, while the old engine is still alive.
    proxy->setEngine(second.get());
    EXPECT_EQ(element.last(), a2);
    EXPECT_EQ(parameter.last(), a2);
    EXPECT_EQ(gone.last(), nullptr);
    EXPECT_EQ(proxy->getElementProxy(String("/A"), false), a2);

    // The old engine goes; nothing refers to it any more.
    engine.reset();
    a = nullptr;
    // The parameter binding must now listen to the new element, without having been bound again.
    a2->changeFloatParameter(ids.gain, 0.9f, true);
    ASSERT_TRUE(pumpUntil([&] { return parameter.changed.size() == 1; }));
    EXPECT_EQ(parameter.changed[0].element, a2);

    // Setting the same engine again does nothing.
    const std::size_t heard = element.bound.size();
    proxy->setEngine(second.get());
    EXPECT_EQ(element.bound.size(), heard);

    proxy->unbindElementView(String("/A"), element.boundCallback());
    proxy->unbindElementView(String("/A/Only"), gone.boundCallback());
    proxy->unbindParameterView(String("/A"), ids.gain, parameter.boundCallback(), parameter.changeCallback());
    // The second engine is local to this test while the proxy is a fixture member that would
    // outlive it, so the proxy is destroyed first.
    proxy.reset();
    second.reset();
}

// The engine is destroyed without a setEngine call. The proxy has to notice this itself, tell its
// views null and drop its engine pointer.
TEST_F(EngineProxyTest, EngineDestroyedUnderTheProxyLeavesNothingDangling)
{
    Recorder r;
    proxy->bindElementView(String("/A"), r.boundCallback());
    proxy->bindElementView(String("/"), r.boundCallback());
    engine.reset();
    a = nullptr;
    EXPECT_EQ(r.last(), nullptr);
    EXPECT_EQ(proxy->getEngine(), nullptr);
    EXPECT_EQ(proxy->getElementProxy(String("/A"), false), nullptr);
    EXPECT_EQ(proxy->getElementProxy(String("/*"), false), nullptr);
    // Binding without an engine is allowed but silent: the view hears nothing, not even null.
    Recorder late;
    proxy->bindElementView(String("/A"), late.boundCallback());
    EXPECT_TRUE(late.bound.empty());
    proxy->unbindElementView(String("/A"), late.boundCallback());
    proxy->unbindElementView(String("/A"), r.boundCallback());
    proxy->unbindElementView(String("/"), r.boundCallback());
}

namespace
{

// Unbinds itself, and a neighbour, when it hears that its element went.
struct SelfUnbinder
{
    EngineProxy* proxy = nullptr;
    String path;
    SelfUnbinder* other = nullptr;
    int calls = 0;
    // Static because ViewCallback takes a plain function with a void pointer; self is the
    // SelfUnbinder passed in callback().
    static void onBound(void* self, const String&, Element* e)
    {
        auto* me = static_cast<SelfUnbinder*>(self);
        ++me->calls;
        // Binding reports the live element first, and that call must only be counted; unbinding
        // waits for the null report.
        if (e == nullptr)
        {
            me->proxy->unbindElementView(me->path, me->callback());
            if (me->other != nullptr)
                me->proxy->unbindElementView(me->other->path, me->other->callback());
        }
    }
    ViewCallback callback() { return ViewCallback(this, &SelfUnbinder::onBound); }
};

} // namespace

// Removing bindings while the proxy is still telling them about a change must neither break the
// round nor reach a listener that has just been unbound.
TEST_F(EngineProxyTest, ViewsMayUnbindFromInsideTheirCallback)
{
    addProbe(a, "B");
    SelfUnbinder first, second;
    first.proxy = second.proxy = proxy.get();
    first.path = String("/A/B");
    second.path = String("/A/B");
    // Only the first one knows its neighbour. Each hears its element once on binding, which makes
    // 2 calls, and the removal adds one null report to the first: 2 + 1 = 3. A total of 4 would
    // mean the second was called after its unbinding.
    first.other = &second;
    proxy->bindElementView(first.path, first.callback());
    proxy->bindElementView(second.path, second.callback());
    a->removeChild(a->findElement(String("B")));
    // The first one told unbinds both; the second is not called on an unbound listener.
    EXPECT_EQ(first.calls + second.calls, 3);
    EXPECT_EQ(proxy->getRootNode(), nullptr);
    EXPECT_EQ(proxy->getViewBindingCount(), 0u);
}

namespace
{

// Registers with the registry given to its constructor, here the proxy. It copies the message text
// and keeps no pointer to the Error.
struct CollectingListener : ErrorListener
{
    explicit CollectingListener(ErrorListenerRegistry* r) : ErrorListener(r) {}
    void handleError(Error* error) override { messages.push_back(error->getMessage().toStdString()); }
    std::vector<std::string> messages;
};

} // namespace

// An engine stores errors while nobody listens and hands them over when a proxy with listeners
// attaches to it. Both engines must deliver their stored errors once, and live errors must not be
// doubled by switching back and forth.
TEST_F(EngineProxyTest, StoredErrorsReachListenersOnTheNextEngine)
{
    // Reported while nobody listens: the engine keeps it.
    engine->reportError(new Error(String("x"), String("early"), String("Loading")));
    EXPECT_EQ(engine->getStoredErrorCount(), 1u);

    {
        CollectingListener l1(proxy.get());
        CollectingListener l2(proxy.get());
        engine->reportError(new Error(String("x"), String("live"), String("Loading")));
        // Comparing the whole list also shows that joining the current engine does not replay
        // "early"; that error stays stored until the engine is attached again.
        EXPECT_EQ(l1.messages, std::vector<std::string>{"live"});
        EXPECT_EQ(l2.messages, std::vector<std::string>{"live"});

        auto second = std::make_unique<Engine>(String(""));
        second->reportError(new Error(String("y"), String("stored on the new engine"), String("Loading")));
        proxy->setEngine(second.get());
        EXPECT_EQ(l1.messages.back(), "stored on the new engine");
        EXPECT_EQ(l2.messages.back(), "stored on the new engine");
        // Handing the errors over empties the store, so a later attachment cannot repeat them.
        EXPECT_EQ(second->getStoredErrorCount(), 0u);

        // Back to the first engine: its stored record is forwarded once, to each listener once.
        proxy->setEngine(engine.get());
        EXPECT_EQ(l1.messages.back(), "early");
        EXPECT_EQ(std::count(l1.messages.begin(), l1.messages.end(), "early"), 1);
        // The first engine has now been attached twice. A leftover hookup from the first time
        // would deliver this message twice.
        engine->reportError(new Error(String("x"), String("once"), String("Loading")));
        EXPECT_EQ(std::count(l1.messages.begin(), l1.messages.end(), "once"), 1);

        proxy->reportError("Saving", String("from the proxy"));
        EXPECT_EQ(l2.messages.back(), "from the proxy");
        // Detaches while the listeners still live, so the second engine can be destroyed without
        // the proxy pointing at it.
        proxy->setEngine(nullptr);
        second.reset();
    }
    // No listener left: a newly attached engine keeps its errors again.
    auto third = std::make_unique<Engine>(String(""));
    proxy->setEngine(third.get());
    third->reportError(new Error(String("x"), String("kept"), String("Loading")));
    EXPECT_EQ(third->getStoredErrorCount(), 1u);
    // The third engine is a local too, so the proxy must go before it.
    proxy.reset();
    third.reset();
}
