/*
 * Compiles a list of effects and the links between them into a flat sequence of closures and runs
 * that sequence for each block. Edits change the effect or link list under insertLock, emit their
 * signals and, once the graph is prepared, rebuild the buses and steps from scratch. The steps
 * keep raw pointers to effects and buses, so they are valid only until the next change, which is
 * why rendering and editing share the lock. Several editing methods call others that take
 * insertLock again, so the lock has to be re-entrant.
 */
#include "engine/containers/EffectGraph.h"

#include "engine/containers/ContainerXml.h"
#include "engine/elements/ElementXml.h"
#include "engine/processing/PlainProcessingState.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/vector/Vector.h"

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/depth_first_search.hpp>
#include <boost/graph/topological_sort.hpp>
#include <tinyxml2.h>

#include <algorithm>
#include <iterator>
#include <list>

namespace zeq
{

namespace
{

// Stored on each edge of the dependency graph. The edge itself tells which vertices it joins; this
// adds which bus is used at either end.
struct LinkEnds
{
    std::int32_t sourceBus = 0;
    std::int32_t targetBus = 0;
};

// Out- and in-edge lists per vertex, both in the order the links were added.
using DependencyGraph =
    boost::adjacency_list<boost::vecS, boost::vecS, boost::bidirectionalS, boost::no_property, LinkEnds>;
using Vertex = boost::graph_traits<DependencyGraph>::vertex_descriptor;

// A depth-first search reports a back edge when it meets a vertex it is still exploring, which
// means a cycle; an effect linked to itself counts too. Boost copies visitors by value, so the
// result goes through a pointer to the caller's flag.
class CycleFinder : public boost::default_dfs_visitor
{
public:
    explicit CycleFinder(bool& found) : cyclic(&found) {}
    template <typename Edge, typename Graph> void back_edge(Edge, const Graph&) const { *cyclic = true; }

private:
    bool* cyclic;
};

void zeroFill(Bus& bus, unsigned frames)
{
    if (bus.channels == nullptr)
        return;
    // Clears no more than the bus holds: a request for 512 frames on a 256-frame bus clears 256.
    const std::uint32_t n = std::min<std::uint32_t>(frames, bus.getNumFrames());
    for (std::uint32_t c = 0, count = bus.getChannelCount(); c < count; ++c)
        vecClear(n, bus.channels[c]);
}

} // namespace

EffectGraph::EffectGraph(const String& typeName, const String& name) : BasicProcessingElement(typeName, name)
{
    setStates(new PlainProcessingState(this), new PlainProcessingState(this));
    setDisplayType(String("Effect Graph"));
    registerParameters(String("EffectGraph"), nullptr, nullptr, nullptr, nullptr);
}

EffectGraph::~EffectGraph()
{
    // Goes out first, while the effects and links are still in place for listeners to look at.
    emitDestroyed();
    ScopedCriticalSection guard(insertLock);
    // Emptied directly, so the clearLinks call inside the next step finds nothing and emits no
    // linkRemoved signals.
    links.clear();
    removeAllInsertsAndRebuild(false);
    renderSteps.clear();
    vertexBuses.clear();
    channelArrays.clear();
    channelStorage.clear();
}

// ----- element operations ------------------------------------------------------------------------------

void EffectGraph::reset()
{
    Element::reset();
    for (ProcessingElement* effect : insertEffects)
        effect->reset();
}

void EffectGraph::startVoice(RenderContext& context, const EngineEvent& event)
{
    Element::startVoice(context, event);
    for (ProcessingElement* effect : insertEffects)
        effect->startVoice(context, event);
}

void EffectGraph::releaseVoice(RenderContext& context, const EngineEvent& event)
{
    Element::releaseVoice(context, event);
    for (ProcessingElement* effect : insertEffects)
        effect->releaseVoice(context, event);
}

void EffectGraph::endVoice(RenderContext& context, const EngineEvent& event)
{
    Element::endVoice(context, event);
    for (ProcessingElement* effect : insertEffects)
        effect->endVoice(context, event);
}

void EffectGraph::prepare()
{
    ScopedCriticalSection guard(insertLock);
    ProcessingElement::prepare();
    for (ProcessingElement* effect : insertEffects)
        effect->prepareTree(getSampleRate(), getBlockSize());
}

void EffectGraph::setBus(unsigned index, Bus* bus)
{
    ScopedCriticalSection guard(insertLock);
    BasicProcessingElement::setBus(index, bus);
    // Only bus 0 matters to the compiled graph: the internal buses copy its layout and channel
    // count.
    if (index == 0)
        rebuild();
}

// ----- effects -----------------------------------------------------------------------------------------

bool EffectGraph::adopt(ProcessingElement* effect, const char* prefix)
{
    // The caller has already put the effect into insertEffects. It is named before the rebuild
    // because links find effects by name, and insertAdded comes last so that listeners see the
    // finished graph.
    nameAndPrepare(*this, *effect, prefix);
    addChildElement(effect);
    rebuildIfPrepared();
    insertAdded.emit(this, effect);
    return true;
}

void EffectGraph::releaseBuses(ProcessingElement& effect)
{
    // Every bus of an inner effect is the graph's: none may outlive its storage.
    for (unsigned b = effect.getBusSlotCount(); b-- > 0;)
        if (effect.getBus(b) != nullptr)
            effect.setBus(b, nullptr);
}

// With three effects, index 3 appends and index 4 is refused. Setting an effect where it already
// stands succeeds and changes nothing, but one listed at another position is refused, since it
// would then appear twice.
bool EffectGraph::setInsertAt(ProcessingElement* effect, unsigned index)
{
    ScopedCriticalSection guard(insertLock);
    if (effect == nullptr || effect == this || index > insertEffects.size())
        return false;
    if (index < insertEffects.size() && insertEffects[index] == effect)
        return true;
    if (contains(effect))
        return false;
    if (index == insertEffects.size())
    {
        insertEffects.push_back(effect);
        return adopt(effect, "InsertFX");
    }
    ProcessingElement* old = insertEffects[index];
    insertEffects[index] = effect;
    // Listeners are told while the old effect is still a child, because removeChild may delete it.
    // Its links and buses go before that too, as both steps need the object. The replacement does
    // not inherit the old effect's links.
    insertRemoved.emit(this, old);
    removeLinksOf(*old);
    releaseBuses(*old);
    removeChild(old);
    return adopt(effect, "InsertFX");
}

bool EffectGraph::insertInsertAt(ProcessingElement* effect, unsigned index)
{
    ScopedCriticalSection guard(insertLock);
    if (effect == nullptr || effect == this || index > insertEffects.size() || contains(effect))
        return false;
    insertEffects.insert(insertEffects.begin() + index, effect);
    return adopt(effect, "InsertFX");
}

bool EffectGraph::addInsert(ProcessingElement* effect)
{
    ScopedCriticalSection guard(insertLock);
    if (effect == nullptr || effect == this || contains(effect))
        return false;
    insertEffects.push_back(effect);
    return adopt(effect, "Effect");
}

// Expects insertLock to be held and index to be in range. The links go first, while the effect can
// still be asked for its name. The rebuild then drops the render steps that point to the effect,
// and only after that does takeOut give it up.
void EffectGraph::takeOutAt(std::size_t index)
{
    ProcessingElement* effect = insertEffects[index];
    removeLinksOf(*effect);
    releaseBuses(*effect);
    insertEffects.erase(insertEffects.begin() + static_cast<std::ptrdiff_t>(index));
    rebuildIfPrepared();
    takeOut(*this, *effect);
}

bool EffectGraph::removeInsertAt(unsigned index)
{
    ScopedCriticalSection guard(insertLock);
    if (index >= insertEffects.size())
        return false;
    takeOutAt(index);
    return true;
}

bool EffectGraph::removeInsert(ProcessingElement* effect)
{
    ScopedCriticalSection guard(insertLock);
    auto it = std::find(insertEffects.begin(), insertEffects.end(), effect);
    if (effect == nullptr || it == insertEffects.end())
        return false;
    takeOutAt(static_cast<std::size_t>(it - insertEffects.begin()));
    return true;
}

void EffectGraph::removeAllInserts()
{
    ScopedCriticalSection guard(insertLock);
    removeAllInsertsAndRebuild(true);
}

// Takes no lock itself, so the caller must hold insertLock. Clearing the links once and rebuilding
// once at the end avoids recompiling for each effect; the destructor passes false because nothing
// will render again.
void EffectGraph::removeAllInsertsAndRebuild(bool rebuildAfter)
{
    clearLinks();
    while (!insertEffects.empty())
    {
        ProcessingElement* effect = insertEffects.front();
        releaseBuses(*effect);
        insertEffects.erase(insertEffects.begin());
        takeOut(*this, *effect);
    }
    if (rebuildAfter)
        rebuildIfPrepared();
}

// When several effects share a name, the first one gets all the links that use it.
unsigned EffectGraph::findEffectIndex(const String& name) const
{
    for (std::size_t i = 0; i < insertEffects.size(); ++i)
        if (insertEffects[i]->getName() == name)
            return static_cast<unsigned>(i);
    return static_cast<unsigned>(insertEffects.size());
}

// ----- links -------------------------------------------------------------------------------------------

void EffectGraph::addLink(const Connection& connection)
{
    ScopedCriticalSection guard(insertLock);
    links.push_back(connection);
    // Listeners find the link already in the list, but the compiled graph is still the previous
    // one until the rebuild below.
    linkAdded.emit(links.back());
    rebuildIfPrepared();
}

bool EffectGraph::removeLink(const Connection& connection)
{
    ScopedCriticalSection guard(insertLock);
    auto it = std::find(links.begin(), links.end(), connection);
    const bool found = it != links.end();
    if (found)
        links.erase(it);
    linkRemoved.emit(connection);
    rebuildIfPrepared();
    return found;
}

bool EffectGraph::hasLink(const Connection& connection) const
{
    return std::find(links.begin(), links.end(), connection) != links.end();
}

void EffectGraph::removeAllLinks()
{
    ScopedCriticalSection guard(insertLock);
    clearLinks();
    rebuildIfPrepared();
}

// The signals go out while the list is still full, so hasLink remains true inside a listener. A
// listener must not add or remove links here, as that would disturb the loop.
void EffectGraph::clearLinks()
{
    for (const Connection& link : links)
        linkRemoved.emit(link);
    links.clear();
}

void EffectGraph::removeLinksOf(const ProcessingElement& effect)
{
    ScopedCriticalSection guard(insertLock);
    const String& name = effect.getName();
    for (;;)
    {
        auto it = std::find_if(links.begin(), links.end(),
                               [&](const Connection& c) { return c.source == name || c.target == name; });
        if (it == links.end())
            return;
        // Copied before the erase so the signal can still carry it. The search starts again from
        // the beginning each round, so no iterator is held across the signal.
        const Connection removed = *it;
        links.erase(it);
        linkRemoved.emit(removed);
    }
}

// ----- compiling ---------------------------------------------------------------------------------------

std::int32_t EffectGraph::vertexOf(const String& name, bool asTarget) const
{
    // With two effects, their names give 0 and 1, "in" gives 2 as a source and -1 as a target, and
    // "out" gives 3. The reserved names are tested first, so a link can't reach an effect called
    // "in" or "out".
    const auto n = static_cast<std::int32_t>(insertEffects.size());
    if (name == "in")
        return asTarget ? -1 : n;
    if (name == "out")
        return n + 1;
    const auto index = static_cast<std::int32_t>(findEffectIndex(name));
    return index < n ? index : -1;
}

Bus* EffectGraph::getVertexBus(unsigned vertex, unsigned bus) const
{
    if (vertex >= vertexBuses.size() || bus >= vertexBuses[vertex].size())
        return nullptr;
    return vertexBuses[vertex][bus].get();
}

// The bus points into channelArrays and channelStorage, so both must outlive it. Growing these
// vectors moves only the owning pointers, never the arrays, so earlier buses stay valid. Samples
// start at zero, and a count of 0 still allocates one entry. The caller owns the returned bus.
Bus* EffectGraph::makeBus(std::uint32_t layout, std::uint32_t channels, std::uint32_t frames)
{
    channelArrays.emplace_back(new float*[channels == 0 ? 1 : channels]);
    float** pointers = channelArrays.back().get();
    for (std::uint32_t c = 0; c < channels; ++c)
    {
        channelStorage.emplace_back(new float[frames == 0 ? 1 : frames]());
        pointers[c] = channelStorage.back().get();
    }
    return new Bus(layout, frames, pointers);
}

void EffectGraph::rebuildIfPrepared()
{
    if (isPrepared())
        rebuild();
}

// Tears down in order of dependence: first the steps that point to effects and buses, then the
// effects' references to the buses, then the buses, and last the memory they point into. Every
// early return below therefore leaves an empty but consistent graph.
void EffectGraph::rebuild()
{
    renderSteps.clear();
    renderOrder.clear();
    for (ProcessingElement* effect : insertEffects)
        releaseBuses(*effect);
    vertexBuses.clear();
    channelArrays.clear();
    channelStorage.clear();
    stepFrames = 0;

    Bus* main = getBus(0);
    if (!isPrepared() || main == nullptr)
        return;

    // The internal buses hold a whole prepared block. The main bus's own frame count is not read:
    // the audio thread sets it at every block, and the last block may be a short one.
    const std::uint32_t layout = main->layout;
    const std::uint32_t channels = main->getChannelCount();
    const auto frames = static_cast<std::uint32_t>(getBlockSize());
    stepFrames = frames;
    const std::size_t effectCount = insertEffects.size();
    const auto in = static_cast<unsigned>(effectCount);
    const unsigned out = in + 1;
    // Three effects give five vertices: 0 to 2 for the effects, 3 for "in" and 4 for "out".
    vertexBuses.resize(effectCount + 2);
    for (std::size_t i = 0; i < effectCount; ++i)
    {
        ProcessingElement* effect = insertEffects[i];
        const unsigned count = effect->getBusCount();
        for (unsigned b = 0; b < count; ++b)
            vertexBuses[i].emplace_back(makeBus(layout, channels, frames));
        for (unsigned b = 0; b < count; ++b)
            effect->setBus(b, vertexBuses[i][b].get());
    }
    vertexBuses[in].emplace_back(makeBus(layout, channels, frames));
    vertexBuses[out].emplace_back(makeBus(layout, channels, frames));

    DependencyGraph graph(effectCount + 2);
    for (const Connection& link : links)
    {
        // Links are resolved afresh at each rebuild, so one that is skipped now takes effect later
        // if an effect with the right name and enough buses appears.
        const std::int32_t from = vertexOf(link.source, false);
        const std::int32_t to = vertexOf(link.target, true);
        if (from < 0 || to < 0)
            continue;
        const auto fromBuses = static_cast<std::int32_t>(vertexBuses[static_cast<std::size_t>(from)].size());
        const auto toBuses = static_cast<std::int32_t>(vertexBuses[static_cast<std::size_t>(to)].size());
        if (link.sourceBus < 0 || link.sourceBus >= fromBuses || link.targetBus < 0 || link.targetBus >= toBuses)
            continue;
        boost::add_edge(static_cast<Vertex>(from), static_cast<Vertex>(to), LinkEnds{link.sourceBus, link.targetBus},
                        graph);
    }

    // The check has to precede the sort, because topological_sort throws on a cyclic graph. It
    // covers all vertices, so a cycle among effects that never reach "out" also stops the whole
    // graph.
    bool cyclic = false;
    boost::depth_first_search(graph, boost::visitor(CycleFinder(cyclic)));
    if (cyclic)
        return;
    // topological_sort delivers the vertices in reverse, and inserting at the front turns them
    // round. For "in" to effect 0 to "out", numbered 1, 0 and 2, it delivers 2, 0, 1 and the list
    // becomes 1, 0, 2.
    std::list<Vertex> order;
    boost::topological_sort(graph, std::front_inserter(order));

    // Each vertex gets two clearing steps, one step per incoming link and one step of its own. In
    // a chain of "in", one effect and "out" that makes 3 + 4 + 4 = 11 steps. Vertices without
    // links are included as well.
    for (const Vertex m : order)
    {
        renderOrder.push_back(static_cast<unsigned>(m));
        renderSteps.emplace_back(
            [this, m](RenderContext&, unsigned)
            {
                for (const auto& bus : vertexBuses[m])
                    bus->setSilent(true);
            });
        // The links below add into these buses, so the previous block's samples must be gone
        // first.
        renderSteps.emplace_back(
            [this, m](RenderContext&, unsigned n)
            {
                for (const auto& bus : vertexBuses[m])
                    zeroFill(*bus, n);
            });
        for (auto [e, end] = boost::in_edges(m, graph); e != end; ++e)
        {
            const LinkEnds& ends = graph[*e];
            Bus* from = vertexBuses[boost::source(*e, graph)][static_cast<std::size_t>(ends.sourceBus)].get();
            Bus* to = vertexBuses[m][static_cast<std::size_t>(ends.targetBus)].get();
            // The order guarantees that the source vertex has finished this block before its bus
            // is read. The edge data is resolved to plain pointers now, because the graph is local
            // to this function.
            renderSteps.emplace_back([from, to](RenderContext&, unsigned n) { from->addTo(*to, n, 0, 0); });
        }
        if (m < effectCount)
        {
            ProcessingElement* effect = insertEffects[m];
            renderSteps.emplace_back([effect](RenderContext& context, unsigned n) { effect->render(context, n); });
        }
        else if (m == in)
        {
            Bus* bus = vertexBuses[in].front().get();
            renderSteps.emplace_back(
                [this, bus](RenderContext&, unsigned n)
                {
                    // When the input is silent, the bus simply keeps the zeros written by the
                    // clearing step. Internal buses always start at frame 0, so the offset applies
                    // only to the graph's own bus, here on reading and in the "out" step on
                    // writing.
                    if (!inputSilentNow && inputBus != nullptr)
                        inputBus->copyTo(*bus, n, 0, offsetNow);
                });
        }
        else
        {
            Bus* bus = vertexBuses[out].front().get();
            renderSteps.emplace_back(
                [this, bus](RenderContext&, unsigned n)
                {
                    if (inputBus != nullptr)
                        bus->copyTo(*inputBus, n, offsetNow, 0);
                });
        }
    }
}

// ----- render ------------------------------------------------------------------------------------------

void EffectGraph::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                          bool& inputSilent)
{
    // Held until the last step has run, so no rebuild can free the buses or effects in the middle
    // of a block.
    ScopedTryLock guard(insertLock);
    if (!guard.isEntered())
        return;
    // Nothing is compiled before the graph has a bus and is prepared, or while the links form a
    // cycle; the output is then cleared instead of passing the input through.
    if (renderSteps.empty())
    {
        if (channels != nullptr)
            for (std::uint32_t c = 0; c < channelCount; ++c)
                if (channels[c] != nullptr)
                    vecClear(frames, channels[c]);
        return;
    }
    // More than the internal buses hold: never the case for a prepared block.
    if (frames > stepFrames)
        return;
    // A step receives only the context and the frame count, so the values that differ per render
    // reach it through these members. A block offset of 64 and a state offset of 32 give 96.
    inputSilentNow = inputSilent;
    offsetNow = static_cast<std::uint32_t>(context.blockOffset) + static_cast<std::uint32_t>(state.renderOffset);
    for (const Step& step : renderSteps)
        step(context, frames);
}

