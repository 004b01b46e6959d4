// The element base driving the modulation layer through its interfaces, with small stand-ins
// for the envelopes, connections and mappers.

#include "TestElements.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"
#include "engine/elements/ModulationInterfaces.h"
#include "utils/render/RenderContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace zeq;
using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;
using zeq::test::PlainElement;
using zeq::test::TestElement;
using zeq::test::testIds;

namespace
{

// A test picks the bound flag at construction, and isSourceBound hands it straight back. That flag
// decides whether a connection survives initialize under an engine.
class FakeConnection : public SignalConnection
{
public:
    FakeConnection(const String& connectionName, bool sourceBound)
        : SignalConnection(String("SignalConnection"), connectionName), bound(sourceBound)
    {
    }
    bool isSourceBound() const override { return bound; }
    bool bound;
};

// Scripted envelope: a test fills values, constantOut and changedOut before an evaluation, then
// reads the counters and logs to see which calls arrived. Connections live both in lists, as bare
// pointers, and in the child list.
class FakeEnvelope : public ElementParamEnvelope
{
public:
    FakeEnvelope(ParameterInfoBase& parameter, Element& owner)
        : ElementParamEnvelope(parameter, owner), state(this)
    {
    }

    // One state serves whatever context is passed, so evaluations through different contexts would
    // share the same result.
    ElementParamEnvelopeState& stateIn(RenderContext&) override { return state; }
    // Connections filed under a nonzero mode go to lists[1] and do not make the envelope count as
    // active.
    bool hasActiveConnections() const override { return !lists[0].empty(); }
    bool isPerFrame() const override { return false; }
    // The buffer points at values rather than at a copy, so a later write to values shows through
    // without another evaluation. The block length is ignored, and there is room for eight slice
    // values, so a test must not apply a slice index above 7.
    void computeBlock(RenderContext&, int, ElementParamEnvelopeState& s, ElementState&) override
    {
        ++computed;
        s.buffer = values;
        s.constant = constantOut ? 1 : 0;
        s.changed = changedOut ? 1 : 0;
    }
    void syncFromParameter() override { ++syncs; }
    void startVoice(RenderContext&, const EngineEvent&, unsigned offset) override
    {
        starts.push_back(offset);
    }
    // A source named "bound" yields a bound connection, and a different name such as "missing" an
    // unbound one. The list is filled before the owner is told, so an owner that asks
    // hasActiveConnections during the update already gets the new answer.
    void addConnection(const String& connectionName, const ConnectionRequest& request, bool) override
    {
        auto* c = new FakeConnection(connectionName, request.sourceName == "bound");
        lists[request.mode != 0 ? 1 : 0].push_back(c);
        addChildElement(c);
        getOwner().updateModulatedEnvelopes(this);
    }
    // The pointer leaves both lists before removeChild lets go of the object, so neither list is
    // left holding a dangling entry. The owner is told last, when the lists are final.
    void removeConnection(SignalConnection* c) override
    {
        for (auto& list : lists)
            list.erase(std::remove(list.begin(), list.end(), c), list.end());
        removeChild(c);
        getOwner().updateModulatedEnvelopes(this);
    }
    void clearConnections(bool) override
    {
        // Counts the call itself, even when there is nothing to remove, so a test can tell that a
        // read cleared the envelope.
        ++clears;
        // removeConnection erases from this same vector, which would invalidate an iterator, so
        // the loop takes the front entry until none is left.
        while (!lists[0].empty())
            removeConnection(lists[0].front());
    }
    // Logs the node name and version, such as "C@7", and creates no connection. The mere presence
    // of a fail attribute makes the read report failure, whatever its value.
    bool readConnectionXml(XMLElement& child, XmlLoadContext&, int version) override
    {
        reads.push_back(std::string(child.Name()) + "@" + std::to_string(version));
        return child.Attribute("fail") == nullptr;
    }
    const std::vector<SignalConnection*>& getConnectionList(int list) const override
    {
        return lists[list != 0 ? 1 : 0];
    }
    // Destination holds the plain parameter name, "Gain", not the envelope's own child name,
    // ">Gain".
    void writeXml(XMLElement& target, XmlSaveContext&) override
    {
        for (SignalConnection* c : lists[0])
        {
            XMLElement* node = target.GetDocument()->NewElement("SignalConnection");
            node->SetAttribute("Name", c->getName().c_str());
            node->SetAttribute("Destination", getParameter().getDescription().name.c_str());
            target.InsertEndChild(node);
        }
    }

