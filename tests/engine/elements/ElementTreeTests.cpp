/*
 * These tests build small element trees on the stack and through shared pointers, then check
 * ordering, path lookup, child groups, signals, error reports, properties, locking and ownership.
 * Most follow one pattern: build the tree, reset the flags that building has set, connect a
 * Recorder, perform one action and compare the recorded events in order. Parents share ownership
 * of their children, so whether a test still holds its own pointer decides if a removed child
 * merely loses its parent or is destroyed. The layer test also installs a process-wide callback,
 * which it must take out again before it ends.
 */
#include "TestElements.h"

#include "engine/elements/Element.h"
#include "utils/errors/Error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace zeq;
using zeq::test::PlainElement;

namespace
{

// Tests that inspect a child after its removal keep this pointer; passing the result straight to
// addChild leaves the parent as sole owner.
boost::shared_ptr<Element> make(const char* name, const char* type = "Plain")
{
    return boost::shared_ptr<Element>(new PlainElement(String(name), String(type)));
}

std::vector<std::string> names(const std::vector<Element*>& list)
{
    std::vector<std::string> out;
    for (Element* e : list)
        out.push_back(e->getName().toStdString());
    return out;
}

// Reads the stored child order and keeps duplicates, so it shows sorting that a lookup by name
// would hide.
std::vector<std::string> childNames(const Element& e)
{
    std::vector<std::string> out;
    for (const auto& c : e.getChildren())
        out.push_back(c->getName().toStdString());
    return out;
}

// Records what the element signals report.
struct Recorder
{
    // One list serves all slots, so the relative order of signals from different elements can be
    // compared.
    std::vector<std::string> events;
    void modified(Element* e) { events.push_back("modified " + e->getName().toStdString()); }
    void added(Element* p, Element* c)
    {
        events.push_back("added " + p->getName().toStdString() + "/" + c->getName().toStdString());
    }
    void removed(Element* p, Element* c)
    {
        events.push_back("removed " + p->getName().toStdString() + "/" + c->getName().toStdString());
    }
    void groupAdded(Element*, const String& g) { events.push_back("group added " + g.toStdString()); }
    void groupChanged(Element*, const String& g) { events.push_back("group changed " + g.toStdString()); }
    // Removal arrives through the same signal as a change; the "unset" ending tells it apart from
    // a property set to an empty value.
    void property(const String& n, const ElementProperty& p)
    {
        events.push_back("property " + n.toStdString() + "=" + p.value.toStdString() +
                         (p.isSet ? " set" : " unset"));
    }
    // Runs while the element is being destroyed, so the signal has to fire while its name can
    // still be read.
    void destroyed(Element* e) { events.push_back("destroyed " + e->getName().toStdString()); }
};

// An element that behaves like the tree root of an engine for error reports.
class CollectingRoot : public PlainElement
{
public:
    CollectingRoot() : PlainElement(String(""), String("Engine")) {}
    // Ends the climb of an error and takes ownership of it. The source must be copied before the
    // delete, since the error is gone afterwards.
    void reportError(Error* error) override
    {
        sources.push_back(error->getSource().toStdString());
        delete error;
    }
    std::vector<std::string> sources;
};

} // namespace

TEST(ElementTree, NewElementFlagsAndSerials)
{
    PlainElement a(String("a"));
    PlainElement b(String("b"));
    EXPECT_TRUE(a.isPerVoice());
    EXPECT_TRUE(a.isSaved());
    EXPECT_FALSE(a.isModified());
    EXPECT_FALSE(a.isPrepared());
    EXPECT_EQ(a.getFlags(), Element::FlagPerVoice | Element::FlagSaved);
    // The addition is done in int, so the cast is needed for the 16-bit wrap: after serial 65535
    // the next one is 0, not 65536.
    EXPECT_EQ(static_cast<uint16_t>(a.getSerial() + 1), b.getSerial());
    // A new element has neither signals nor an extension. These find calls only look, so checking
    // for them does not create them.
    EXPECT_EQ(a.findSignals(), nullptr);
    EXPECT_EQ(a.findExtension(), nullptr);
}

