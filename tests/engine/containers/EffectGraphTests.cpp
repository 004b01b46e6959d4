/*
 * Checks how a graph of effects turns named links into a render order, renders it in place on one
 * bus, and keeps effects and links in step through edits and XML reads. A small rig prepares a
 * graph and gives it a bus; effects join under short names and links are written as text such as
 * "in0>A0". Constant input makes the expected samples easy to work out by hand. A listener logs
 * signals where their order matters, and an engine's output is compared with the same effects run
 * by hand.
 */
#include "ContainerTestSupport.h"

#include "engine/containers/AuxEffect.h"
#include "engine/containers/EffectGraph.h"
#include "engine/elements/ElementRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

using namespace zeq;
using namespace zeq::test;

namespace
{

constexpr unsigned frames = 16;
using Link = EffectGraph::Connection;

// The graph is prepared and given its bus while still empty, so effects added later depend on the
// graph to prepare and wire them. The one bus serves as input and output.
struct GraphRig
{
    GraphRig() : bus(2, frames), graph(String("EffectGraph"), String("Graph"))
    {
        registerTestEffects();
        graph.prepareTree(48000.0f, frames);
        graph.setBus(0, &bus.bus);
    }

    // The name is set before the insert, so the graph holds the effect under the name its links
    // use. The graph takes ownership; the returned pointer is for reading the effect's records and
    // must not be deleted.
    template <typename T> T* add(T* effect, const char* name)
    {
        effect->setName(String(name));
        graph.addInsert(effect);
        return effect;
    }

    void render(float input)
    {
        bus.fill(input);
        bus.sound(frames);
        graph.render(context, frames);
        context.endBlock(frames);
    }

    // The compiled order as names: effect names, "in" and "out".
    std::string order() const
    {
        std::string text;
        const auto n = static_cast<unsigned>(graph.getInsertEffects().size());
        // Vertices are numbered with the effects first, in insert order, then "in", then "out".
        // With two effects, 0 and 1 are the effects, 2 is "in" and 3 is "out".
        for (unsigned v : graph.getRenderOrder())
        {
            if (!text.empty())
                text += " ";
            text += v < n ? graph.getInsertEffects()[v]->getName().toStdString() : v == n ? "in" : "out";
        }
        // Even a graph without effects has "in" and "out" in its order, so an empty text is free
        // to mean a cycle.
        return text.empty() ? "cycle" : text;
    }

    RenderContext context;
    TestBus bus;
    // Declared last, so it is destroyed first, while the bus it points to still exists.
    EffectGraph graph;
};

// Links as "A0>B0 in0>A1"; an empty name stands as "-".
std::vector<Link> parseLinks(const std::string& text)
{
    std::vector<Link> links;
    std::istringstream words(text);
    for (std::string word; words >> word;)
    {
        const auto arrow = word.find('>');
        // Splits one end of a link into name and bus by walking back over the trailing digits. An
        // effect name that ends in a digit therefore cannot be written here, and an end without a
        // number makes std::stoi throw.
        auto end = [](const std::string& part, String& name, std::int32_t& bus)
        {
            std::size_t digits = part.size();
            // A minus sign counts as part of the number: "out-1" gives "out" and -1, and "-0"
            // gives an empty name and bus 0.
            while (digits > 0 && (std::isdigit(static_cast<unsigned char>(part[digits - 1])) || part[digits - 1] == '-'))
                --digits;
            name = String(part.substr(0, digits).c_str());
            bus = std::stoi(part.substr(digits));
        };
        Link link;
        end(word.substr(0, arrow), link.source, link.sourceBus);
        end(word.substr(arrow + 1), link.target, link.targetBus);
        links.push_back(link);
    }
    return links;
}

void addLinks(EffectGraph& graph, const std::string& text)
{
    for (const Link& link : parseLinks(text))
        graph.addLink(link);
}

} // namespace