    ElementParamEnvelopeState state;
    float values[8] = {};
    // By default an envelope reports one constant value for the block, so a test of slices has to
    // clear this first.
    bool constantOut = true;
    bool changedOut = true;
    int computed = 0;
    int syncs = 0;
    int clears = 0;
    std::vector<unsigned> starts;
    std::vector<std::string> reads;
    std::vector<SignalConnection*> lists[2];
};

ElementParamEnvelope* makeFakeEnvelope(ParameterInfoBase& parameter, Element& owner)
{
    return new FakeEnvelope(parameter, owner);
}

// Starts with an empty name. addMapper or readXml supplies one later, and displayName records the
// text that addMapper passes on.
class FakeMapper : public ControlSignalMapper
{
public:
    FakeMapper() : ControlSignalMapper(String("ControlSignalMapper"), String("")) {}
    void setDisplayName(const String& text) override { displayName = text; }
    bool readXml(XMLElement& node, XmlLoadContext&, int) override
    {
        // The name is set before failure is reported, so a test can look up a failed mapper by
        // name and show that it was dropped.
        if (const char* n = node.Attribute("Name"))
            setName(String(n));
        return node.Attribute("fail") == nullptr;
    }
    String displayName;
};

// The name argument is not used, because readXml sets the name from the node afterwards.
Element* makeFakeMapper(const String&)
{
    return new FakeMapper;
}

// Elements built while the fixture lives get the stand-in envelopes.
struct ElementModulation : testing::Test
{
    // Runs once for the suite, ahead of the tests, because readMappers needs a registered type
    // from which to build mappers out of XML.
    static void SetUpTestSuite()
    {
        ElementRegistry::instance().addType(
            ElementTypeInfo(String("ControlSignalMapper"), &makeFakeMapper, CategoryMapper, 11, true, true));
    }
    // The creator has to be in place before a test body constructs its element, since envelopes
    // are made along with the parameters. Resetting it in TearDown matters beyond this fixture:
    // the plain parameter tests expect elements without envelopes.
    void SetUp() override { ElementParamEnvelope::setCreator(&makeFakeEnvelope); }
    void TearDown() override { ElementParamEnvelope::setCreator(nullptr); }

    // The id must belong to a parameter that has an envelope. The dynamic cast also proves that
    // the envelope came from makeFakeEnvelope.
    static FakeEnvelope& envelopeOf(Element& e, unsigned id)
    {
        auto* envelope = dynamic_cast<FakeEnvelope*>(e.findParameterEnvelope(id));
        EXPECT_NE(envelope, nullptr);
        return *envelope;
    }

    RenderContext context;
    EngineEvent event{};
};

// Keeps the order of the child list, so comparing the result checks the order of the children as
// well as their names.
std::vector<std::string> childNames(const Element& e)
{
    std::vector<std::string> out;
    for (const auto& c : e.getChildren())
        out.push_back(c->getName().toStdString());
    return out;
}

} // namespace

TEST_F(ElementModulation, EnvelopesForModulatableParameters)
{
    TestElement e;
    // Every modulatable, not computed parameter but the String one, named after its parameter.
    EXPECT_EQ(childNames(e),
              (std::vector<std::string>{">Free", ">Gain", ">Mode", ">On", ">SyncToHost", ">Time"}));
    // Of the element's eight parameters, the String one and the computed one get no envelope,
    // which leaves six.
    EXPECT_EQ(e.getEnvelopes().size(), 6u);
    EXPECT_EQ(e.findParameterEnvelope(testIds().label), nullptr);
    EXPECT_EQ(e.findParameterEnvelope(testIds().computed), nullptr);
    EXPECT_EQ(envelopeOf(e, testIds().gain).getTypeName().toStdString(), "ElementParamEnvelope");
    // The parameter info and the element must agree on the same envelope object, as both are ways
    // to reach it.
    EXPECT_EQ(e.getFloatParameterInfo(testIds().gain)->getEnvelope(),
              e.findParameterEnvelope(testIds().gain));
    // An immediate write lets the envelope re-read its base value.
    const int before = envelopeOf(e, testIds().gain).syncs;
    e.setFloatParameter(testIds().gain, 0.2f);
    EXPECT_EQ(envelopeOf(e, testIds().gain).syncs, before + 1);
    // Removing the parameter takes its envelope away too.
    e.removeParameter(testIds().free);
    EXPECT_EQ(e.findElement(String(">Free")), nullptr);
    EXPECT_EQ(e.getEnvelopes().size(), 5u);
}