TEST(ElementTree, ChildrenStaySortedByByteOrderWithDuplicates)
{
    PlainElement root(String("root"));
    auto b = make("b");
    auto upper = make("B");
    auto a1 = make("a");
    auto a2 = make("a");
    root.addChild(b);
    root.addChild(a1);
    root.addChild(upper);
    root.addChild(a2);
    // Upper case comes first in byte order: "B" is 0x42 and "a" is 0x61.
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"B", "a", "a", "b"}));
    // The one added last is found first; removing one of them removes exactly that one.
    EXPECT_EQ(root.findElement(String("a")), a2.get());
    // Removal goes by identity. Lookup by name would give a2 here, so removing by name would take
    // out the wrong element.
    root.removeChild(a1.get());
    EXPECT_EQ(root.findElement(String("a")), a2.get());
    EXPECT_EQ(a1->getParent(), nullptr); // still held here: its parent is cleared
    EXPECT_EQ(a2->getParent(), &root);
    root.removeChild(a1.get()); // no longer a child: nothing
    EXPECT_EQ(root.findElement(String("a")), a2.get());
    root.removeChild(a2.get());
    EXPECT_EQ(root.findElement(String("a")), nullptr);
}

TEST(ElementTree, RemovingAnUnknownChildChangesNothing)
{
    PlainElement root(String("root"));
    root.addChild(make("x"));
    // Adding a child marks the parent modified, so the flag is cleared to let the last check speak
    // for removeChild alone.
    root.clearModified();
    PlainElement stranger(String("x")); // same name, another element
    root.removeChild(&stranger);
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"x"}));
    EXPECT_FALSE(root.isModified());
}

TEST(ElementTree, SetChildReplacesWithoutRemovedSignal)
{
    PlainElement root(String("root"));
    auto first = make("x");
    root.setChild(first);
    Recorder rec;
    // Connected after the first child is in place, so its own "added" event is not recorded. The
    // removed signal is connected to prove that it stays silent.
    root.getSignals().childAdded.connect(&rec, &Recorder::added);
    root.getSignals().childRemoved.connect(&rec, &Recorder::removed);
    auto second = make("x", "Other");
    root.setChild(second);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"added root/x"}));
    ASSERT_EQ(root.getChildren().size(), 1u);
    EXPECT_EQ(root.getChildren()[0].get(), second.get());
    // The replaced child is still held by this test, so it must not go on pointing at its former
    // parent.
    EXPECT_EQ(first->getParent(), nullptr);
}

TEST(ElementTree, PathsIncludeTheRootName)
{
    PlainElement root(String(""));
    auto w = make("Wendrel");
    root.addChild(w);
    auto inner = make("Inner");
    w->addChild(inner);
    // The root's empty name still counts as a path segment, which gives the leading slash. With a
    // root named "E" the same rule yields "E/c" below.
    EXPECT_EQ(w->getPath().toStdString(), "/Wendrel");
    EXPECT_EQ(inner->getPath().toStdString(), "/Wendrel/Inner");
    EXPECT_EQ(root.getPath().toStdString(), "");
    // A leading slash starts at the tree root, whichever element the search begins from.
    EXPECT_EQ(inner->findElement(String("/Wendrel")), w.get());
    EXPECT_EQ(root.findElement(String("/Wendrel/Inner")), inner.get());

    PlainElement named(String("E"));
    auto c = make("c");
    named.addChild(c);
    EXPECT_EQ(c->getPath().toStdString(), "E/c");
}