TEST(EffectGraph, Registration)
{
    // An internal type: registerEffects adds it.
    ElementRegistry::instance().registerEffects();
    auto info = ElementRegistry::instance().findTypeInfo(String("EffectGraph"));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->displayName, "EffectGraph [Internal]");
    EXPECT_EQ(info->category, CategoryFX);
    EXPECT_EQ(info->subCategory, 10);
    std::unique_ptr<Element> created(ElementRegistry::instance().create(String("EffectGraph")));
    auto* graph = dynamic_cast<EffectGraph*>(created.get());
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->getDisplayType(), "Effect Graph");
    EXPECT_EQ(graph->getTailLength(), -1);
}

// The whole order is compared as text, so the places of unlinked vertices are pinned too. Without
// links the highest vertex number comes first: for "A B", out is 3, in is 2, B is 1 and A is 0,
// which reads "out in B A".
TEST(EffectGraph, RenderOrderAndCycles)
{
    struct Case
    {
        const char* effects; // names, each a plain gain, or "S" for an effect with a side chain
        const char* links;
        const char* order;
    };
    // One cycle anywhere voids the whole order, even between B and C, which no link joins to "in"
    // or "out"; a link from A to itself counts as one. Links that cannot be compiled drop out
    // before cycles matter, or `A0>in0` with `in0>A0` would give "cycle". In the last case
    // `in0>S2` is dropped, and "in" still comes first by its higher number.
    const Case cases[] = {
        {"", "", "out in"},
        {"A", "", "out in A"},
        {"A B", "", "out in B A"},
        {"A", "in0>A0 A0>out0", "in A out"},
        {"A B", "in0>A0 A0>B0 B0>out0", "in A B out"},
        {"A B", "in0>B0 B0>A0 A0>out0", "in B A out"},
        {"A B", "in0>A0 in0>B0 A0>out0 B0>out0", "in B A out"},
        {"A B", "A0>B0 B0>A0", "cycle"},
        {"A B", "in0>A0 A0>B0 B0>A0 B0>out0", "cycle"},
        {"A", "A0>A0", "cycle"},
        {"A B C", "in0>A0 A0>out0 B0>C0 C0>B0", "cycle"},
        // Links that cannot be compiled are left out: unknown names, a target "in", buses past the end.
        {"A", "in0>A0 A0>out0 X0>A0 A0>Y0", "in A out"},
        {"A", "A0>in0 in0>A0 A0>out0", "in A out"},
        {"A", "in0>A0 A0>out0 A3>out0 in1>A0 A0>out-1 A0>A1", "in A out"},
        {"S", "in0>S1 S0>out0", "in S out"},
        {"S", "in0>S2 S0>out0", "in S out"},
    };
    for (const Case& c : cases)
    {
        GraphRig rig;
        std::istringstream names(c.effects);
        for (std::string name; names >> name;)
        {
            if (name == "S")
                rig.add(new SideChainFx(), "S");
            else
                rig.add(new GainFx(), name.c_str());
        }
        addLinks(rig.graph, c.links);
        EXPECT_EQ(rig.order(), c.order) << c.effects << " / " << c.links;
        // Compiled links and uncompilable ones alike render without reading outside the buses.
        rig.render(1.0f);
    }
}

TEST(EffectGraph, StepsOfOneEffect)
{
    GraphRig rig;
    rig.add(new GainFx(), "A");
    rig.graph.addLink({String("in"), 0, String("A"), 0});
    rig.graph.addLink({String("A"), 0, String("out"), 0});
    // The count fits three steps per vertex and one per link: three vertices and two links give 9
    // + 2 = 11. The engine test further down, with six vertices and six links, expects 18 + 6.
    EXPECT_EQ(rig.graph.getRenderStepCount(), 11u);
}

TEST(EffectGraph, NoEffectsPassesTheInput)
{
    GraphRig rig;
    rig.render(0.5f);
    EXPECT_FLOAT_EQ(rig.bus.data[0][0], 0.5f);
    EXPECT_FLOAT_EQ(rig.bus.data[1][frames - 1], 0.5f);
}