TEST_F(ElementModulation, ConnectionNamesAndLists)
{
    TestElement e;
    FakeEnvelope& gain = envelopeOf(e, testIds().gain);
    // Plain elements with connection-like names are enough here, because makeConnectionName looks
    // at child names. It picks the lowest free number: with 1 taken it gives 0, with 0 and 1 taken
    // it gives 2.
    gain.addChild(boost::shared_ptr<Element>(new PlainElement(String("SignalConnection 1"))));
    EXPECT_EQ(e.makeConnectionName(testIds().gain).toStdString(), "SignalConnection 0");
    gain.addChild(boost::shared_ptr<Element>(new PlainElement(String("SignalConnection 0"))));
    EXPECT_EQ(e.makeConnectionName(testIds().gain).toStdString(), "SignalConnection 2");

    ConnectionRequest request;
    request.parameterIndex = testIds().mode;
    request.sourceName = String("bound");
    // The request has no name yet, so one is generated. The second request below carries "Named",
    // which is used as it stands.
    e.addConnection(request, true);
    request.name = String("Named");
    e.addConnection(request, false);
    std::vector<String> names;
    e.getConnections(testIds().mode, names, 0);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].toStdString(), "SignalConnection 0");
    EXPECT_EQ(names[1].toStdString(), "Named");
    // Gain is absent even though it has children called "SignalConnection": they are in none of
    // its connection lists, so it has no active connection.
    EXPECT_EQ(e.getModulatedEnvelopes(),
              (std::vector<ElementParamEnvelope*>{&envelopeOf(e, testIds().mode)}));

    e.removeConnection(testIds().mode, String("Nothing"), true); // unknown: nothing
    e.removeConnection(testIds().mode, String("Named"), true);
    e.removeConnection(testIds().mode, String("SignalConnection 0"), false);
    names.clear();
    e.getConnections(testIds().mode, names, 0);
    EXPECT_TRUE(names.empty());
    // Removing the last connection must also take the envelope off the modulated list, or it would
    // go on being evaluated as if it were driven.
    EXPECT_TRUE(e.getModulatedEnvelopes().empty());
}

TEST_F(ElementModulation, ModulationPassesWriteRoundedValues)
{
    TestElement e;
    FakeEnvelope& mode = envelopeOf(e, testIds().mode);
    FakeEnvelope& on = envelopeOf(e, testIds().on);
    FakeEnvelope& gain = envelopeOf(e, testIds().gain);
    ElementState& state = *e.getSharedState();
    state.changeCount = static_cast<int16_t>(e.getChangeCount() + 1); // differs: every envelope

    struct Case
    {
        float modeValue, onValue;
        int expectedMode;
        bool expectedOn;
    };
    // Halves round upwards, not away from zero: 2.5 gives 3, while -2.5 gives -2 and 0.49 gives 0.
    // A bool turns true from 0.5 on, so 0.49 is still false.
    for (const Case& c :
         {Case{2.5f, 0.5f, 3, true}, Case{-2.5f, 0.49f, -2, false}, Case{0.49f, 1.0f, 0, true}})
    {
        mode.values[0] = c.modeValue;
        on.values[0] = c.onValue;
        // Evaluation clears this flag, as checked below, so each round sets it again. Otherwise
        // mode and on, which have no connections, would be skipped and keep the values of the
        // round before.
        state.setFlag(ElementState::NeedsRefresh, true);
        e.evaluateModulation(context, 64, state);
        EXPECT_EQ(e.shared().mode, c.expectedMode) << c.modeValue;
        EXPECT_EQ(e.shared().on, c.expectedOn) << c.onValue;
        EXPECT_TRUE(state.isModulationConstant());
        EXPECT_FALSE(state.needsRefresh());
    }

    // A float envelope that varies over the block: sliced, value k before slice k.
    gain.constantOut = false;
    // The slices hold 0.1, 0.2 and 0.3, so applying slice 2 below must leave 0.3 in the shared
    // state.
    for (int k = 0; k < 3; ++k)
        gain.values[k] = 0.1f * static_cast<float>(k + 1);
    state.setFlag(ElementState::NeedsRefresh, true);
    e.evaluateModulation(context, 64, state);
    // One varying envelope is enough to make the whole state non-constant, although the others
    // still report constant values.
    EXPECT_FALSE(state.isModulationConstant());
    e.applyModulation(context, state, 2);
    EXPECT_FLOAT_EQ(e.shared().gain, 0.3f);

    // Nothing changed: only envelopes with connections are evaluated.
    const int modeBefore = mode.computed;
    const int gainBefore = gain.computed;
    ConnectionRequest request;
    request.parameterIndex = testIds().gain;
    // Gives gain its first active connection. The refresh flag is clear by now, so gain is
    // evaluated once more while mode keeps its count.
    e.addConnection(request, false);
    e.evaluateModulation(context, 64, state);
    EXPECT_EQ(mode.computed, modeBefore);
    EXPECT_EQ(gain.computed, gainBefore + 1);

    // A change advances the count at the next block, and every envelope is evaluated again.
    e.changeIntParameter(testIds().mode, 1, true);
    e.refreshState(context, 64, state);
    EXPECT_EQ(mode.computed, modeBefore + 1);
}