TEST(ElementTree, FindElementTable)
{
    // program(Program) / Layer 1 / Keygroup 1(Keygroup) / osc
    PlainElement root(String(""), String("Engine"));
    auto program = make("Program 1", "Program");
    auto layer = make("Layer 1", "Layer");
    auto keygroup = make("Keygroup 1", "Keygroup");
    auto osc = make("osc", "Osc");
    auto a = make("a");
    auto b = make("b");
    auto x = make("x");
    // This name reads like a type query followed by a path, yet it must be found by its whole
    // name.
    auto odd = make("$odd/name");
    root.addChild(program);
    program->addChild(layer);
    layer->addChild(keygroup);
    keygroup->addChild(osc);
    keygroup->addChild(a);
    keygroup->addChild(b);
    a->addChild(x);
    keygroup->addChild(odd);

    // One lookup per row; a null expected value means the query must find nothing.
    struct Case
    {
        Element* from;
        const char* query;
        Element* expected;
    };
    // A "$Type" start climbs to the element with that type key and counts the starting element
    // too, so "$Keygroup" from the keygroup gives itself. The remainder is walked downwards:
    // "$Program/Layer 1" from osc climbs to Program 1, then takes its child Layer 1. "a/../b"
    // enters a, returns to the keygroup and takes b.
    const Case cases[] = {
        {osc.get(), "$Program/Layer 1", layer.get()},
        {osc.get(), "$Keygroup", keygroup.get()},
        {keygroup.get(), "$Keygroup", keygroup.get()},
        {osc.get(), "$Nothing", nullptr},
        {osc.get(), "$Program/Layer 1/Keygroup 1/osc", osc.get()},
        {keygroup.get(), "a/../b", b.get()},
        {keygroup.get(), "a/./x", x.get()},
        {keygroup.get(), "a//x", x.get()},
        {keygroup.get(), "..", nullptr}, // a name without '/' is only looked up among the children
        {keygroup.get(), "../", layer.get()},
        {keygroup.get(), "missing/x", nullptr},
        {keygroup.get(), "$odd/name", odd.get()},
        {&root, "../x", nullptr},
        {&root, "/Program 1/Layer 1", layer.get()},
        {keygroup.get(), "nothing", nullptr},
        {keygroup.get(), "", nullptr},
    };
    // The query is printed on failure, since the rows share one source line.
    for (const Case& c : cases)
        EXPECT_EQ(c.from->findElement(String(c.query)), c.expected) << c.query;
}

TEST(ElementTree, GroupChainsResolveAndEmitChangesDownTheChain)
{
    PlainElement e(String("e"));
    auto child = make("child");
    e.addChild(child);
    // A group is a second name for a child or for another group. A leads to B and B to "child", so
    // looking up A ends at the child.
    e.addChildGroup(String("B"), String("child"));
    e.addChildGroup(String("A"), String("B"));
    EXPECT_EQ(e.findElement(String("A")), child.get());
    // A recognisable start value shows that a failed resolve leaves the output alone.
    String out("untouched");
    EXPECT_FALSE(e.resolveChildGroup(String("child"), out));
    EXPECT_EQ(out.toStdString(), "untouched");
    EXPECT_TRUE(e.resolveChildGroup(String("A"), out));
    EXPECT_EQ(out.toStdString(), "child");
    EXPECT_TRUE(e.hasChildGroup(String("A")));

    Recorder rec;
    e.getSignals().childGroupAdded.connect(&rec, &Recorder::groupAdded);
    e.getSignals().childGroupChanged.connect(&rec, &Recorder::groupChanged);
    e.addChildGroup(String("B"), String("child")); // unchanged: nothing
    EXPECT_TRUE(rec.events.empty());
    // B changes directly and A changes because it resolves through B, so both are reported,
    // starting with the group that was edited.
    e.addChildGroup(String("B"), String("other"));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"group changed B", "group changed A"}));
    rec.events.clear();
    // A new group reports that it was added and then that it changed, so a listener to changes
    // alone also hears of new groups.
    e.addChildGroup(String("C"), String("child"));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"group added C", "group changed C"}));
}

TEST(ElementTree, GroupCycleCannotHang)
{
    PlainElement e(String("e"));
    auto child = make("child");
    e.addChild(child);
    // B does not exist yet; a group may name a target that is missing.
    e.addChildGroup(String("A"), String("B"));
    Recorder rec;
    e.getSignals().childGroupChanged.connect(&rec, &Recorder::groupChanged);
    // Closes the loop A to B to A. Reporting the change follows the chain, so without a depth
    // limit this call would never return.
    e.addChildGroup(String("B"), String("A"));
    EXPECT_FALSE(rec.events.empty());
    EXPECT_LE(rec.events.size(), static_cast<size_t>(Element::maxResolutionDepth + 2));
    EXPECT_EQ(e.findElement(String("A")), nullptr);
    EXPECT_EQ(e.findElement(String("A/child")), nullptr);
    std::vector<Element*> found;
    e.findElementsByPath(String("A"), found);
    e.findElementsByPath(String("B/child"), found);
    EXPECT_TRUE(found.empty());
    String out("x");
    // A is a group, so the result is true, but the loop has no final name and the output becomes
    // null. Callers cannot take true to mean that a usable name was found.
    EXPECT_TRUE(e.resolveChildGroup(String("A"), out));
    EXPECT_TRUE(out.isNull());
    // A group whose target walks back into itself through a path.
    e.addChildGroup(String("Self"), String("./Self"));
    EXPECT_EQ(e.findElement(String("Self")), nullptr);
    // "child" itself is no obstacle because the number is always appended; the point is that the
    // search for a free name ends although groups form cycles.
    EXPECT_EQ(e.makeUniqueChildName(String("child"), 0).toStdString(), "child0");
}

