/*
 * Lets modulation tests run real parameter envelopes and connections without a synth around them.
 * A test builds a ModElement, describes a connection with request, and calls renderModulation,
 * which brings the prototype state up to date and then evaluates the modulation into the shared
 * state, where the test reads the result. TestControlSource supplies predictable values and logs
 * how it was called. For voices, the FakeVoice hooks must be installed and a voice entered on the
 * context before rendering; the states made for it then live in its arena until it is cleared.
 */
#pragma once

// A test element with modulatable parameters of every kind, a small control-signal source
// to drive them, fake voices and a render driver, for the modulation tests.

#include "engine/elements/Element.h"
#include "engine/elements/VoiceStates.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/processing/modulation/ControlSignalMapperImpl.h"
#include "engine/processing/modulation/ControlSignalSource.h"
#include "engine/processing/modulation/ElementParamEnvelopeImpl.h"
#include "engine/processing/modulation/ModulationSupport.h"
#include "engine/processing/modulation/SignalConnectionImpl.h"
#include "utils/render/RenderContext.h"

#include <map>
#include <memory>
#include <vector>

namespace zeq::test
{

// The members start at zero, not at the parameters' defaults; the ModElement constructor writes
// the float defaults in afterwards.
struct ModState : ElementState
{
    explicit ModState(Element* owner) : ElementState(owner) {}
    ModState(const ModState&) = default;
    // The copy is built in place in the arena, so it is ended through its destructor, as FakeVoice
    // does, and its memory comes back when the arena is rewound.
    ElementState* clone(ScratchArena& arena) const override { return new (arena) ModState(*this); }