// ----- XML ---------------------------------------------------------------------------------------------

void EffectGraph::writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context)
{
    writeWithStoredBackgroundImage(*this, parent, context);
    // The call above appends the graph's own node to parent, so it is the last child; the two
    // lists go inside it.
    tinyxml2::XMLElement* node = parent.LastChildElement();
    if (node == nullptr)
        return;
    tinyxml2::XMLDocument* document = node->GetDocument();
    if (!insertEffects.empty())
    {
        tinyxml2::XMLElement* list = document->NewElement("Effects");
        node->InsertEndChild(list);
        for (ProcessingElement* effect : insertEffects)
            if (effect->isSaved())
                effect->writeXml(*list, context);
    }
    if (!links.empty())
    {
        tinyxml2::XMLElement* list = document->NewElement("Links");
        node->InsertEndChild(list);
        for (const Connection& link : links)
        {
            tinyxml2::XMLElement* element = document->NewElement("Link");
            element->SetAttribute("source", link.source.c_str());
            element->SetAttribute("sourceBus", formatXmlInt(link.sourceBus).c_str());
            element->SetAttribute("target", link.target.c_str());
            element->SetAttribute("targetBus", formatXmlInt(link.targetBus).c_str());
            list->InsertEndChild(element);
        }
    }
}