TEST(ElementTree, FindElementsByPathWithWildcards)
{
    // Type keys and names differ on purpose: two elements are of a Sampler type while no name
    // starts with that word, so a match on "Sampler*" can come from the type alone.
    PlainElement root(String("root"));
    auto osc1 = make("Osc1", "SamplerA");
    auto osc2 = make("Osc2", "Synth");
    auto other = make("Other", "SamplerB");
    root.addChild(osc1);
    root.addChild(osc2);
    root.addChild(other);
    auto g1 = make("Gain");
    auto g2 = make("Gain");
    auto p = make("Pan");
    osc1->addChild(g1);
    other->addChild(g2);
    other->addChild(p);

    std::vector<Element*> out;
    root.findElementsByPath(String("*/Gain"), out);
    // Results follow the child order, Osc1 before Other. Osc2 passes the wildcard but has no Gain,
    // so it adds nothing.
    EXPECT_EQ(out, (std::vector<Element*>{g1.get(), g2.get()}));
    out.clear();
    root.findElementsByPath(String("Osc?"), out);
    EXPECT_EQ(names(out), (std::vector<std::string>{"Osc1", "Osc2"}));
    out.clear();
    root.findElementsByPath(String("Sampler*"), out); // '*' matches type keys
    EXPECT_EQ(names(out), (std::vector<std::string>{"Osc1", "Other"}));
    out.clear();
    root.findElementsByPath(String("Osc[12]/Gain"), out);
    EXPECT_EQ(out, (std::vector<Element*>{g1.get()}));
    out.clear();
    root.findElementsByPath(String("Other/{Gain,Pan}"), out);
    EXPECT_EQ(out, (std::vector<Element*>{g2.get(), p.get()}));
    out.clear();
    // The first ".." leads from Gain to Osc1 and the second to the root, from where Other/Pan is
    // walked down.
    g1->findElementsByPath(String("../../Other/Pan"), out);
    EXPECT_EQ(out, (std::vector<Element*>{p.get()}));
    out.clear();
    g1->findElementsByPath(String("/Other/Pan"), out);
    EXPECT_EQ(out, (std::vector<Element*>{p.get()}));
    out.clear();
    root.findElementsByPath(String("../Other"), out); // above the root: nothing
    EXPECT_TRUE(out.empty());
    // The list is appended to, never cleared.
    out.push_back(&root);
    root.findElementsByPath(String("Other"), out);
    EXPECT_EQ(out, (std::vector<Element*>{&root, other.get()}));
}

TEST(ElementTree, MakeUniqueChildName)
{
    PlainElement e(String("e"));
    e.addChild(make("Mapper 0"));
    e.addChild(make("Mapper 1"));
    // The search counts up from the given number and takes the first free name: 0 and 1 are used,
    // so 2. Below, with just 1 used, it gives 0 when starting at 0 and 2 when starting at 1.
    EXPECT_EQ(e.makeUniqueChildName(String("Mapper "), 0).toStdString(), "Mapper 2");
    PlainElement f(String("f"));
    f.addChild(make("Mapper 1"));
    EXPECT_EQ(f.makeUniqueChildName(String("Mapper "), 0).toStdString(), "Mapper 0");
    EXPECT_EQ(f.makeUniqueChildName(String("Mapper "), 1).toStdString(), "Mapper 2");
    // A group of the candidate's name counts as taken.
    f.addChildGroup(String("Mapper 0"), String("Mapper 1"));
    // The group takes 0 and the child takes 1, which leaves 2.
    EXPECT_EQ(f.makeUniqueChildName(String("Mapper "), 0).toStdString(), "Mapper 2");
}

