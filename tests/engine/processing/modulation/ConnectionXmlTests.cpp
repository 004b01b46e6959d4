/*
 * Checks how signal connections find their sources and mappers and how they are written to and
 * read from XML, in the current form, the export form and the older attribute names. Most tests
 * build a small tree with XmlFixture, add routes by request and look at them through the envelope
 * of the destination parameter. In the calls to connectionOf, 0 picks the modulation list and 1
 * the edition list. XML nodes belong to the fixture's document and die with its next write or
 * parse.
 */
#include "tests/engine/processing/modulation/ModulationTestSupport.h"

#include "engine/elements/ElementXml.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <tinyxml2.h>

namespace zeq::test
{
namespace
{

const ModIds& ids = modIds();

struct XmlFixture
{
    // The root owns the element through its child list; the raw pointer is only for access and is
    // valid as long as the root holds it.
    XmlFixture()
    {
        root = boost::make_shared<PlainRoot>();
        element = new ModElement(String("Mod"));
        root->addChild(boost::shared_ptr<Element>(element));
        element->prepareTree(44100.0f, 512);
    }

    struct PlainRoot : Element
    {
        PlainRoot() : Element(String("Root"), String("Root")) {}
    };

    // The parent owns the source and the returned pointer is borrowed. The parent also decides the
    // path: a source under the element is reached as "S", one beside it as "../S".
    TestControlSource* addSource(Element& parent, const char* name, float value = 0.5f)
    {
        auto* source = new TestControlSource(String(name));
        source->value = value;
        parent.addChild(boost::shared_ptr<Element>(source));
        return source;
    }

    // Clears the document first, so nodes from an earlier write or parse must not be used
    // afterwards. The result is the element's own node, one level below the top node.
    tinyxml2::XMLElement* write(XmlSaveContext& context)
    {
        document.Clear();
        tinyxml2::XMLElement* top = document.NewElement("ZEQ4");
        document.InsertEndChild(top);
        element->writeXml(*top, context);
        return top->FirstChildElement();
    }

    tinyxml2::XMLElement* parse(const char* text)
    {
        document.Clear();
        // ASSERT_EQ cannot be used in a function that returns a value, so a parse error is
        // reported here and the test goes on.
        EXPECT_EQ(document.Parse(text), tinyxml2::XML_SUCCESS);
        return document.FirstChildElement();
    }

