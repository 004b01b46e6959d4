/*
 * Supplies the probe element, its parameter ids and the recorder that the proxy tests share. A
 * ProbeElement keeps most of its values in a ProbeState and its level in the element itself, and
 * can announce level changes while rendering. A Recorder hands out callbacks bound to its own
 * address and appends every report to a list, so tests can check both the content and the order.
 */
#pragma once

// Elements, views and message-loop helpers for the engine proxy's tests.

#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/processing/BasicProcessingElement.h"
#include "engine/processing/Engine.h"
#include "engine/proxy/ElementProxy.h"
#include "engine/proxy/ElementView.h"
#include "engine/proxy/EngineProxy.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>
#include "support/ChannelTick.h"
#include "support/MessageLoop.h"

namespace zeq::proxytest
{

using zeqtest::pumpUntil;

using zeqtest::waitForChannelTick;

// Ids given out by the ParameterRegistry at run time; tests must take them from probeIds() and not
// assume values.
struct ProbeIds
{
    unsigned gain, level, mode, on, label;
};

// Registers the parameters on the first call and returns the same ids afterwards. Initialisation
// of a static local is thread-safe, and the ProbeElement constructor already calls this, so
// process() finds the ids ready on the audio thread.
inline const ProbeIds& probeIds()
{
    static const ProbeIds ids = []
    {
        ParameterRegistry& r = ParameterRegistry::instance();
        ProbeIds p{};
        p.gain = r.registerFloat(ParameterDescription<float>(String("ProbeGain"), 0.5f, {0.0f, 1.0f}));
        // Element-level and not saved: the audio thread writes it through an atomic.
        ParameterDescription<float> level(String("ProbeLevel"), 0.0f, {-1.0f, 1.0f}, NoUnit, 0, {}, false,
                                          true);
        // Clears just the Saved bit. The cast is needed because the & works on int.
        level.flags = static_cast<uint8_t>(level.flags & ~Saved);
        p.level = r.registerFloat(level);
        p.mode = r.registerInt(ParameterDescription<int>(String("ProbeMode"), 0, ParameterRange<int>{0, 10}));
        p.on = r.registerBool(ParameterDescription<bool>(String("ProbeOn"), false));
        p.label = r.registerString(ParameterDescription<String>(String("ProbeLabel"), String("none")));
        return p;
    }();
    return ids;
}

// The numeric values are atomics: the audio thread applies queued changes into the prototype
// state while the message thread reads it back, and the race tests must not flag the test
// element itself.
struct ProbeState : ProcessingElementState
{
    using ProcessingElementState::ProcessingElementState;
    // Written by hand because std::atomic cannot be copied. Each value is loaded separately, so a
    // copy taken during a write may mix old and new fields.
    ProbeState(const ProbeState& o)
        : ProcessingElementState(o), gain(o.gain.load()), mode(o.mode.load()), on(o.on.load()), label(o.label)
    {
    }
    // Constructs the copy in the given arena instead of on the general heap.
    ElementState* clone(ScratchArena& arena) const override { return new (arena) ProbeState(*this); }
    // The starting values of gain, mode and on equal the defaults registered in probeIds().
    std::atomic<float> gain{0.5f};
    std::atomic<int> mode{0};
    std::atomic<bool> on{false};
    String label;
};

// An in-place effect with one parameter of every kind. Generic ids "Param0".."Param4" map to
// its own parameters. While rendering it can announce changes of its level from the audio
// thread.
class ProbeElement : public BasicProcessingElement
{
public:
    explicit ProbeElement(const String& name, const String& type = String("ProbeFx"))
        : BasicProcessingElement(type, name)
    {
        const ProbeIds& ids = probeIds();
        // Must come before proto() is used below, which casts the prototype state to ProbeState.
        setStates(new ProbeState(this), new ProbeState(this));
        // Values kept in the state need no object, so their accessors get a null pointer. The
        // level lives in the element, so its accessors get this.
        floats.push_back(new ParameterInfo<float>(*this, ids.gain, {nullptr, &getGain}, {nullptr, &setGain}));
        floats.push_back(new ParameterInfo<float>(*this, ids.level, {this, &getLevel}, {this, &setLevel}));
        ints.push_back(new ParameterInfo<int>(*this, ids.mode, {nullptr, &getMode}, {nullptr, &setMode}));
        bools.push_back(new ParameterInfo<bool>(*this, ids.on, {nullptr, &getOn}, {nullptr, &setOn}));
        strings.push_back(
            new ParameterInfo<String>(*this, ids.label, {nullptr, &getLabel}, {nullptr, &setLabel}));
        registerParameters(String("ProbeElement"), &floats, &bools, &ints, &strings);
        proto().label = String("none");
        // Runs after the label is set on the prototype, so that the shared state receives "none"
        // too.
        copyValuesToSharedState();
        // Signals exist before any render can announce through them.
        getSignals();
    }