TEST(ElementTree, ModifiedPropagatesToEveryAncestor)
{
    PlainElement root(String("root"));
    auto mid = make("mid");
    auto leaf = make("leaf");
    root.addChild(mid);
    mid->addChild(leaf);
    // Building the tree has set these flags. They are cleared before the recorder is connected,
    // because clearing a set flag also emits the signal.
    root.clearModified();
    mid->clearModified();
    leaf->clearModified();

    Recorder rec;
    root.getSignals().modified.connect(&rec, &Recorder::modified);
    mid->getSignals().modified.connect(&rec, &Recorder::modified);
    leaf->getSignals().modified.connect(&rec, &Recorder::modified);

    leaf->clearModified(); // not modified: nothing
    EXPECT_TRUE(rec.events.empty());
    leaf->markModified();
    // The signal starts at the changed element and moves up, so the root reports last.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"modified leaf", "modified mid", "modified root"}));
    EXPECT_TRUE(root.isModified());
    rec.events.clear();
    // An ancestor whose flag is set does not stop the walk.
    mid->clearModified();
    leaf->clearModified();
    rec.events.clear();
    leaf->markModified();
    // The root was still marked and its flag did not change, so it emits nothing. The signal
    // reports a change of the flag, not each call.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"modified leaf", "modified mid"}));
    rec.events.clear();
    root.clearModified();
    EXPECT_EQ(rec.events, (std::vector<std::string>{"modified root"}));
    rec.events.clear();
    // mid is already marked and stays silent, yet the walk goes on past it to the root, whose flag
    // was cleared just before.
    mid->addChild(make("new"));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"modified root"}));
}

TEST(ElementTree, ErrorsTravelUpWithPaths)
{
    CollectingRoot engine;
    auto program = make("Program");
    engine.addChild(program);
    auto leaf = make("Leaf");
    program->addChild(leaf);
    leaf->reportErrorMessage("Sample Not Found", String("Couldn't load the file 'x.wav'"));
    ASSERT_EQ(engine.sources.size(), 1u);
    // On the way up the leaf and the program put their names and a slash in front of the source.
    // The collecting root adds nothing, so there is no leading slash.
    EXPECT_EQ(engine.sources[0], "Program/Leaf/");

    // Reported while detached: stored, then forwarded when attached.
    auto loose = make("Loose");
    auto inner = make("Inner");
    loose->addChild(inner);
    // The error is handed over with the call; the collecting root deletes it once it arrives.
    inner->reportError(new Error(String("deep"), String("m1"), String("Loading")));
    loose->reportError(new Error(String(""), String("m2"), String("Loading")));
    // The error from inner has climbed to loose, the top of the detached tree, so both wait there.
    EXPECT_EQ(loose->getStoredErrorCount(), 2u);
    // Attaching sends the stored errors on in the order they were reported. The first one ends up
    // with the names Program, Loose and Inner in front of "deep".
    program->addChild(loose);
    EXPECT_EQ(loose->getStoredErrorCount(), 0u);
    ASSERT_EQ(engine.sources.size(), 3u);
    EXPECT_EQ(engine.sources[1], "Program/Loose/Inner/deep");
    EXPECT_EQ(engine.sources[2], "Program/Loose/");
}