    boost::shared_ptr<PlainRoot> root;
    ModElement* element = nullptr;
    tinyxml2::XMLDocument document;
};

std::string attr(tinyxml2::XMLElement* node, const char* name)
{
    const char* v = node != nullptr ? node->Attribute(name) : nullptr;
    return v != nullptr ? std::string(v) : std::string("<none>");
}

TEST(SignalConnection, ParametersAndBindingByNameAndPath)
{
    XmlFixture f;
    TestControlSource* sibling = f.addSource(*f.root, "Lfo");
    // The path climbs from the element to the root and then down to its child "Lfo".
    f.element->addConnection(request(ids.level, "../Lfo", 0.5f), true);
    SignalConnectionImpl* connection = connectionOf(f.element->envelope(ids.level), 0);
    ASSERT_NE(connection, nullptr);
    // The request gave no name, so the connection took the first free number.
    EXPECT_EQ(connection->getName(), "SignalConnection 0");
    EXPECT_EQ(connection->getSource(), sibling);
    EXPECT_TRUE(connection->isSavedConnection());
    EXPECT_FLOAT_EQ(connection->getRatio(), 0.5f);
    EXPECT_EQ(connection->getStringParameter(SignalConnectionImpl::destinationId()), "Level");
    EXPECT_EQ(connection->getStringParameter(SignalConnectionImpl::sourceId()), "../Lfo");
    EXPECT_EQ(connection->getIntParameter(SignalConnectionImpl::connectionModeId()), 0);
    EXPECT_EQ(connection->getOffsetInfo(), nullptr);
    EXPECT_EQ(connection->getParameterIdByName("ModulationRatio"), SignalConnectionImpl::ratioId());
    // Older references by local position after the base's own parameters.
    const unsigned first = Element::genericParameterId(0);
    EXPECT_EQ(connection->toParameterId(first), SignalConnectionImpl::bypassParameterId());
    EXPECT_EQ(connection->toParameterId(first + 1), SignalConnectionImpl::invertedId());
    EXPECT_EQ(connection->toParameterId(first + 2), SignalConnectionImpl::ratioId());
    EXPECT_EQ(connection->toParameterId(first + 3), SignalConnectionImpl::connectionModeId());
    // Only the four positions above are translated; an id beyond them comes back unchanged, as
    // does a real parameter id.
    EXPECT_EQ(connection->toParameterId(first + 4), first + 4);
    EXPECT_EQ(connection->toParameterId(SignalConnectionImpl::ratioId()), SignalConnectionImpl::ratioId());
    ElementParamEnvelopeImpl* ratioEnvelope = connection->getRatioEnvelope();
    ASSERT_NE(ratioEnvelope, nullptr);
    // Connections on the ratio scale it instead of adding to it; NestedConnectionScalesTheRatio
    // works this out in numbers.
    EXPECT_FALSE(ratioEnvelope->isAdditive());
    EXPECT_FALSE(ratioEnvelope->clamps());
    EXPECT_EQ(ratioEnvelope->getName(), ">Ratio");

    // Unbinding clears the pointer and the reader entry.
    connection->unbindSource();
    EXPECT_EQ(connection->getSource(), nullptr);
    EXPECT_FALSE(sibling->hasConnections());
    // The path is kept while unbound, so binding again finds the same source.
    connection->bindSource(true);
    EXPECT_EQ(connection->getSource(), sibling);

    // An unknown source stays unbound and is removed on request.
    f.element->addConnection(request(ids.pan, "Nowhere", 0.5f), true);
    // The connection exists in the list all the same; it merely has no source.
    EXPECT_FALSE(connectionOf(f.element->envelope(ids.pan), 0)->isSourceBound());
    f.element->removeUnresolvedConnections();
    EXPECT_TRUE(f.element->envelope(ids.pan).getModulationConnections().empty());
    // The level route was bound again above, so it does not count as unresolved and stays.
    EXPECT_EQ(f.element->envelope(ids.level).getModulationConnections().size(), 1u);
}

struct ParameterListener
{
    // Inside this struct the name hides the parameter id table of the same name.
    std::vector<unsigned> ids;
    void onChange(const Element&, unsigned id) { ids.push_back(id); }
};

TEST(SignalConnection, MapperFoundUpTheTreeAndDroppedWhenDestroyed)
{
    XmlFixture f;
    f.addSource(*f.element, "S");
    auto* mapper = new ControlSignalMapperImpl(String("Curve"));
    // The mapper sits on the root while the connection is below the element, so the lookup has to
    // climb.
    f.root->addMapper(mapper);
    ConnectionRequest r = request(ids.level, "S", 1.0f);
    r.mapperName = String("Curve");
    f.element->addConnection(r, true);
    SignalConnectionImpl* connection = connectionOf(f.element->envelope(ids.level), 0);
    EXPECT_EQ(connection->getMapper(), mapper);
    ParameterListener listener;
    // Connected only after the mapper was found, so the log holds nothing from the set-up.
    connection->getSignals().parameterChanged.connect(&listener, &ParameterListener::onChange);
    f.root->removeMapper(mapper);
    EXPECT_EQ(connection->getMapper(), nullptr);
    EXPECT_EQ(connection->getStringParameter(SignalConnectionImpl::mapperId()), "");
    // Guards back(), which must not be called on an empty vector.
    ASSERT_FALSE(listener.ids.empty());
    // Only the last change is pinned down; other parameters may be reported before it.
    EXPECT_EQ(listener.ids.back(), SignalConnectionImpl::mapperId());
    // The listener is destroyed before the fixture, so it must be disconnected or the teardown of
    // the tree could signal a dead object.
    connection->getSignals().parameterChanged.disconnect(&listener, &ParameterListener::onChange);
}

TEST(SignalConnection, NestedConnectionScalesTheRatio)
{
    // The factor is 1 - r * (1 - s). With r = 0.5, a source at 1 leaves the ratio whole, at 0
    // halves it, and at 0.5 gives 1 - 0.5 * 0.5 = 0.75.
    const struct
    {
        float s, r, expectedFactor;
    } cases[] = {{1.0f, 0.5f, 1.0f}, {0.0f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.75f}};
    for (const auto& c : cases)
    {
        XmlFixture f;
        // Held at 1, so the route adds exactly its scaled ratio and the nested source alone makes
        // the difference between cases.
        f.addSource(*f.element, "Main", 1.0f);
        f.addSource(*f.element, "Depth", c.s);
        f.element->addConnection(request(ids.level, "Main", 0.4f, 0, "Route"), true);
        SignalConnectionImpl* route = connectionOf(f.element->envelope(ids.level), 0);
        // Resolved through the element that owns the outer parameter.
        auto* depth = static_cast<TestControlSource*>(f.element->findElement(String("Depth")));
        ConnectionRequest nested = request(SignalConnectionImpl::ratioId(), "../../Depth", c.r, 0, "Nested");
        route->addConnection(nested, true);
        ASSERT_EQ(route->getRatioEnvelope()->getModulationConnections().size(), 1u);
        EXPECT_EQ(connectionOf(*route->getRatioEnvelope(), 0)->getSource(), depth);
        RenderContext context;
        renderModulation(context, *f.element, 32);
        // The parameter rests at 0.5 of a range of 100. For s = 0 the ratio 0.4 becomes 0.2 and
        // the level 70; for s = 0.5 it is 80 and for s = 1 it is 90.
        EXPECT_NEAR(f.element->shared().level, 100.0f * (0.5f + 0.4f * c.expectedFactor), 1e-4) << c.s;
    }
}

TEST(SignalConnection, CurrentXmlRoundTrip)
{
    XmlFixture f;
    f.addSource(*f.element, "A");
    f.addSource(*f.element, "B");
    ConnectionRequest inverted = request(ids.level, "A", 0.25f, 0, "Mod");
    inverted.inverted = true;
    f.element->addConnection(inverted, true);
    // Mode 1 places this one in the edition list, which is why it is fetched with 1 below.
    f.element->addConnection(request(ids.pan, "B", 0.5f, 1, "Push"), true);
    connectionOf(f.element->envelope(ids.pan), 1)->setOffset(0.125f);
    connectionOf(f.element->envelope(ids.level), 0)->setBypass(true);
    ConnectionRequest own = request(ids.depth, "A", 0.5f, 0, "Own");
    // Marks a connection that the element makes for itself; it must neither be written nor be
    // cleared by a load.
    own.saved = false;
    f.element->addConnection(own, true);

    XmlSaveContext save;
    tinyxml2::XMLElement* node = f.write(save);
    tinyxml2::XMLElement* connections = node->FirstChildElement("Connections");
    ASSERT_NE(connections, nullptr);
    int count = 0;
    for (auto* c = connections->FirstChildElement("SignalConnection"); c != nullptr;
         c = c->NextSiblingElement("SignalConnection"))
        ++count;
    EXPECT_EQ(count, 2); // the element's own connection is not saved
    tinyxml2::XMLElement* mod = connections->FirstChildElement("SignalConnection");
    tinyxml2::XMLElement* push = mod->NextSiblingElement("SignalConnection");
    // The test does not depend on the order in which the two nodes were written.
    if (attr(mod, "Name") != "Mod")
        std::swap(mod, push);
    EXPECT_EQ(attr(mod, "Destination"), "Level");
    EXPECT_EQ(attr(mod, "Source"), "A");
    EXPECT_EQ(attr(mod, "Ratio"), "0.25");
    EXPECT_EQ(attr(mod, "ConnectionMode"), "0");
    EXPECT_EQ(attr(mod, "Inverted"), "1");
    EXPECT_EQ(attr(mod, "Bypass"), "1");
    // The modulation route carries neither offset nor version; the edition route, whose offset was
    // set, carries both.
    EXPECT_EQ(attr(mod, "Offset"), "<none>");
    EXPECT_EQ(attr(mod, "SignalConnectionVersion"), "<none>");
    EXPECT_EQ(attr(push, "Offset"), "0.125");
    EXPECT_EQ(attr(push, "SignalConnectionVersion"), "1");
    EXPECT_EQ(attr(push, "ConnectionMode"), "1");

    // Read into a fresh element with the same sources.
    XmlFixture g;
    g.addSource(*g.element, "A");
    g.addSource(*g.element, "B");
    // Gives the second element an unsaved connection before the load, to see whether reading
    // clears it.
    ConnectionRequest keep = request(ids.depth, "A", 0.5f, 0, "Own");
    keep.saved = false;
    g.element->addConnection(keep, true);
    XmlLoadContext load;
    // The tests here pass 0 for nodes with the current attributes and -1 for nodes with the older
    // ones.
    ASSERT_TRUE(g.element->readConnections(*node, load, 0));
    SignalConnectionImpl* readMod = connectionOf(g.element->envelope(ids.level), 0);
    SignalConnectionImpl* readPush = connectionOf(g.element->envelope(ids.pan), 1);
    ASSERT_NE(readMod, nullptr);
    ASSERT_NE(readPush, nullptr);
    EXPECT_EQ(readMod->getName(), "Mod");
    EXPECT_TRUE(readMod->isInverted());
    EXPECT_TRUE(readMod->isBypassed());
    EXPECT_FLOAT_EQ(readMod->getRatio(), 0.25f);
    EXPECT_EQ(readPush->getMode(), SignalConnectionImpl::EditionMode);
    EXPECT_FLOAT_EQ(readPush->getOffset(), 0.125f);
    EXPECT_TRUE(readMod->isSourceBound());
    // The element's own connection survives the reload.
    EXPECT_EQ(g.element->envelope(ids.depth).getModulationConnections().size(), 1u);

    // Reading the same node again replaces, it does not duplicate.
    ASSERT_TRUE(g.element->readConnections(*node, load, 0));
    EXPECT_EQ(g.element->envelope(ids.level).getModulationConnections().size(), 1u);
}

TEST(SignalConnection, ExistingNameGetsAFreshName)
{
    XmlFixture f;
    f.addSource(*f.element, "A");
    f.element->addConnection(request(ids.level, "A", 0.5f, 0, "Taken"), true);
    tinyxml2::XMLElement* node =
        f.parse("<C><SignalConnection Name=\"Taken\" Ratio=\"0.3\" ConnectionMode=\"0\" Source=\"A\" "
                "Destination=\"Level\"/></C>");
    XmlLoadContext load;
    // Direct read, without the reload's clearing: the name is in use.
    EXPECT_TRUE(f.element->envelope(ids.level).readConnectionXml(*node->FirstChildElement(), load, 0));
    // The connection already there is neither replaced nor changed; the new one is appended at
    // index 1.
    ASSERT_EQ(f.element->envelope(ids.level).getModulationConnections().size(), 2u);
    // "Taken" is in use, so the name in the file is given up for the first free numbered one.
    EXPECT_EQ(connectionOf(f.element->envelope(ids.level), 0, 1)->getName(), "SignalConnection 0");
    EXPECT_FLOAT_EQ(connectionOf(f.element->envelope(ids.level), 0, 1)->getRatio(), 0.3f);

    // Incomplete nodes make nothing.
    for (const char* text :
         {"<C Name=\"X\" ConnectionMode=\"0\" Source=\"A\"/>", "<C Name=\"X\" Ratio=\"1\" Source=\"A\"/>",
          "<C Name=\"X\" Ratio=\"1\" ConnectionMode=\"0\"/>",
          "<C Ratio=\"1\" ConnectionMode=\"0\" Source=\"A\"/>"})
    {
        // Each text leaves out one attribute: the ratio, the mode, the source, then the name.
        // Parsing replaces the document, so the node read above is gone from here on.
        tinyxml2::XMLElement* bad = f.parse(text);
        // An incomplete node is skipped and still reported as success, so one such node does not
        // fail a whole load.
        EXPECT_TRUE(f.element->envelope(ids.pan).readConnectionXml(*bad, load, 0));
        EXPECT_TRUE(f.element->envelope(ids.pan).getModulationConnections().empty()) << text;
    }
}

TEST(SignalConnection, SourceFilterSavesOnlyMatchingBoundConnections)
{
    XmlFixture f;
    f.addSource(*f.element, "LfoA");
    f.addSource(*f.element, "EnvB");
    f.element->addConnection(request(ids.level, "LfoA", 0.5f, 0, "One"), true);
    f.element->addConnection(request(ids.pan, "EnvB", 0.5f, 0, "Two"), true);
    // Has no source in the tree, so it stays unbound and must be left out of the filtered save.
    f.element->addConnection(request(ids.depth, "Missing", 0.5f, 0, "Three"), true);
    XmlSaveContext save;
    // Part of the name is enough: "Lfo" lets "LfoA" through and stops "EnvB".
    save.elementPathFilter = String("Lfo");
    tinyxml2::XMLElement* node = f.write(save);
    tinyxml2::XMLElement* connections = node->FirstChildElement("Connections");
    ASSERT_NE(connections, nullptr);
    tinyxml2::XMLElement* only = connections->FirstChildElement("SignalConnection");
    EXPECT_EQ(attr(only, "Name"), "One");
    EXPECT_EQ(only->NextSiblingElement("SignalConnection"), nullptr);
}

TEST(SignalConnection, ExportFormUsesTheOlderAttributes)
{
    XmlFixture f;
    f.addSource(*f.element, "@VoiceParam Velocity");
    f.element->addConnection(request(ids.level, "@VoiceParam Velocity", 0.5f, 0, "Vel"), true);
    XmlSaveContext save;
    save.exportForm = true;
    tinyxml2::XMLElement* node = f.write(save);
    // In this form the connection nodes stand directly under the element, without a "Connections"
    // node around them.
    tinyxml2::XMLElement* c = node->FirstChildElement("SignalConnection");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(attr(c, "ModulationDestination"), ">Level");
    // The source name is translated as well, from Velocity to OriginalVelocity;
    // LegacyConnectionsAreConverted checks the way back.
    EXPECT_EQ(attr(c, "ModulationSource"), "@VoiceParam OriginalVelocity");
    EXPECT_EQ(attr(c, "ModulationRatio"), "0.5");
    // The mode is written as a word here, where the current form writes 0.
    EXPECT_EQ(attr(c, "Mode"), "Modulation");
    // The current names must not appear beside the older ones.
    for (const char* gone : {"Destination", "Source", "Ratio", "ConnectionMode"})
        EXPECT_EQ(attr(c, gone), "<none>") << gone;
}

// An element of type "Keygroup" with a "Gain" and a "Freq" parameter, for the names the older
// formats treat specially.
struct KeygroupLike : Element
{
    struct State : ElementState
    {
        explicit State(Element* owner) : ElementState(owner) {}
        State(const State&) = default;
        float gain = 0.0f, freq = 0.0f;
    };
    static unsigned gainId()
    {
        // A function-local static registers the parameter once, on the first call; later calls and
        // other instances get the same id.
        static const unsigned id = ParameterRegistry::instance().registerFloat(
            ParameterDescription<float>(String("Gain"), 0.0f, {0.0f, 1.0f}));
        return id;
    }
    static unsigned freqId()
    {
        static const unsigned id = ParameterRegistry::instance().registerFloat(
            ParameterDescription<float>(String("Freq"), 0.0f, {0.0f, 1.0f}));
        return id;
    }
    KeygroupLike() : Element(String("Keygroup"), String("KG"))
    {
        setStates(new State(this), new State(this));
        // The plus sign turns each lambda into a plain function pointer. The null beside it is the
        // context argument, which the lambdas ignore because the state is passed in. The casts
        // rely on setStates having been given objects of type State.
        floats.push_back(new ParameterInfo<float>(*this, gainId(),
                                                  {nullptr,
                                                   +[](void*, const ElementState& s)
                                                   {
                                                       return static_cast<const State&>(s).gain;
                                                   }},
                                                  {nullptr, +[](void*, ElementState& s, float v)
                                                            {
                                                                static_cast<State&>(s).gain = v;
                                                            }}));
        floats.push_back(new ParameterInfo<float>(*this, freqId(),
                                                  {nullptr,
                                                   +[](void*, const ElementState& s)
                                                   {
                                                       return static_cast<const State&>(s).freq;
                                                   }},
                                                  {nullptr, +[](void*, ElementState& s, float v)
                                                            {
                                                                static_cast<State&>(s).freq = v;
                                                            }}));
        // Takes the list by address, so both entries are added first and the list is a member that
        // lives as long as the element.
        registerParameters(String("Keygroup"), &floats, nullptr, nullptr, nullptr);
    }
    std::vector<ParameterInfo<float>*> floats;
};

TEST(SignalConnection, KeygroupNamesOfTheOlderFormats)
{
    // Comes before the keygroup is built and given a connection.
    modulation::installModulation();
    auto keygroup = boost::make_shared<KeygroupLike>();
    auto* env = new TestControlSource(String("Amp Env"));
    keygroup->addChild(boost::shared_ptr<Element>(env));
    keygroup->addConnection(request(KeygroupLike::gainId(), "Amp Env", 1.0f, 0, "GainEnv"), true);

    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* top = doc.NewElement("TollicProgram");
    doc.InsertEndChild(top);
    XmlSaveContext save;
    save.exportForm = true;
    keygroup->writeXml(*top, save);
    tinyxml2::XMLElement* node = top->FirstChildElement("Keygroup");
    ASSERT_NE(node, nullptr);
    tinyxml2::XMLElement* c = node->FirstChildElement("SignalConnection");
    ASSERT_NE(c, nullptr);
    // A keygroup's Gain goes out under the name Volume, while the source name is left as it is.
    EXPECT_EQ(attr(c, "ModulationDestination"), ">Volume");
    EXPECT_EQ(attr(c, "ModulationSource"), "Amp Env");

    tinyxml2::XMLDocument legacy;
    ASSERT_EQ(legacy.Parse("<Keygroup><SignalConnection Name=\"Old\" ModulationDestination=\">Freq\" "
                           "ModulationSource=\"$Keygroup/Filter Env\" ModulationRatio=\"0.5\"/></Keygroup>"),
              tinyxml2::XML_SUCCESS);
    XmlLoadContext load;
    // The tree has no "Filter Env", yet the connection is made; finding the source is not a
    // condition for reading an older node.
    ASSERT_TRUE(keygroup->readConnections(*legacy.FirstChildElement(), load, -1));
    auto* freq = static_cast<ElementParamEnvelopeImpl*>(
        keygroup->findFloatInfo(KeygroupLike::freqId())->getEnvelope());
    ASSERT_EQ(freq->getModulationConnections().size(), 1u);
    // The name "Old" from the file is not kept: this pairing of Freq with the filter envelope gets
    // a fixed name.
    EXPECT_EQ(freq->getModulationConnections()[0]->getName(), "FilterFreqEnv");
}

// A container that makes "@" sources on demand, as the engine and the synth containers do.
struct OnDemandRoot : Element
{
    OnDemandRoot() : Element(String("Engine"), String("")) {}
    ControlSignalSource* findControlSignalSource(const String& sourceName, bool) override
    {
        // Any other name is refused, which leaves its route unresolved.
        if (sourceName != "@PitchBend")
            return nullptr;
        // Looks for a source made earlier, so binding twice does not make two and madeCount stays
        // at 1.
        if (auto* existing = dynamic_cast<ControlSignalSource*>(findElement(sourceName)))
            return existing;
        auto* made = new TestControlSource(sourceName, ControlSignalSource::Bipolar);
        // Flagged before it is added, so it never stands in the tree unmarked.
        made->setCreatedOnDemand(true);
        addChild(boost::shared_ptr<Element>(made));
        ++madeCount;
        return made;
    }
    int madeCount = 0;
};

TEST(SignalConnection, AtNamesAreCreatedOnDemandAndUnresolvedOnesDroppedUnderAnEngine)
{
    auto root = boost::make_shared<OnDemandRoot>();
    auto* element = new ModElement(String("Mod"));
    root->addChild(boost::shared_ptr<Element>(element));
    element->addConnection(request(ids.level, "@PitchBend", 0.5f, 0, "Bend"), true);
    // The root refuses this name, so the route exists without a source until the element is
    // initialized.
    element->addConnection(request(ids.pan, "@Nothing", 0.5f, 0, "Lost"), true);
    SignalConnectionImpl* bend = connectionOf(element->envelope(ids.level), 0);
    ASSERT_NE(bend, nullptr);
    ASSERT_NE(bend->getSource(), nullptr);
    EXPECT_TRUE(bend->getSource()->isCreatedOnDemand());
    EXPECT_EQ(root->madeCount, 1);
    EXPECT_FALSE(connectionOf(element->envelope(ids.pan), 0)->isSourceBound());

    // After loading, binding again reuses the source; the unresolved route goes.
    element->initialize();
    EXPECT_EQ(root->madeCount, 1);
    EXPECT_EQ(element->envelope(ids.level).getModulationConnections().size(), 1u);
    EXPECT_TRUE(element->envelope(ids.pan).getModulationConnections().empty());
}

TEST(SignalConnection, LegacyConnectionsAreConverted)
{
    XmlFixture f;
    // The sources carry the current names while the XML below uses older spellings, so a route can
    // bind only if its name was translated.
    for (const char* name : {"@VoiceParam Velocity", "@MIDI CC 7", "@Alternate", "E"})
        f.addSource(*f.element, name);
    tinyxml2::XMLElement* node = f.parse(
        "<ModElement Name=\"Mod\">"
        "<SignalConnection Name=\"V\" ModulationDestination=\">Level\" ModulationSource=\"@VoiceParam "
        "OriginalVelocity\" ModulationRatio=\"0.5\" Mode=\"Modulation\"/>"
        "<SignalConnection Name=\"M\" ModulationDestination=\">Depth\" ModulationSource=\"@Midi cc 7\" "
        "ModulationRatio=\"0.5\"/>"
        "<SignalConnection Name=\"P\" ModulationDestination=\">Pan\" ModulationSource=\"@Alternate\" "
        "ModulationRatio=\"0.7\"/>"
        "<SignalConnection Name=\"Z\" ModulationDestination=\">Hard\" ModulationSource=\"E\" "
        "ModulationRatio=\"0\"/>"
        "<SignalConnection Name=\"Ed\" ModulationDestination=\">Steps\" ModulationSource=\"E\" "
        "ModulationRatio=\"0.25\" Mode=\"Edition\">"
        "<SignalConnection Name=\"N\" ModulationDestination=\">ModulationRatio\" ModulationSource=\"E\" "
        "ModulationRatio=\"0.5\"/>"
        "</SignalConnection>"
        "</ModElement>");
    XmlLoadContext load;
    ASSERT_TRUE(f.element->readConnections(*node, load, -1));

    SignalConnectionImpl* v = connectionOf(f.element->envelope(ids.level), 0);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->getSourceName(), "@VoiceParam Velocity");
    EXPECT_TRUE(v->isSourceBound());
    // This node has no Mode attribute and ends up in the modulation list.
    SignalConnectionImpl* m = connectionOf(f.element->envelope(ids.depth), 0);
    ASSERT_NE(m, nullptr);
    // The spelling "@Midi cc 7" is brought to the form of the existing source, capitals included.
    EXPECT_EQ(m->getSourceName(), "@MIDI CC 7");
    SignalConnectionImpl* p = connectionOf(f.element->envelope(ids.pan), 0);
    ASSERT_NE(p, nullptr);
    // The file says 0.7; a route from "@Alternate" is read with the full ratio instead.
    EXPECT_FLOAT_EQ(p->getRatio(), 1.0f);
    // An older route with a ratio of 0 is dropped, although its source "E" exists.
    EXPECT_TRUE(f.element->envelope(ids.hard).getModulationConnections().empty());
    SignalConnectionImpl* ed = connectionOf(f.element->envelope(ids.steps), 1);
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(ed->getMode(), SignalConnectionImpl::EditionMode);
    // The node nested inside "Ed" names the ratio as its destination, so it lands on the envelope
    // of that connection's ratio and not on the element.
    EXPECT_EQ(ed->getRatioEnvelope()->getModulationConnections().size(), 1u);