TEST(EffectGraph, SeriesRunsInLinkOrder)
{
    GraphRig rig;
    GainFx* a = rig.add(new GainFx(0.5f), "A");
    rig.add(new OffsetFx(0.25f), "B");
    addLinks(rig.graph, "in0>A0 A0>B0 B0>out0");
    // The value shows the order: gain first gives 0.75, while offset first would give (1 + 0.25) x
    // 0.5 = 0.625.
    rig.render(1.0f);
    EXPECT_FLOAT_EQ(rig.bus.data[0][0], 0.75f); // 1 x 0.5 + 0.25
    EXPECT_FLOAT_EQ(rig.bus.data[1][7], 0.75f);
    EXPECT_EQ(a->processCalls, 1);
}

TEST(EffectGraph, ParallelLinksAddUp)
{
    GraphRig rig;
    rig.add(new GainFx(0.5f), "A");
    rig.add(new GainFx(0.25f), "B");
    addLinks(rig.graph, "in0>A0 in0>B0 A0>out0 B0>out0");
    // Both branches start from the graph's input: 1 x 0.5 + 1 x 0.25 = 0.75. Run one after the
    // other, they would give 0.125.
    rig.render(1.0f);
    EXPECT_FLOAT_EQ(rig.bus.data[0][0], 0.75f);
}

TEST(EffectGraph, CycleIsSilence)
{
    GraphRig rig;
    rig.add(new GainFx(0.5f), "A");
    rig.add(new GainFx(0.5f), "B");
    addLinks(rig.graph, "in0>A0 A0>B0 B0>A0 B0>out0");
    rig.render(1.0f);
    EXPECT_FLOAT_EQ(rig.bus.data[0][0], 0.0f);
    EXPECT_FLOAT_EQ(rig.bus.data[1][frames - 1], 0.0f);
    // Broken again, the graph sounds again.
    rig.graph.removeLink({String("B"), 0, String("A"), 0});
    rig.render(1.0f);
    EXPECT_FLOAT_EQ(rig.bus.data[0][0], 0.25f);
}

TEST(EffectGraph, SideChainInput)
{
    GraphRig rig;
    SideChainFx* s = rig.add(new SideChainFx(0.5f), "S");
    // The input goes only to bus 1 of the effect and nothing feeds bus 0, so the 0.5 at the output
    // has to come from the side chain.
    rig.graph.addLink({String("in"), 0, String("S"), 1});
    rig.graph.addLink({String("S"), 0, String("out"), 0});
    rig.render(1.0f);
    ASSERT_EQ(s->sawSilent.size(), 1u);
    EXPECT_TRUE(s->sawSilent[0]);   // bus 0 zeroed and flagged silent
    EXPECT_FALSE(s->sideSilent[0]); // bus 1 holds the input
    EXPECT_FLOAT_EQ(rig.bus.data[0][0], 0.5f);
}

TEST(EffectGraph, UnfedEffectStillRenders)
{
    GraphRig rig;
    GainFx* a = rig.add(new GainFx(0.5f), "A");
    // An effect without links is still processed once per block, on a silent input. As no link
    // reaches "out", the graph's bus keeps its 1.0.
    rig.render(1.0f);
    EXPECT_EQ(a->processCalls, 1);
    EXPECT_TRUE(a->sawSilent[0]);
    EXPECT_FLOAT_EQ(rig.bus.data[0][0], 1.0f); // its output goes nowhere
}

TEST(EffectGraph, HeldInsertLockPassesTheBusUnchanged)
{
    GraphRig rig;
    // A gain of zero tells the two outcomes apart: a rendered graph gives 0, a skipped one leaves
    // 0.5 on the bus.
    GainFx* a = rig.add(new GainFx(0.0f), "A");
    addLinks(rig.graph, "in0>A0 A0>out0");
    HeldLock editor(rig.graph.getInsertLock());
    // While the lock is held, the render does not wait for it: the effect is not called in this
    // block.
    rig.render(0.5f);
    EXPECT_EQ(a->processCalls, 0);
    EXPECT_FLOAT_EQ(rig.bus.data[0][0], 0.5f);
    editor.release();
    rig.render(0.5f);
    EXPECT_FLOAT_EQ(rig.bus.data[0][0], 0.0f);
}