TEST_F(ElementModulation, VoiceHooksReachEveryEnvelope)
{
    TestElement e;
    // Queued only: the prototype keeps its old gain until startVoice applies what is pending.
    e.changeFloatParameter(testIds().gain, 0.8f, true);
    e.startVoice(context, event);
    EXPECT_FLOAT_EQ(e.proto().gain, 0.8f);  // queued change applied
    EXPECT_FLOAT_EQ(e.shared().gain, 0.8f); // no voice context: values copied to the shared state
    for (ElementParamEnvelope* envelope : e.getEnvelopes())
        EXPECT_EQ(static_cast<FakeEnvelope*>(envelope)->starts, std::vector<unsigned>{0u});
    // The offset reaches the envelopes unchanged. startVoice logged 0 before, so the log now reads
    // 0, 7.
    e.startEnvelopes(context, event, 7u);
    EXPECT_EQ(envelopeOf(e, testIds().gain).starts, (std::vector<unsigned>{0u, 7u}));
}

TEST_F(ElementModulation, ConnectionsInXml)
{
    TestElement e;
    ConnectionRequest request;
    request.parameterIndex = testIds().gain;
    request.sourceName = String("bound");
    e.addConnection(request, false);
    XMLDocument doc;
    XMLElement* root = doc.NewElement("Root");
    doc.InsertEndChild(root);
    XmlSaveContext save;
    e.writeXml(*root, save);
    // In the normal form the connections sit in a "Connections" wrapper inside the element's node.
    XMLElement* node = root->FirstChildElement("TestElement");
    ASSERT_NE(node, nullptr);
    XMLElement* wrapper = node->FirstChildElement("Connections");
    ASSERT_NE(wrapper, nullptr);
    EXPECT_STREQ(wrapper->FirstChildElement()->Attribute("Destination"), "Gain");

    // The export form writes them straight into the node.
    XMLDocument exported;
    XMLElement* exportRoot = exported.NewElement("Root");
    exported.InsertEndChild(exportRoot);
    save.exportForm = true;
    e.writeXml(*exportRoot, save);
    EXPECT_EQ(exportRoot->FirstChildElement()->FirstChildElement("Connections"), nullptr);
    EXPECT_NE(exportRoot->FirstChildElement()->FirstChildElement("SignalConnection"), nullptr);

    // Reading dispatches by parameter name, in both forms.
    XMLDocument in;
    // Covers both layouts at once. The wrapped entries name a real target, a parameter without an
    // envelope, an unknown parameter and no target at all; the loose ones spell the target with
    // and without the leading ">".
    in.Parse("<TestElement><Connections><C Destination=\"Gain\"/><C Destination=\"Label\"/>"
             "<C Destination=\"Nope\"/><C/></Connections>"
             "<SignalConnection ModulationDestination=\"&gt;Mode\"/>"
             "<SignalConnection ModulationDestination=\"Mode\" fail=\"1\"/></TestElement>");
    XmlLoadContext load;
    // Version 7 reads the wrapped entries and ignores the loose ones, so mode sees nothing. The
    // three entries that lead to no envelope are skipped without failing the read.
    EXPECT_TRUE(e.readConnections(*in.FirstChildElement(), load, 7));
    EXPECT_EQ(envelopeOf(e, testIds().gain).reads, std::vector<std::string>{"C@7"});
    EXPECT_TRUE(envelopeOf(e, testIds().mode).reads.empty());
    // Clearing comes with the read, so connections from before, such as the one added at the top,
    // do not mix with the loaded ones.
    EXPECT_EQ(envelopeOf(e, testIds().gain).clears, 1);
    // Version -1 takes the loose entries instead. Both spellings reach mode, and the fail
    // attribute on the second makes the whole read return false.
    EXPECT_FALSE(e.readConnections(*in.FirstChildElement(), load, -1));
    EXPECT_EQ(envelopeOf(e, testIds().mode).reads,
              (std::vector<std::string>{"SignalConnection@-1", "SignalConnection@-1"}));
    // Connections are only read when the load context asks for them.
    load.readConnections = false;
    // The earlier reads have already cleared this envelope, so the check compares against the
    // count taken here rather than against zero.
    const int clears = envelopeOf(e, testIds().gain).clears;
    e.readXml(*in.FirstChildElement(), load, 3);
    EXPECT_EQ(envelopeOf(e, testIds().gain).clears, clears);
}