TEST(ElementTree, PropertiesAndTheirSignals)
{
    PlainElement e(String("e"));
    EXPECT_FALSE(e.hasProperty(String("PresetPath")));
    ElementProperty missing = e.getProperty(String("PresetPath"));
    EXPECT_FALSE(missing.isSet);
    EXPECT_TRUE(missing.value.isEmpty());
    // The fallback applies because the property is not set. A property that is set but does not
    // parse gives 0 instead, as the "1.5" case below shows with its fallback of 9.
    EXPECT_EQ(missing.asInt(5), 5);

    Recorder rec;
    e.getSignals().propertyChanged.connect(&rec, &Recorder::property);
    // The result tells whether the name was new: true here, false when the next line overwrites B.
    EXPECT_TRUE(e.setProperty(String("B"), ElementProperty(String("2"), true, 1)));
    EXPECT_FALSE(e.setProperty(String("B"), ElementProperty(String("3"), true, 0)));
    EXPECT_TRUE(e.setProperty(String("A"), ElementProperty(String("1.5"))));
    // Overwriting replaces the whole record, so persistent drops from 1 to 0 along with the new
    // value.
    EXPECT_EQ(e.getProperty(String("B")).persistent, 0);
    EXPECT_EQ(e.getProperty(String("B")).asInt(0), 3);
    EXPECT_TRUE(e.getProperty(String("B")).asBool(false));
    EXPECT_FLOAT_EQ(e.getProperty(String("A")).asFloat(0.0f), 1.5f);
    EXPECT_EQ(e.getProperty(String("A")).asInt(9), 0); // does not parse as an integer
    std::vector<std::string> order;
    e.forEachProperty([&](const String& n, const ElementProperty&) { order.push_back(n.toStdString()); });
    // Iteration goes by name, not by time of setting: B was set first.
    EXPECT_EQ(order, (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(e.removeProperty(String("A")));
    // The second removal finds nothing and emits no signal, so the event list below has a single
    // "unset" entry.
    EXPECT_FALSE(e.removeProperty(String("A")));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"property B=2 set", "property B=3 set",
                                                    "property A=1.5 set", "property A= unset"}));
}

TEST(ElementTree, DestroyedSignalOnceAndChildrenReleased)
{
    Recorder rec;
    // Watches the child without keeping it alive.
    boost::weak_ptr<Element> weakChild;
    boost::shared_ptr<Element> kept = make("kept");
    {
        PlainElement parent(String("p"));
        auto child = make("c");
        weakChild = child;
        parent.addChild(child);
        parent.addChild(kept);
        // Leaves the parent as sole owner, so the child must die with it, while "kept" has an
        // owner outside this block.
        child.reset();
        parent.getSignals().destroyed.connect(&rec, &Recorder::destroyed);
    }
    EXPECT_EQ(rec.events, (std::vector<std::string>{"destroyed p"}));
    EXPECT_TRUE(weakChild.expired());
    // A child that outlives its parent must have its parent pointer cleared, or it would point at
    // a destroyed element.
    EXPECT_EQ(kept->getParent(), nullptr);
}

TEST(ElementTree, AddChildElementJoinsExistingOwnership)
{
    PlainElement parent(String("p"));
    boost::shared_ptr<Element> owned = make("c");
    parent.addChildElement(owned.get());
    // Passing a raw pointer has to join the ownership that already exists, hence a count of 2. A
    // separate count of its own would delete the element twice.
    EXPECT_EQ(owned.use_count(), 2);
    // Nothing else owns this element, so the parent takes it over and the test does not delete it.
    parent.addChildElement(new PlainElement(String("raw")));
    EXPECT_NE(parent.findElement(String("raw")), nullptr);
}

TEST(ElementTree, MemoryEstimates)
{
    PlainElement root(String("r"));
    root.addChild(make("a"));
    // A plain element is estimated at 240 bytes, divided by 1048576 to give megabytes. The total
    // adds the child: 240 + 240 = 480.
    EXPECT_FLOAT_EQ(root.getMemoryUsageMb(), 240.0f / 1048576.0f);
    EXPECT_FLOAT_EQ(root.getTotalMemoryUsageMb(), 480.0f / 1048576.0f);
}

TEST(ElementTree, TreeLockIsTheRootsAndRecursive)
{
    PlainElement a(String("a"));
    PlainElement b(String("b"));
    auto c = make("c");
    a.addChild(c);
    // Trees that have nothing to do with each other share this lock, so holding it for one tree
    // also holds up the others.
    EXPECT_EQ(&a.getLock(), &b.getLock()); // roots share one section
    EXPECT_EQ(&c->getLock(), &a.getLock());
    ScopedCriticalSection outer(c->getLock());
    // Succeeds because this thread is already the owner. The extra entry needs its own exit, since
    // the scoped lock undoes just its own.
    EXPECT_TRUE(a.getLock().tryEnter()); // re-entry by the owner
    a.getLock().exit();
}