TEST(EffectGraph, BusesOfTheEffects)
{
    GraphRig rig;
    SideChainFx* s = rig.add(new SideChainFx(), "S");
    GainFx* g = rig.add(new GainFx(), "G");
    // S is vertex 0 with two buses, G is vertex 1 with one, and "in" is vertex 2. Asking for a bus
    // past an effect's last one gives null.
    EXPECT_EQ(s->getBus(0), rig.graph.getVertexBus(0, 0));
    EXPECT_EQ(s->getBus(1), rig.graph.getVertexBus(0, 1));
    EXPECT_EQ(g->getBus(0), rig.graph.getVertexBus(1, 0));
    EXPECT_EQ(rig.graph.getVertexBus(1, 1), nullptr);
    ASSERT_NE(rig.graph.getVertexBus(2, 0), nullptr); // "in"
    EXPECT_EQ(rig.graph.getVertexBus(2, 0)->layout, 2u);

    // A removed effect keeps no bus of the graph.
    boost::shared_ptr<Element> keep = rig.graph.findChildSlot(*s);
    // `keep` holds S alive past its removal, so its buses can still be read. G moves down from
    // vertex 1 to vertex 0 and has to be wired to that vertex's bus.
    rig.graph.removeInsert(s);
    EXPECT_EQ(s->getBus(0), nullptr);
    EXPECT_EQ(s->getBus(1), nullptr);
    EXPECT_EQ(g->getBus(0), rig.graph.getVertexBus(0, 0));

    // Before preparation nothing is compiled.
    EffectGraph unprepared(String("EffectGraph"), String("G"));
    // A bus alone is not enough: without `prepareTree` the graph has no steps and its effects get
    // no buses.
    unprepared.addInsert(new GainFx());
    unprepared.setBus(0, &rig.bus.bus);
    EXPECT_EQ(unprepared.getRenderStepCount(), 0u);
    EXPECT_EQ(unprepared.getInsertEffects()[0]->getBus(0), nullptr);
}

// ----- links and their signals -------------------------------------------------------------------------

namespace
{

// Writes each signal as a short text in order of arrival, "+" and "-" for links and "x" for an
// effect, without bus numbers. The tests connect it after setting up the graph, so it holds only
// what the tested call causes.
struct LinkLog : Trackable
{
    explicit LinkLog(EffectGraph& graph)
    {
        graph.linkAdded.connect(this, &LinkLog::added);
        graph.linkRemoved.connect(this, &LinkLog::removed);
        graph.insertRemoved.connect(this, &LinkLog::insertRemoved);
    }
    void added(const Link& l) { events.push_back("+" + l.source.toStdString() + ">" + l.target.toStdString()); }
    void removed(const Link& l) { events.push_back("-" + l.source.toStdString() + ">" + l.target.toStdString()); }
    // The name is read inside the handler, so the effect must still exist when this signal is
    // sent.
    void insertRemoved(HasInsertEffectsInterface*, ProcessingElement* e) { events.push_back("x" + e->getName().toStdString()); }
    std::vector<std::string> events;
};

} // namespace

TEST(EffectGraphLinks, RemovingAnAbsentLinkStillSignals)
{
    GraphRig rig;
    rig.add(new GainFx(), "A");
    rig.graph.addLink({String("in"), 0, String("A"), 0});
    LinkLog log(rig.graph);
    EXPECT_FALSE(rig.graph.removeLink({String("A"), 0, String("out"), 0}));
    EXPECT_EQ(log.events, (std::vector<std::string>{"-A>out"}));
    EXPECT_EQ(rig.graph.getLinks().size(), 1u);
}

TEST(EffectGraphLinks, EqualLinksStandTwiceAndGoOneAtATime)
{
    GraphRig rig;
    const Link link{String("in"), 0, String("out"), 0};
    rig.graph.addLink(link);
    rig.graph.addLink({String("in"), 0, String("A"), 0});
    rig.graph.addLink(link);
    EXPECT_TRUE(rig.graph.hasLink(link));
    // Of in>out, in>A, in>out the first match goes, so in>A moves to the front and the later copy
    // still answers `hasLink`.
    EXPECT_TRUE(rig.graph.removeLink(link));
    ASSERT_EQ(rig.graph.getLinks().size(), 2u);
    EXPECT_EQ(rig.graph.getLinks()[0].target, "A");
    EXPECT_TRUE(rig.graph.hasLink(link));
}