    float level = 0.0f; // 0..100, linear
    float depth = 0.0f; // 0..1, multiplicative modulation
    float fast = 0.0f;  // 0..1, one value per frame
    float hard = 0.0f;  // 0..1, no smoothing
    float pan = 0.0f;   // -1..1
    int steps = 0;      // 0..10
    // A range of width zero is the edge case for code that scales by the width of a parameter's
    // range.
    int zero = 0;       // 0..0
    bool enabled = false;
};

// The registry hands the ids out at run time, so they are kept here for the tests instead of being
// constants.
struct ModIds
{
    unsigned level, depth, fast, hard, pan, steps, zero, enabled;
};

// The local static registers the parameters once, at the first call, however many elements are
// built. Being inline, the function shares that one set between all test files that include it.
inline const ModIds& modIds()
{
    static const ModIds ids = []
    {
        ParameterRegistry& r = ParameterRegistry::instance();
        ModIds t{};
        t.level = r.registerFloat(ParameterDescription<float>(String("Level"), 50.0f, {0.0f, 100.0f}));
        ParameterDescription<float> depth(String("Depth"), 1.0f, {0.0f, 1.0f});
        // This replaces the kind of modulation in the description before it is registered, so it
        // has to come ahead of registerFloat.
        depth.modulation.reset(new MultiplicativeParameterModulation);
        depth.envelopeOption = 1;
        t.depth = r.registerFloat(depth);
        t.fast = r.registerFloat(
            ParameterDescription<float>(String("Fast"), 0.5f, {0.0f, 1.0f}, NoUnit, 0, {}, false, false, 1));
        ParameterDescription<float> hard(String("Hard"), 0.0f, {0.0f, 1.0f});
        // A parameter without smoothing, to set against the others, which keep the description's
        // own setting.
        hard.smoothed = false;
        t.hard = r.registerFloat(hard);
        t.pan = r.registerFloat(ParameterDescription<float>(String("Pan"), 0.0f, {-1.0f, 1.0f}));
        t.steps = r.registerInt(ParameterDescription<int>(String("Steps"), 0, ParameterRange<int>{0, 10}));
        t.zero = r.registerInt(ParameterDescription<int>(String("Zero"), 0, ParameterRange<int>{0, 0}));
        t.enabled = r.registerBool(ParameterDescription<bool>(String("Enabled"), false));
        return t;
    }();
    return ids;
}

class ModElement : public Element
{
public:
    explicit ModElement(const String& elementName = String("Mod"), const String& type = String("ModElement"))
        : Element(type, elementName)
    {
        // This runs for each element built, so it has to bear repeated calls.
        modulation::installModulation();
        const ModIds& ids = modIds();
        // Two separate objects, one for the prototype and one for the shared state, so that
        // modulated values do not overwrite the set ones.
        setStates(new ModState(this), new ModState(this));
        addFloat<&ModState::level>(ids.level);
        addFloat<&ModState::depth>(ids.depth);
        addFloat<&ModState::fast>(ids.fast);
        addFloat<&ModState::hard>(ids.hard);
        addFloat<&ModState::pan>(ids.pan);
        // The accessors are pairs of a context pointer and a plain function. The lambdas capture
        // nothing, so the unary plus can turn them into function pointers, and the context stays
        // null because they ignore it.
        ints.push_back(new ParameterInfo<int>(*this, ids.steps,
                                              {nullptr,
                                               +[](void*, const ElementState& s)
                                               {
                                                   return st(s).steps;
                                               }},
                                              {nullptr, +[](void*, ElementState& s, int v)
                                                        {
                                                            st(s).steps = v;
                                                        }}));
        ints.push_back(new ParameterInfo<int>(*this, ids.zero,
                                              {nullptr,
                                               +[](void*, const ElementState& s)
                                               {
                                                   return st(s).zero;
                                               }},
                                              {nullptr, +[](void*, ElementState& s, int v)
                                                        {
                                                            st(s).zero = v;
                                                        }}));
        bools.push_back(new ParameterInfo<bool>(*this, ids.enabled,
                                                {nullptr,
                                                 +[](void*, const ElementState& s)
                                                 {
                                                     return st(s).enabled;
                                                 }},
                                                {nullptr, +[](void*, ElementState& s, bool v)
                                                          {
                                                              st(s).enabled = v;
                                                          }}));
        // The lists are passed by address and are filled by now; the null takes the place of a
        // list this element does not have.
        registerParameters(String("ModElement"), &floats, &bools, &ints, nullptr);
        // Only the floats need this: "Level", for example, defaults to 50 while its field starts
        // at 0. The ints and the bool already start at their registered defaults of 0 and false.
        for (auto* f : floats)
            f->writeFloatToState(*this, *getPrototypeState(), f->getDescription().defaultValue);
        // The defaults were written to the prototype alone, so they are copied across to let both
        // states start equal. Clearing the modified mark comes last, so that this setup does not
        // count as a change.
        copyValuesToSharedState();
        clearModified();
    }

    // Holds the values as set, before modulation; shared() below is where renderModulation leaves
    // the modulated ones.
    ModState& proto() { return st(*getPrototypeState()); }
    ModState& shared() { return st(*getSharedState()); }
    // Nothing is checked for null here, so the id must be one of this element's and its parameter
    // must have an envelope.
    ElementParamEnvelopeImpl& envelope(unsigned id)
    {
        return *static_cast<ElementParamEnvelopeImpl*>(findParameterInfoById(id)->getEnvelope());
    }
    ParameterInfo<float>& floatInfo(unsigned id) { return *findFloatInfo(id); }

private:
    // The casts are unchecked and hold only for states created by this class or cloned from them.
    static ModState& st(ElementState& s) { return static_cast<ModState&>(s); }
    static const ModState& st(const ElementState& s) { return static_cast<const ModState&>(s); }

    // The field is a template argument, so each float gets its own plain function and no context
    // pointer is needed to tell the fields apart.
    template <float ModState::*Field> static float get(void*, const ElementState& s) { return st(s).*Field; }
    template <float ModState::*Field> static void set(void*, ElementState& s, float v) { st(s).*Field = v; }

    template <float ModState::*Field> void addFloat(unsigned id)
    {
        floats.push_back(new ParameterInfo<float>(*this, id, {nullptr, &get<Field>}, {nullptr, &set<Field>}));
    }