TEST_F(ElementModulation, InitializeDropsUnboundConnectionsUnderAnEngine)
{
    // Adds one bound and two unbound connections, which get the generated numbers 0, 1 and 2. Two
    // unbound ones in a row would expose a cleanup loop that skips the neighbour of an entry it
    // has just erased.
    auto build = [](Element& holder)
    {
        auto* e = new TestElement(String("t"));
        holder.addChildElement(e);
        ConnectionRequest request;
        request.parameterIndex = testIds().gain;
        request.sourceName = String("bound");
        e->addConnection(request, false);
        request.sourceName = String("missing");
        e->addConnection(request, false);
        e->addConnection(request, false);
        return e;
    };
    PlainElement loose(String("loose"));
    TestElement* kept = build(loose);
    // Without an engine above the element, unbound connections are kept, so all three remain.
    loose.initialize();
    std::vector<String> names;
    kept->getConnections(testIds().gain, names, 0);
    EXPECT_EQ(names.size(), 3u);

    // The second argument sets the type name, and "Engine" is what makes initialize drop the
    // unbound connections below it.
    PlainElement engine(String(""), String("Engine"));
    TestElement* cleaned = build(engine);
    engine.initialize();
    names.clear();
    cleaned->getConnections(testIds().gain, names, 0);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].toStdString(), "SignalConnection 0");
}

TEST_F(ElementModulation, MappersAreNamedFoundAndRead)
{
    PlainElement root(String("root"));
    auto* child = new PlainElement(String("child"));
    root.addChildElement(child);
    auto* m0 = new FakeMapper;
    auto* m1 = new FakeMapper;
    // Mappers that arrive unnamed are numbered by position, and the same text goes to
    // setDisplayName.
    root.addMapper(m0);
    root.addMapper(m1);
    EXPECT_EQ(m0->getName().toStdString(), "Mapper 0");
    EXPECT_EQ(m0->displayName.toStdString(), "Mapper 0");
    EXPECT_EQ(m1->getName().toStdString(), "Mapper 1");
    // The mapper belongs to root, so the lookup from the child has to climb to its parent.
    EXPECT_EQ(child->findMapper(String("Mapper 1")), m1);
    EXPECT_EQ(child->findMapper(String("Mapper 9")), nullptr);
    FakeMapper stranger;
    root.removeMapper(&stranger); // not in the list: nothing
    root.removeMapper(m0);
    EXPECT_EQ(root.findElement(String("Mapper 0")), nullptr);
    // The remaining mapper keeps its name; removing "Mapper 0" does not renumber it.
    EXPECT_EQ(root.findMapper(String("Mapper 1")), m1);

    // Legacy form: once one mapper fails, it and every later one are dropped.
    XMLDocument legacy;
    legacy.Parse("<X><ControlSignalMapper Name=\"a\"/><ControlSignalMapper Name=\"b\" fail=\"1\"/>"
                 "<ControlSignalMapper Name=\"c\"/></X>");
    XmlLoadContext load;
    // Version -1 expects the mappers directly under the node, with no wrapper around them.
    EXPECT_FALSE(root.readMappers(*legacy.FirstChildElement(), load, -1));
    EXPECT_NE(root.findMapper(String("a")), nullptr);
    EXPECT_EQ(root.findMapper(String("b")), nullptr);
    EXPECT_EQ(root.findMapper(String("c")), nullptr);
    EXPECT_EQ(root.findMapper(String("Mapper 1")), nullptr); // reading replaced the old ones

    // Current form: the failing one is dropped, the others kept.
    XMLDocument current;
    current.Parse("<X><Mappers><Any Name=\"d\"/><Any Name=\"e\" fail=\"1\"/><Any Name=\"f\"/></Mappers></X>");
    // Version 4 reads from the "Mappers" wrapper, where the tag of an entry does not matter: "Any"
    // still produces a mapper. The result is false because of "e", even though "d" and "f" are
    // kept.
    EXPECT_FALSE(root.readMappers(*current.FirstChildElement(), load, 4));
    EXPECT_NE(root.findMapper(String("d")), nullptr);
    EXPECT_EQ(root.findMapper(String("e")), nullptr);
    EXPECT_NE(root.findMapper(String("f")), nullptr);
    EXPECT_EQ(root.findMapper(String("a")), nullptr);
    root.removeAllMappers();
    EXPECT_EQ(root.findMapper(String("d")), nullptr);
}