bool EffectGraph::readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version)
{
    ScopedCriticalSection guard(insertLock);
    // Works on a copy so that switching on readConnections for the inner effects does not alter
    // the caller's context.
    XmlLoadContext copy = context;
    const bool own = ProcessingElement::readXml(node, copy, version);
    if (own)
        resolveBackgroundImage(*this, copy);
    copy.readConnections = true;
    // Reading replaces the content: this also drops the existing links, so the file's links do not
    // mix with them.
    removeAllInserts();

    bool effects = true;
    if (tinyxml2::XMLElement* list = node.FirstChildElement("Effects"))
    {
        ChildListReading how;
        how.accepts = &isInsertKind;
        // The cast relies on isInsertKind having accepted the element. By this point the effect
        // has read its own XML, so addInsert names and prepares it with its loaded content.
        how.add = [this](Element* e) { addInsert(static_cast<ProcessingElement*>(e)); };
        effects = readChildList(*list, copy, version, how);
    }
    if (tinyxml2::XMLElement* list = node.FirstChildElement("Links"))
        for (tinyxml2::XMLElement* element = list->FirstChildElement("Link"); element != nullptr;
             element = element->NextSiblingElement("Link"))
        {
            // A missing name becomes an empty string and a missing or unreadable bus index becomes
            // 0, so an incomplete link does not fail the read.
            Connection link;
            const char* source = element->Attribute("source");
            const char* target = element->Attribute("target");
            link.source = String(source != nullptr ? source : "");
            link.target = String(target != nullptr ? target : "");
            link.sourceBus = parseXmlInt(element->Attribute("sourceBus")).value_or(0);
            link.targetBus = parseXmlInt(element->Attribute("targetBus")).value_or(0);
            addLink(link);
        }
    // A failure in the graph's own data or in one effect is reported only here, after everything
    // else that could be read has been loaded.
    return own && effects;
}

} // namespace zeq