TEST(EffectGraphLinks, RemovingAnEffectRemovesItsLinksFirst)
{
    GraphRig rig;
    rig.add(new GainFx(), "A");
    GainFx* b = rig.add(new GainFx(), "B");
    addLinks(rig.graph, "in0>A0 A0>B0 B0>out0 in0>out0");
    LinkLog log(rig.graph);
    // Links at either end of B go in list order, each with its own signal, before the effect
    // itself is reported.
    rig.graph.removeInsert(b);
    EXPECT_EQ(log.events, (std::vector<std::string>{"-A>B", "-B>out", "xB"}));
    EXPECT_EQ(rig.graph.getLinks().size(), 2u);
    EXPECT_EQ(rig.order(), "in out A"); // in > A and in > out are left
}

TEST(EffectGraphLinks, ReplacingAnEffectRemovesItsLinks)
{
    GraphRig rig;
    rig.add(new GainFx(), "A");
    addLinks(rig.graph, "in0>A0 A0>out0");
    LinkLog log(rig.graph);
    auto* b = new GainFx(0.5f);
    b->setName(String("B"));
    // Replacing reports in the other order than removing: first the old effect, then its links.
    // The new effect does not inherit them.
    EXPECT_TRUE(rig.graph.setInsertAt(b, 0));
    EXPECT_EQ(log.events, (std::vector<std::string>{"xA", "-in>A", "-A>out"}));
    EXPECT_TRUE(rig.graph.getLinks().empty());
    EXPECT_EQ(rig.graph.findEffectIndex(String("B")), 0u);
    // The result 1 equals the number of effects, which is how a name that is not found is
    // reported.
    EXPECT_EQ(rig.graph.findEffectIndex(String("A")), 1u);
}

TEST(EffectGraphLinks, RemoveAllInsertsTakesTheLinksToo)
{
    GraphRig rig;
    rig.add(new GainFx(), "A");
    rig.add(new GainFx(), "B");
    addLinks(rig.graph, "in0>A0 A0>out0");
    LinkLog log(rig.graph);
    rig.graph.removeAllInserts();
    EXPECT_EQ(log.events, (std::vector<std::string>{"-in>A", "-A>out", "xA", "xB"}));
    EXPECT_EQ(rig.order(), "out in");
    rig.render(0.5f);
    EXPECT_FLOAT_EQ(rig.bus.data[0][0], 0.5f);
}

// ----- XML ---------------------------------------------------------------------------------------------

TEST(EffectGraphXml, RoundTrip)
{
    GraphRig rig;
    rig.add(new GainFx(0.5f), "A");
    rig.add(new DelayFx(2.0f), "B");
    addLinks(rig.graph, "in0>A0 A0>B0 B0>out0");

    tinyxml2::XMLDocument document;
    const std::string text = writeElement(rig.graph, document);
    tinyxml2::XMLElement* node = document.RootElement()->FirstChildElement("EffectGraph");
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->FirstChildElement("Effects"), nullptr);
    tinyxml2::XMLElement* first = node->FirstChildElement("Links")->FirstChildElement("Link");
    ASSERT_NE(first, nullptr);
    std::vector<std::string> attributes;
    for (const tinyxml2::XMLAttribute* a = first->FirstAttribute(); a != nullptr; a = a->Next())
        attributes.push_back(a->Name());
    EXPECT_EQ(attributes, (std::vector<std::string>{"source", "sourceBus", "target", "targetBus"}));

    GraphRig back;
    ASSERT_TRUE(readElement(back.graph, text));
    ASSERT_EQ(back.graph.getInsertEffects().size(), 2u);
    EXPECT_NE(dynamic_cast<GainFx*>(back.graph.getInsertEffects()[0]), nullptr);
    EXPECT_NE(dynamic_cast<DelayFx*>(back.graph.getInsertEffects()[1]), nullptr);
    EXPECT_EQ(back.graph.getLinks(), rig.graph.getLinks());
    EXPECT_EQ(back.order(), rig.order());
    EXPECT_EQ(back.order(), "in A B out");
}