    // A legacy node whose name exists creates no second connection.
    ASSERT_TRUE(f.element->envelope(ids.level).readConnectionXml(*node->FirstChildElement("SignalConnection"),
                                                                 load, -1));
    // The current form differs here: there a name in use gets a fresh one and a second connection
    // is made.
    EXPECT_EQ(f.element->envelope(ids.level).getModulationConnections().size(), 1u);
}

TEST(SignalConnection, InvertedEditionOffsetOfOlderFilesIsConverted)
{
    // The two nodes differ only in the version attribute. Without it the stored offset 0.5 is read
    // as 1.0; with version 1 it is taken as written.
    const struct
    {
        const char* extra;
        float expected;
    } cases[] = {{"", 1.0f}, {" SignalConnectionVersion=\"1\"", 0.5f}};
    for (const auto& c : cases)
    {
        XmlFixture f;
        f.addSource(*f.element, "E");
        std::string text =
            std::string("<C Name=\"Ed\" Ratio=\"0.25\" ConnectionMode=\"1\" Source=\"E\" Inverted=\"1\" "
                        "Offset=\"0.5\"") +
            c.extra + "/>";
        tinyxml2::XMLElement* node = f.parse(text.c_str());
        XmlLoadContext load;
        // Both cases pass the same last argument, so the attribute on the node alone decides about
        // the conversion.
        EXPECT_TRUE(f.element->envelope(ids.level).readConnectionXml(*node, load, 0));
        SignalConnectionImpl* ed = connectionOf(f.element->envelope(ids.level), 1);
        ASSERT_NE(ed, nullptr);
        // The conversion touches the offset only; the connection remains inverted in both cases.
        EXPECT_TRUE(ed->isInverted());
        EXPECT_FLOAT_EQ(ed->getOffset(), c.expected) << c.extra;
    }
}

} // namespace
} // namespace zeq::test
