/*
 * Registers three parameters once per process, binds them to the fields of a state object, and
 * puts one element that uses them into an engine for a plug-in. The element and the plug-in both
 * take their ids from gainIds(), so they refer to the same registry entries. TestPlugin registers
 * the element type, builds the engine, hands it over and then exports the parameters by path and
 * id. Samples pass through process(), which works from the state it is given, while counters and a
 * list of events on the element let a test see what reached it.
 */
#pragma once

// A small product for the host layer's tests: an engine with one gain
// element carrying a float, an int and a bool parameter.

#include "host/plugin/Plugin.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/processing/BasicProcessingElement.h"
#include "engine/processing/Engine.h"
#include "engine/proxy/EngineProxy.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <vector>

namespace zeq::hosttest
{

// Holds the values a block is rendered with. GainElement casts the base state to this type without
// a check, so any state passed to it must be a GainState.
struct GainState : ProcessingElementState
{
    explicit GainState(Element* owner) : ProcessingElementState(owner) {}
    GainState(const GainState&) = default;
    // These three start values equal the defaults registered in gainIds(): 1.0, 0 and false.
    float gain = 1.0f;
    int mode = 0;
    bool invert = false;
};

struct GainIds
{
    unsigned gain, mode, invert;
};

inline const GainIds& gainIds()
{
    // The static makes registration happen on the first call only; later calls return the same
    // ids, so the element and the plug-in can each ask for them in any order.
    static const GainIds ids = []
    {
        ParameterRegistry& r = ParameterRegistry::instance();
        GainIds t{};
        // Unsmoothed, so one block shows a new value exactly.
        ParameterDescription<float> gain(String("HostGain"), 1.0f, {0.0f, 2.0f});
        gain.smoothed = false;
        t.gain = r.registerFloat(gain);
        // The range 0 to 3 has four values. The mode is stored and read back, but process() does
        // not use it, so changing it leaves the samples as they are.
        t.mode = r.registerInt(ParameterDescription<int>(String("HostMode"), 0, ParameterRange<int>{0, 3}));
        t.invert = r.registerBool(ParameterDescription<bool>(String("HostInvert"), false));
        return t;
    }();
    return ids;
}

// Multiplies by its gain (negated when inverted) and counts the blocks and
// events it sees.
class GainElement : public BasicProcessingElement
{
public:
    explicit GainElement(const String& name = String("Gain"))
        : BasicProcessingElement(String("HostTestGain"), name)
    {
        const GainIds& ids = gainIds();
        // The states must be in place before the constructor writes the start gain through
        // getPrototypeState() further down.
        setStates(new GainState(this), new GainState(this));
        setProcessingFlag(ReceivesEventBlocks, true);
        // The accessors are static and ignore their void* argument, so null is passed as the first
        // half of each pair.
        floats.push_back(new ParameterInfo<float>(*this, ids.gain, {nullptr, &getGain}, {nullptr, &setGain}));
        ints.push_back(new ParameterInfo<int>(*this, ids.mode, {nullptr, &getMode}, {nullptr, &setMode}));
        bools.push_back(
            new ParameterInfo<bool>(*this, ids.invert, {nullptr, &getInvert}, {nullptr, &setInvert}));
        // The lists are filled before this call, and they are passed in the order float, bool,
        // int, which differs from the order in which they are declared.
        registerParameters(String("HostTestGain"), &floats, &bools, &ints, nullptr);
        // The start value goes into the prototype state, is copied from there to the shared state,
        // and the modified mark is cleared last so that set-up does not count as a change.
        floats[0]->writeFloatToState(*this, *getPrototypeState(), 1.0f);
        copyValuesToSharedState();
        clearModified();
    }