// Links that cannot be compiled, and link attributes that are missing or unreadable, round-trip.
TEST(EffectGraphXml, OddLinksAreKept)
{
    GraphRig rig;
    // The unknown effect and the unknown element among the links are skipped without failing the
    // read. All six `Link` elements are kept, whether or not they can be compiled.
    ASSERT_TRUE(readElement(rig.graph, R"(<EffectGraph Name="G"><Effects><TestGain Name="A"/><NoSuch/></Effects>)"
                                       R"(<Links><Link source="in" target="A" targetBus="0"/>)"
                                       R"(<Link source="A" sourceBus="x" target="out"/>)"
                                       R"(<Link source="Ghost" sourceBus="0" target="A" targetBus="0"/>)"
                                       R"(<Link source="A" sourceBus="7" target="out" targetBus="0"/>)"
                                       R"(<Link source="A" sourceBus="0" target="in" targetBus="0"/>)"
                                       R"(<Link target="out"/><NotALink/></Links></EffectGraph>)"));
    const auto& links = rig.graph.getLinks();
    ASSERT_EQ(links.size(), 6u);
    EXPECT_EQ(links[0], (Link{String("in"), 0, String("A"), 0}));
    // The unreadable `sourceBus` "x" and the missing `targetBus` both become 0, so this link
    // compiles like a complete one.
    EXPECT_EQ(links[1], (Link{String("A"), 0, String("out"), 0}));
    EXPECT_EQ(links[5], (Link{String(""), 0, String("out"), 0}));
    EXPECT_EQ(rig.order(), "in A out");
    rig.render(1.0f);

    tinyxml2::XMLDocument document;
    const std::string text = writeElement(rig.graph, document);
    GraphRig back;
    ASSERT_TRUE(readElement(back.graph, text));
    EXPECT_EQ(back.graph.getLinks(), links);
}

TEST(EffectGraphXml, FailingEffectFailsTheReadAndItsLinksStay)
{
    GraphRig rig;
    // A false result does not mean an empty graph: A stays in use, F is left out, and F's link
    // stays in the list while the compiled order ignores it.
    EXPECT_FALSE(readElement(rig.graph, R"(<EffectGraph Name="G"><Effects><TestGain Name="A"/>)"
                                        R"(<TestFailing Name="F"/></Effects><Links>)"
                                        R"(<Link source="in" sourceBus="0" target="F" targetBus="0"/>)"
                                        R"(<Link source="in" sourceBus="0" target="A" targetBus="0"/>)"
                                        R"(<Link source="A" sourceBus="0" target="out" targetBus="0"/>)"
                                        R"(</Links></EffectGraph>)"));
    ASSERT_EQ(rig.graph.getInsertEffects().size(), 1u);
    EXPECT_EQ(rig.graph.getLinks().size(), 3u);
    EXPECT_EQ(rig.order(), "in A out");
}

TEST(EffectGraphXml, ReadingReplacesEverything)
{
    GraphRig rig;
    rig.add(new GainFx(), "Old");
    rig.graph.addLink({String("in"), 0, String("Old"), 0});
    // An element without `Effects` and `Links` still clears both lists. The child count shows that
    // the old effect has left the element tree as well.
    ASSERT_TRUE(readElement(rig.graph, R"(<EffectGraph Name="G"/>)"));
    EXPECT_TRUE(rig.graph.getInsertEffects().empty());
    EXPECT_TRUE(rig.graph.getLinks().empty());
    EXPECT_EQ(effectChildren(rig.graph), 0u);
}

// ----- in an engine ------------------------------------------------------------------------------------