namespace
{
// Kept outside the test because recordForget is a plain function and needs somewhere to write its
// log.
std::vector<std::string> forgotten;
// Reads both names, so the layer and the element must still be alive when this is called.
void recordForget(Element& layer, Element& element)
{
    forgotten.push_back(layer.getName().toStdString() + ":" + element.getName().toStdString());
}
} // namespace

TEST(ElementTree, DestroyedElementsAreForgottenByTheirLayers)
{
    // The callback is a static setting shared by all elements. It stays in place until the block
    // below has ended, because destroying the program has to be logged too.
    Element::setLayerStateForgetter(&recordForget);
    forgotten.clear();
    {
        PlainElement program(String("P"), String("Program"));
        auto layer1 = make("L1", "Layer");
        auto layer2 = make("L2", "Layer");
        program.addChild(layer1);
        program.addChild(layer2);
        auto inLayer = make("osc");
        layer1->addChild(inLayer);
        // The raw pointer is kept just to name the element in removeChild, which destroys it. As
        // it sits beside the layers and not inside one, both layers must forget it: "L1:fx" and
        // "L2:fx".
        auto* inProgram = new PlainElement(String("fx"));
        program.addChildElement(inProgram);
        // Still held elsewhere: forgotten on removal, while it can still find its layer.
        layer1->removeChild(inLayer.get());
        inLayer.reset();
        auto deep = make("deep");
        layer2->addChild(deep);
        // Makes the layer's list the last owner, so the removal that follows destroys the element.
        deep.reset();
        layer2->removeChild(layer2->findElement(String("deep")));
        // Held by the list only: destroyed on removal while it still knows the program.
        program.removeChild(inProgram);
        // Destroyed with the whole program: its states go before it loses the way up.
        layer1->addChild(make("stays"));
    }
    // Without this reset, elements destroyed by later tests would go on writing to the log.
    Element::setLayerStateForgetter(nullptr);
    // These checks look for presence only; the order of the entries and possible repeats are left
    // open.
    EXPECT_NE(std::find(forgotten.begin(), forgotten.end(), "L2:deep"), forgotten.end());
    EXPECT_NE(std::find(forgotten.begin(), forgotten.end(), "L1:fx"), forgotten.end());
    EXPECT_NE(std::find(forgotten.begin(), forgotten.end(), "L2:fx"), forgotten.end());
    EXPECT_NE(std::find(forgotten.begin(), forgotten.end(), "L1:osc"), forgotten.end());
    EXPECT_NE(std::find(forgotten.begin(), forgotten.end(), "L1:stays"), forgotten.end());
}

namespace
{
int liveStates = 0;
// Counts constructions against destructions, so a state that is never deleted leaves the counter
// above zero.
struct CountedState : ElementState
{
    explicit CountedState(Element* e) : ElementState(e) { ++liveStates; }
    ~CountedState() override { --liveStates; }
};
} // namespace

TEST(ElementTree, StatesAreReplacedAndDeletedOnce)
{
    liveStates = 0;
    {
        PlainElement e(String("e"));
        auto* a = new CountedState(&e);
        auto* b = new CountedState(&e);
        // The element takes ownership of both states, and the test deletes neither.
        e.setStates(a, b);
        // With one pointer in both slots the state must still be deleted just once. Live states go
        // from 2 to 1 because b is dropped.
        e.setStates(a, a); // b goes, a serves as both
        EXPECT_EQ(liveStates, 1);
        // The pointer passed again must survive the replacement: a stays as prototype and the new
        // state makes 2.
        e.setStates(a, new CountedState(&e)); // a stays
        EXPECT_EQ(liveStates, 2);
        EXPECT_EQ(e.getPrototypeState(), a);
        // Preparing the element also passes the sample rate to its states, which is read back from
        // the prototype below.
        e.prepareTree(48000.0f, 512);
        EXPECT_TRUE(e.isPrepared());
        EXPECT_EQ(e.getBlockSize(), 512);
        EXPECT_FLOAT_EQ(e.getPrototypeState()->getSampleRate(), 48000.0f);
    }
    // Leaving the block destroys the element together with the two states it still owned.
    EXPECT_EQ(liveStates, 0);
}
