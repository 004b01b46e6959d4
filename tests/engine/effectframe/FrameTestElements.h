/*
 * Provides a gain element with a float, an int, a bool and a string parameter, the registry ids it
 * uses, and a bus over buffers that a test can fill and read. The frame tests put the gain inside
 * parallel chains or bands, reach its parameters directly or through linked outer ids, and compare
 * the buffers after rendering in place. The ids come from a function-local static, so they are
 * registered once, before the first gain element needs them.
 */
#pragma once

#include "engine/effectframe/ParallelFX.h"
#include "engine/effectframe/ThreeBandFX.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include <vector>

namespace zeq::test
{

// Registry ids of the inner test element's parameters and of outer names to link them under.
struct FrameTestIds
{
    unsigned gain, mode, invert, label;
    unsigned outerGain[4], outerMode, outerInvert, outerLabel;
};

inline const FrameTestIds& frameTestIds()
{
    static const FrameTestIds ids = []
    {
        ParameterRegistry& r = ParameterRegistry::instance();
        FrameTestIds out{};
        out.gain = r.registerFloat(ParameterDescription<float>(String("FrameTestGain"), 1.0f, {0.0f, 4.0f}));
        out.mode = r.registerInt(ParameterDescription<int>(String("FrameTestMode"), 0, ParameterRange<int>{0, 9}));
        out.invert = r.registerBool(ParameterDescription<bool>(String("FrameTestInvert"), false));
        out.label = r.registerString(ParameterDescription<String>(String("FrameTestLabel"), String("none")));
        for (int k = 0; k < 4; ++k)
            out.outerGain[k] = r.registerFloat(
                ParameterDescription<float>(String("FrameGain%1").arg(k), 1.0f, {0.0f, 4.0f}));
        out.outerMode = r.registerInt(ParameterDescription<int>(String("FrameMode"), 0, ParameterRange<int>{0, 9}));
        out.outerInvert = r.registerBool(ParameterDescription<bool>(String("FrameInvert"), false));
        out.outerLabel = r.registerString(ParameterDescription<String>(String("FrameLabel"), String("none")));
        return out;
    }();
    return ids;
}

// In-place gain (negated when inverted) with one parameter of every kind, counting its calls.
class FrameGain : public BasicProcessingElement
{
public:
    class State : public ProcessingElementState
    {
    public:
        using ProcessingElementState::ProcessingElementState;
        // Copies this state's current values into the arena. The clone is ended with
        // ElementState::destroyInArena rather than delete, which matters because label is a String
        // with a destructor.
        ElementState* clone(ScratchArena& arena) const override { return new (arena) State(*this); }
        float gain = 1.0f;
        int mode = 0;
        bool invert = false;
        String label{"none"};
    };

    explicit FrameGain(float initial = 1.0f, const char* name = "Gain")
        : BasicProcessingElement(String("FrameGain"), String(name))
    {
        const FrameTestIds& ids = frameTestIds();
        // Both states, the prototype and the shared one, must exist before the registration and
        // the set below write values into them.
        setStates(new State(this), new State(this));
        // The unary plus turns a lambda without captures into a plain function pointer. The void*
        // argument goes unused because the value lives in the state that is passed in.
        std::vector<ParameterInfo<float>*> floats{new ParameterInfo<float>(
            *this, ids.gain, ParameterGetter<float>(this, +[](void*, const ElementState& s) { return of(s).gain; }),
            ParameterSetter<float>(this, +[](void*, ElementState& s, float v) { of(s).gain = v; }))};
        std::vector<ParameterInfo<int>*> ints{new ParameterInfo<int>(
            *this, ids.mode, ParameterGetter<int>(this, +[](void*, const ElementState& s) { return of(s).mode; }),
            ParameterSetter<int>(this, +[](void*, ElementState& s, int v) { of(s).mode = v; }))};
        std::vector<ParameterInfo<bool>*> bools{new ParameterInfo<bool>(
            *this, ids.invert,
            ParameterGetter<bool>(this, +[](void*, const ElementState& s) { return of(s).invert; }),
            ParameterSetter<bool>(this, +[](void*, ElementState& s, bool v) { of(s).invert = v; }))};
        std::vector<ParameterInfo<String>*> strings{new ParameterInfo<String>(
            *this, ids.label,
            ParameterGetter<String>(this, +[](void*, String& out, const ElementState& s) { out = of(s).label; }),
            ParameterSetter<String>(this, +[](void*, ElementState& s, const String& v) { of(s).label = v; }))};
        // The lists are passed as floats, bools, ints, strings, which is not the order they are
        // built in above.
        registerParameters(String("FrameGain"), &floats, &bools, &ints, &strings);
        // Comes after the registration, which makes the id known to this element.
        setFloatParameter(ids.gain, initial);
    }
    // Called in this destructor's body, while the object is still a complete FrameGain.
    ~FrameGain() override { emitDestroyed(); }

    // Works in place, so rendering the same buffer twice applies the gain twice. The counter goes
    // up per process call and not per block: a block cut into four slices adds 4.
    void process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels, bool&) override
    {
        ++calls;
        const State& s = of(state);
        const float g = s.invert ? -s.gain : s.gain;
        for (std::uint32_t c = 0; c < getChannelCount(); ++c)
            for (unsigned i = 0; i < frames; ++i)
                channels[c][i] *= g;
    }

    // The casts are unchecked, so the state passed in must be a FrameGain state.
    static State& of(ElementState& s) { return static_cast<State&>(s); }
    static const State& of(const ElementState& s) { return static_cast<const State&>(s); }
    State& shared() { return of(*getSharedState()); }
    State& prototype() { return of(*getPrototypeState()); }

    int calls = 0;
};

// Channel buffers of the test's own under one bus, as the host layer gives them.
struct TestBus
{
    // The pointers refer to storage inside samples, so those vectors must not reallocate while the
    // bus is in use; refill them at the same size.
    TestBus(std::uint32_t channels, std::uint32_t frames)
        : samples(channels, std::vector<float>(frames, 0.0f)), pointers(channels), bus(channels, frames, nullptr)
    {
        for (std::uint32_t c = 0; c < channels; ++c)
            pointers[c] = samples[c].data();
        bus.setChannelPointers(pointers.data());
    }
    // Call before rendering a block. The count may be below the allocated size: 22050 samples in
    // blocks of 512 end with a block of 34.
    void sounding(std::uint32_t frames)
    {
        bus.setNumFrames(frames);
        bus.setChannelPointers(pointers.data());
    }

    std::vector<std::vector<float>> samples;
    std::vector<float*> pointers;
    Bus bus;
};

} // namespace zeq::test