// Two branches out of "in": gain, clip and delay in series, and an offset; both summed into "out".
// The same effects, wired by hand on buses of the test's own, give the same samples.
TEST(EffectGraphEngine, RendersLikeTheSameEffectsChainedByHand)
{
    registerTestEffects();
    constexpr unsigned block = 64;
    EngineBench bench(2, block);
    auto* graph = new EffectGraph(String("EffectGraph"), String("Graph"));
    auto name = [](TestEffect* e, const char* n)
    {
        e->setName(String(n));
        return e;
    };
    graph->addInsert(name(new GainFx(1.7f), "Gain"));
    graph->addInsert(name(new ClipFx(0.6f), "Clip"));
    graph->addInsert(name(new DelayFx(5.0f), "Delay"));
    graph->addInsert(name(new OffsetFx(0.125f), "Offset"));
    addLinks(*graph, "in0>Gain0 Gain0>Clip0 Clip0>Delay0 Delay0>out0 in0>Offset0 Offset0>out0");
    bench.engine.addElement(graph);
    ASSERT_EQ(graph->getRenderStepCount(), 6u * 3u + 6u);

    // By hand.
    RenderContext context;
    context.setSampleRate(48000.0f);
    TestBus series(2, block);
    TestBus branch(2, block);
    GainFx gain(1.7f);
    ClipFx clip(0.6f);
    DelayFx delay(5.0f);
    OffsetFx offset(0.125f);
    // These three share one bus and work on it in place, one after the other, while the offset has
    // its own bus, as in the graph's two branches.
    for (TestEffect* e : std::initializer_list<TestEffect*>{&gain, &clip, &delay})
    {
        e->prepareTree(48000.0f, block);
        e->setBus(0, &series.bus);
    }
    offset.prepareTree(48000.0f, block);
    offset.setBus(0, &branch.bus);

    for (int b = 0; b < 8; ++b)
    {
        const std::vector<float> left = zeqtest::noise(block, 10 + b);
        const std::vector<float> right = zeqtest::noise(block, 100 + b);
        bench.bus.load(0, left);
        bench.bus.load(1, right);
        bench.block();

        series.load(0, left);
        series.load(1, right);
        branch.load(0, left);
        branch.load(1, right);
        series.sound(block);
        branch.sound(block);
        gain.render(context, block);
        clip.render(context, block);
        delay.render(context, block);
        offset.render(context, block);
        context.endBlock(block);
        for (int c = 0; c < 2; ++c)
            for (unsigned i = 0; i < block; ++i)
            {
                // The comparison is exact, so the graph may add no rounding beyond the one float
                // sum of its two branches.
                float expected = series.data[c][i];
                expected += branch.data[c][i];
                ASSERT_EQ(bench.bus.data[c][i], expected) << "block " << b << " channel " << c << " frame " << i;
            }
    }
}

// A graph in a legacy file reads its effects in their legacy forms, and its links as ever.
TEST(EffectGraphXml, LegacyForm)
{
    GraphRig rig;
    ASSERT_TRUE(readElement(rig.graph, R"(<EffectGraph Name="G"><Effects><AuxEffect Name="Aux2">)"
                                       R"(<TestGain Name="Inner"/></AuxEffect><TestOffset Name="O" Amount="0.5"/>)"
                                       R"(</Effects><Links><Link source="in" sourceBus="0" target="O" targetBus="0"/>)"
                                       R"(<Link source="O" sourceBus="0" target="out" targetBus="0"/></Links></EffectGraph>)",
                            -1));
    ASSERT_EQ(rig.graph.getInsertEffects().size(), 2u);
    auto* aux = dynamic_cast<AuxEffect*>(rig.graph.getInsertEffects()[0]);
    ASSERT_NE(aux, nullptr);
    // The number shown is one above the number in the stored name: "Aux2" becomes "Aux 3".
    EXPECT_EQ(aux->getDisplayName(), "Aux 3");
    ASSERT_EQ(aux->getInsertEffects().size(), 1u);
    EXPECT_EQ(aux->getInsertEffects()[0]->getName(), "Inner");
    // The aux is vertex 0, O is 1, "in" is 2 and "out" is 3. Without links the aux adds nothing to
    // the output: 1 + 0.5 = 1.5.
    EXPECT_EQ(rig.order(), "in O out Aux2");
    rig.render(1.0f);
    EXPECT_FLOAT_EQ(rig.bus.data[0][0], 1.5f);
}
