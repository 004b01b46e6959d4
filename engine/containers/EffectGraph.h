#pragma once

#include "engine/containers/HasInsertEffectsInterface.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/signals/Signal.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zeq
{

class Bus;

// An insert effect whose inner effects are wired by links: each link carries audio from one bus
// of a source (an effect, or "in", the graph's input) to one bus of a target (an effect, or
// "out", the graph's output). Whenever effects, links or the graph's bus change, the graph
// compiles them into a flat list of render steps in dependency order (depth-first topological
// order); a block is then a walk over that list. Links into one bus add up. Type key
// "EffectGraph".
//
// Vertices: the effects 0 .. N-1 in list order, "in" = N, "out" = N + 1. An effect has as many
// buses as its getBusCount(); "in" and "out" have one. A link whose ends name no effect (other
// than "in" as a source and "out" as a target), whose target is "in", or whose bus index is
// outside its vertex's buses stays stored and saved, but is left out of the compiled graph.
// Links that form a cycle compile to nothing, and the graph then outputs silence until the cycle
// is broken. The list never holds empty entries: null effects are refused.
//
// Threads: rendering only try-locks insertLock and passes its bus unchanged when it is busy.
// Every change of effects or links holds insertLock across the change and its rebuild; the
// rebuild allocates and is meant for the message thread.
class EffectGraph : public BasicProcessingElement, public HasInsertEffectsInterface
{
public:
    struct Connection
    {
        String source;
        std::int32_t sourceBus = 0;
        String target;
        std::int32_t targetBus = 0;

        bool operator==(const Connection& other) const
        {
            return source == other.source && sourceBus == other.sourceBus && target == other.target &&
                   targetBus == other.targetBus;
        }
    };
    using LinkSignal = SignalN<dummy_mutex, const Connection&>;

    EffectGraph(const String& typeName, const String& name);
    ~EffectGraph() override;

    void writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context) override;
    bool readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version) override;
    void reset() override;
    void startVoice(RenderContext& context, const EngineEvent& event) override;
    void releaseVoice(RenderContext& context, const EngineEvent& event) override;
    void endVoice(RenderContext& context, const EngineEvent& event) override;
    void prepare() override;
    void setBus(unsigned index, Bus* bus) override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

    bool setInsertAt(ProcessingElement* effect, unsigned index) override;
    bool insertInsertAt(ProcessingElement* effect, unsigned index) override;
    bool addInsert(ProcessingElement* effect) override;
    bool removeInsertAt(unsigned index) override;
    bool removeInsert(ProcessingElement* effect) override;
    void removeAllInserts() override;

    // Appends a copy; equal links may stand twice.
    void addLink(const Connection& connection);
    // Removes the first equal link (true when there was one); linkRemoved goes out either way.
    bool removeLink(const Connection& connection);
    bool hasLink(const Connection& connection) const;
    void removeAllLinks();
    // Removes every link naming the effect, without rebuilding.
    void removeLinksOf(const ProcessingElement& effect);
    const std::vector<Connection>& getLinks() const noexcept { return links; }
    // Position of the first effect of that name, or the effect count.
    unsigned findEffectIndex(const String& name) const;

    // What the last rebuild compiled: the vertices in render order (empty after a cycle), and the
    // number of render steps.
    const std::vector<unsigned>& getRenderOrder() const noexcept { return renderOrder; }
    std::size_t getRenderStepCount() const noexcept { return renderSteps.size(); }
    // A vertex's internal bus, or null.
    Bus* getVertexBus(unsigned vertex, unsigned bus) const;

    LinkSignal linkAdded;
    LinkSignal linkRemoved;

private:
    using Step = std::function<void(RenderContext&, unsigned)>;

    bool adopt(ProcessingElement* effect, const char* prefix);
    void takeOutAt(std::size_t index);
    void removeAllInsertsAndRebuild(bool rebuildAfter);
    void clearLinks();
    void rebuildIfPrepared();
    void rebuild();
    void releaseBuses(ProcessingElement& effect);
    std::int32_t vertexOf(const String& name, bool asTarget) const;
    Bus* makeBus(std::uint32_t layout, std::uint32_t channels, std::uint32_t frames);

    std::vector<Connection> links;
    std::vector<std::vector<boost::shared_ptr<Bus>>> vertexBuses;
    std::vector<Step> renderSteps;
    std::vector<unsigned> renderOrder;
    std::vector<std::unique_ptr<float[]>> channelStorage;
    std::vector<std::unique_ptr<float*[]>> channelArrays;
    std::uint32_t stepFrames = 0; // frames every internal bus holds

    // Set by process for the steps of one render.
    bool inputSilentNow = false;
    std::uint32_t offsetNow = 0;
};

} // namespace zeq