    // Turns a generic index into one of this element's own ids, in the order gain, mode, on,
    // label, level: genericParameterId(4) gives the level. Any other value, such as a registry id,
    // comes back unchanged.
    unsigned toParameterId(unsigned index) const override
    {
        const ProbeIds& ids = probeIds();
        const unsigned own[] = {ids.gain, ids.mode, ids.on, ids.label, ids.level};
        for (unsigned k = 0; k < 5; ++k)
            if (index == Element::genericParameterId(k))
                return own[k];
        return index;
    }

    void process(RenderContext&, ProcessingElementState&, unsigned frames, float** channels,
                 bool& inputSilent) override
    {
        for (unsigned c = 0; c < getChannelCount(); ++c)
            for (unsigned i = 0; i < frames; ++i)
                channels[c][i] *= 0.5f;
        // Marks the block as not silent, whatever the input held.
        inputSilent = false;
        ++blocks;
        // The counter has already been raised, so the first block announces 1/7, the sixth 6/7 and
        // the seventh 0. The value differs from one block to the next, so each block brings a real
        // change.
        if (announceFromAudio.load())
            setFloatParameter(probeIds().level, static_cast<float>(blocks.load() % 7) / 7.0f);
    }

    // The cast is valid because the constructor installs ProbeState objects.
    ProbeState& proto() { return *static_cast<ProbeState*>(getPrototypeState()); }

    // Off by default, so a probe announces nothing from process() unless a test asks for it.
    std::atomic<bool> announceFromAudio{false};
    std::atomic<int> blocks{0};
    // Written by process() through setLevel and read from other threads, hence atomic.
    std::atomic<float> level{0.0f};

private:
    static ProbeState& st(ElementState& s) { return static_cast<ProbeState&>(s); }
    static const ProbeState& st(const ElementState& s) { return static_cast<const ProbeState&>(s); }
    static float getGain(void*, const ElementState& s) { return st(s).gain; }
    static void setGain(void*, ElementState& s, float v) { st(s).gain = v; }
    // Takes the parameter's owner rather than a state, because the level is the same for the whole
    // element.
    static float getLevel(void* self, const ParameterOwner&)
    {
        return static_cast<ProbeElement*>(self)->level.load();
    }
    static void setLevel(void* self, float v) { static_cast<ProbeElement*>(self)->level.store(v); }
    static int getMode(void*, const ElementState& s) { return st(s).mode; }
    static void setMode(void*, ElementState& s, int v) { st(s).mode = v; }
    static bool getOn(void*, const ElementState& s) { return st(s).on; }
    static void setOn(void*, ElementState& s, bool v) { st(s).on = v; }
    static void getLabel(void*, String& out, const ElementState& s) { out = st(s).label; }
    static void setLabel(void*, ElementState& s, const String& v) { st(s).label = v; }

    std::vector<ParameterInfo<float>*> floats;
    std::vector<ParameterInfo<int>*> ints;
    std::vector<ParameterInfo<bool>*> bools;
    std::vector<ParameterInfo<String>*> strings;
};

// A container without parameters of its own.
class PlainElement : public Element
{
public:
    explicit PlainElement(const String& name, const String& type = String("Plain")) : Element(type, name) {}
};

// What a view was told, in order: (path, element) for bindings, (path, element, id) for changes.
struct Recorder
{
    // The element pointer is a bare copy and may dangle once the element is removed; compare it,
    // but do not follow it then.
    struct Bound
    {
        String path;
        Element* element;
    };
    struct Changed
    {
        String path;
        Element* element;
        unsigned id;
    };
    std::vector<Bound> bound;
    std::vector<Changed> changed;

    static void onBound(void* self, const String& path, Element* e)
    {
        static_cast<Recorder*>(self)->bound.push_back({path, e});
    }
    static void onChanged(void* self, const String& path, Element* e, unsigned id)
    {
        static_cast<Recorder*>(self)->changed.push_back({path, e, id});
    }
    // The callback holds this recorder's address, so the recorder must neither move nor die while
    // bound. Calls on the same recorder give equivalent callbacks, which is what lets a test
    // unbind with a newly made one.
    ViewCallback boundCallback() { return ViewCallback(this, &Recorder::onBound); }
    ViewCallback changeCallback() { return ViewCallback(this, &Recorder::onChanged); }
    // Null can mean that nothing was heard yet or that the last report was null; check the size of
    // bound to tell them apart.
    Element* last() const { return bound.empty() ? nullptr : bound.back().element; }
};

} // namespace zeq::proxytest