    // Scales the channels in place, using only the state passed in. With gain 0.5 and invert set,
    // g is -0.5 and a sample of 0.8 becomes -0.4.
    void process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels,
                 bool&) override
    {
        const auto& s = static_cast<GainState&>(state);
        const float g = s.invert ? -s.gain : s.gain;
        // The explicit load() gives std::max two plain unsigned values. Load and store are
        // separate steps, so the maximum relies on one thread at a time rendering this element.
        maxFrames = std::max(maxFrames.load(), frames);
        ++processed;
        for (std::uint32_t c = 0; c < channelCount; ++c)
            for (unsigned i = 0; i < frames; ++i)
                channels[c][i] *= g;
    }
    // Keeps a copy of each event before the base class handles the whole list, so recording and
    // echoing take nothing away from normal handling.
    void handleEvents(RenderContext& context, const EngineEventList& list, unsigned frames) override
    {
        for (const auto& e : list)
        {
            seenEvents.push_back(e);
            // Sends every event it receives out again, as a MIDI-out element would.
            if (echoEvents)
                context.addOutputEvent(e);
        }
        BasicProcessingElement::handleEvents(context, list, frames);
    }

    void reset() override
    {
        resets.fetch_add(1);
        BasicProcessingElement::reset();
    }

    // May be called for every plug-in built: the static initialiser adds the type once. The
    // factory ignores its string argument and makes an element with the default name.
    static void registerType()
    {
        static const bool once = []
        {
            ElementRegistry::instance().addType(ElementTypeInfo(
                String("HostTestGain"), [](const String&) -> Element* { return new GainElement(); }, 0, 2,
                false, true));
            return true;
        }();
        (void)once;
    }

    bool echoEvents = false;
    std::atomic<unsigned> maxFrames{0};
    std::atomic<int> processed{0};
    std::atomic<int> resets{0};
    // This is a plain vector, unlike the atomic counters above, so read it only while no other
    // thread is in handleEvents().
    std::vector<EngineEvent> seenEvents;

private:
    static GainState& st(ElementState& s) { return static_cast<GainState&>(s); }
    static const GainState& st(const ElementState& s) { return static_cast<const GainState&>(s); }
    static float getGain(void*, const ElementState& s) { return st(s).gain; }
    static void setGain(void*, ElementState& s, float v) { st(s).gain = v; }
    static int getMode(void*, const ElementState& s) { return st(s).mode; }
    static void setMode(void*, ElementState& s, int v) { st(s).mode = v; }
    static bool getInvert(void*, const ElementState& s) { return st(s).invert; }
    static void setInvert(void*, ElementState& s, bool v) { st(s).invert = v; }

    std::vector<ParameterInfo<float>*> floats;
    std::vector<ParameterInfo<int>*> ints;
    std::vector<ParameterInfo<bool>*> bools;
};

class TestPlugin : public Plugin
{
public:
    // The exported path "/Gain" matches the default name of the element, so changing that name
    // means changing the three exports and currentGain() too.
    TestPlugin()
    {
        GainElement::registerType();
        auto* e = new Engine(String("Engine"));
        gain = new GainElement();
        e->addElement(gain);
        setEngine(e);
        exportParameter(String("/Gain"), gainIds().gain, String(""), 1);
        exportParameter(String("/Gain"), gainIds().mode, String(""), 1);
        exportParameter(String("/Gain"), gainIds().invert, String(""), 1);
    }
    const juce::String getName() const override { return "HostTest"; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    // Looks the element up by name in the engine held now, so it still fits after the engine has
    // been replaced. Gives null without an engine, or when the element found is of another type.
    GainElement* currentGain() const
    {
        return engine ? dynamic_cast<GainElement*>(engine->findElement(String("Gain"))) : nullptr;
    }

    // Set once by the constructor and not updated afterwards; after a change of engine, use
    // currentGain() instead.
    GainElement* gain = nullptr;
};

} // namespace zeq::hosttest

namespace juce
{
// The library's own queue step (its modal loops are off in plug-in builds).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace zeq::hosttest
{
// Runs the messages already posted, on this (the message) thread.
inline void pumpMessages()
{
    // Stops at the first call that finds nothing pending. The limit of 1000 ends the loop even
    // when each message posts another one.
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}
} // namespace zeq::hosttest