    std::vector<ParameterInfo<float>*> floats;
    std::vector<ParameterInfo<int>*> ints;
    std::vector<ParameterInfo<bool>*> bools;
};

// The copy constructor carries the base's members along with the rate, so a voice's clone starts
// from the source's current state.
struct TestSourceState : ControlSignalSourceState
{
    explicit TestSourceState(Element* owner) : ControlSignalSourceState(owner) {}
    TestSourceState(const TestSourceState&) = default;
    ElementState* clone(ScratchArena& arena) const override { return new (arena) TestSourceState(*this); }
    float rate = 0.0f;
};

inline unsigned testRateId()
{
    static const unsigned id = ParameterRegistry::instance().registerFloat(
        ParameterDescription<float>(String("TestRate"), 0.0f, {0.0f, 1.0f}));
    return id;
}

// The test source: a constant value, or with a slope a ramp of value + slope x (sub-block
// index in the block). Has one modulatable parameter of its own, "TestRate", which each call
// records. Counts the calls of its computation.
class TestControlSource : public ControlSignalSource
{
public:
    // What one call of renderControl was given: firstIndex is the sub-block of 32 frames in the
    // block where the slice began, and rate is the value of "TestRate" at that moment.
    struct Call
    {
        int frames;
        unsigned firstIndex;
        bool wholeSpan;
        float rate;
    };

    explicit TestControlSource(const String& elementName, int32_t sourcePolarity = Unipolar)
        : ControlSignalSource(String("TestControlSource"), elementName, sourcePolarity)
    {
        setSourceStates(new TestSourceState(this), new TestSourceState(this));
        floats.push_back(new ParameterInfo<float>(*this, testRateId(),
                                                  {nullptr,
                                                   +[](void*, const ElementState& s)
                                                   {
                                                       return static_cast<const TestSourceState&>(s).rate;
                                                   }},
                                                  {nullptr, +[](void*, ElementState& s, float v)
                                                            {
                                                                static_cast<TestSourceState&>(s).rate = v;
                                                            }}));
        registerParameters(String("TestControlSource"), &floats, nullptr, nullptr, nullptr);
        // The source starts with one state for all voices; a test of per-voice behaviour has to
        // switch this on.
        setPolyphonic(false);
    }

    using ControlSignalSource::renderControl;
    // Writes either one constant or a ramp, after logging the call. The ramp is computed from the
    // position in the block and not from earlier output, so slices rendered one by one join into
    // the same line as one whole block.
    void renderControl(RenderContext& context, ControlSignalSourceState& state, int frames,
                       bool wholeSpan) override
    {
        // The index counts from the start of the block: a block offset of 64 and a render offset
        // of 32 give (64 + 32) / 32 = 3.
        calls.push_back(
            {frames,
             static_cast<unsigned>((context.blockOffset + static_cast<unsigned>(state.renderOffset)) / 32),
             wholeSpan, static_cast<TestSourceState&>(state).rate});
        // The old flag has to be saved before either branch below overwrites it.
        state.wasConstant = state.constant;
        if (slope == 0.0f)
        {
            // A constant fills the first value alone, so readers must look at the flag before they
            // read further values.
            state.constant = 1;
            setFirstValue(state, value);
        }
        else
        {
            state.constant = 0;
            float* at = valueAt(state, context);
            const unsigned first =
                static_cast<unsigned>((context.blockOffset + static_cast<unsigned>(state.renderOffset)) / 32);
            // Part steps count as whole ones, and the loop runs to count inclusive to write the
            // look-ahead. 40 frames from index 2 give count 2 and the values for indices 2, 3 and
            // 4.
            const int count = (frames + 31) / 32;
            for (int i = 0; i <= count; ++i)
                at[i] = value + slope * static_cast<float>(first + static_cast<unsigned>(i));
        }
        // Lets a test see what happens when a source ends: the values of this call are still
        // written before the state is finished.
        if (finishAfterRender)
            state.finish();
    }

    float value = 0.0f;
    // Exactly 0 selects the constant branch; any other slope, however small, selects the ramp.
    float slope = 0.0f;
    bool finishAfterRender = false;
    // Grows by one entry per call and is not emptied here, so a test that counts calls clears it
    // or compares with an earlier size.
    std::vector<Call> calls;

private:
    std::vector<ParameterInfo<float>*> floats;
};

// Voices without the synth containers: a voice is a table of per-element states in its own
// arena, installed as the render context's voice context.
struct FakeVoice
{
    // 1 << 16 gives 65536 for all states of one voice together.
    ScratchArena arena{1 << 16};
    std::map<const Element*, ElementState*> states;

    ~FakeVoice() { clear(); }
    // The order matters: the destructors run while the memory is still theirs, the map then
    // forgets the pointers, and only after that may the arena hand the space out again.
    void clear()
    {
        for (auto& [element, state] : states)
            ElementState::destroyInArena(state);
        states.clear();
        arena.rewind();
    }
    // Ends the state of one element and leaves the others alone. Its space stays taken until
    // clear() rewinds the arena, and an element without a state is passed over.
    void destroy(const Element& element)
    {
        auto it = states.find(&element);
        if (it == states.end())
            return;
        ElementState::destroyInArena(it->second);
        states.erase(it);
    }

    // The context's voice pointer is really a FakeVoice, so this holds only after enter() and must
    // not be used with a context that carries a real voice.
    static FakeVoice* of(RenderContext& context)
    {
        return reinterpret_cast<FakeVoice*>(context.getVoiceContext());
    }
    static void install()
    {
        // The hooks are static because their address is handed over and they must outlive this
        // call. They look a state up, store one and give the arena for new ones; a null from the
        // lookup means that the voice has no state for the element yet.
        static const VoiceStateHooks hooks{[](RenderContext& c, Element& e) -> ElementState*
                                           {
                                               FakeVoice* v = of(c);
                                               auto it = v->states.find(&e);
                                               return it != v->states.end() ? it->second : nullptr;
                                           },
                                           [](RenderContext& c, Element& e, ElementState* s)
                                           { of(c)->states[&e] = s; },
                                           [](RenderContext& c) -> ScratchArena*
                                           {
                                               return &of(c)->arena;
                                           }};
        setVoiceStateHooks(&hooks);
    }
    // The context keeps a bare pointer, so the voice has to outlive its use there. Entering
    // another voice on the same context switches to that one's states.
    void enter(RenderContext& context) { context.setVoiceContext(reinterpret_cast<VoiceContext*>(this)); }
};

// One block of an element's modulation, as the element base runs it.
inline void renderModulation(RenderContext& context, Element& element, int frames)
{
    // Values a test has just set may still be pending. They have to reach the prototype first, or
    // the evaluation below would work from the old ones.
    element.applyPendingParameters(*element.getPrototypeState());
    element.evaluateModulation(context, frames, *element.getSharedState());
}

// Only describes a connection and makes none; the source is named by text, so it has to match the
// name of the source element.
inline ConnectionRequest request(unsigned parameterIndex, const char* source, float ratio, int mode = 0,
                                 const char* name = "")
{
    ConnectionRequest r;
    r.name = String(name);
    r.parameterIndex = parameterIndex;
    r.sourceName = String(source);
    r.mode = mode;
    r.ratio = ratio;
    return r;
}

// An index past the end gives null instead of failing, so a test can also ask whether a connection
// is gone.
inline SignalConnectionImpl* connectionOf(ElementParamEnvelopeImpl& envelope, int list, std::size_t at = 0)
{
    const auto& connections = envelope.getConnectionList(list);
    return at < connections.size() ? static_cast<SignalConnectionImpl*>(connections[at]) : nullptr;
}

// The state where the envelope keeps its values outside any voice. It is dereferenced unchecked,
// so it must exist by the time of the call.
inline ElementParamEnvelopeStateImpl& sharedOf(ElementParamEnvelopeImpl& envelope)
{
    return *static_cast<ElementParamEnvelopeStateImpl*>(envelope.getSharedState());
}

} // namespace zeq::test
