/*
 * Gives the tests an element whose parameters cover the cases the XML code tells apart: ranged,
 * unranged, synced and computed floats, an int, bools and a string. The ids are registered on
 * first use by testIds, and the TestElement constructor links each id to static getters and
 * setters that work on a TestState. An element has two such states, prototype and shared, and the
 * tests read them through proto and shared. The overrides of writeAttributes and readAttributes
 * let a test choose the version written and see the version read.
 */
#pragma once

// A small element class with one parameter of every kind, for the element model's tests.

#include "engine/elements/Element.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"

#include <vector>

namespace zeq::test
{

// The initial values are zeros, not the registered defaults; the TestElement constructor puts
// those in. The bools are the exception, as false is already their default.
struct TestState : ElementState
{
    explicit TestState(Element* owner) : ElementState(owner) {}
    TestState(const TestState&) = default;
    float gain = 0.0f;
    float time = 0.0f;
    float free = 0.0f;
    int mode = 0;
    bool on = false;
    bool sync = false;
    String label;
};

struct TestIds
{
    unsigned gain, time, free, mode, on, sync, label, computed;
};

// The lambda fills a static local, so registration happens once per program however many elements
// are built. Later calls just return the same ids.
inline const TestIds& testIds()
{
    static const TestIds ids = []
    {
        ParameterRegistry& r = ParameterRegistry::instance();
        TestIds t{};
        // Registered out of alphabetical order so that id order and name order differ.
        t.sync = r.registerBool(ParameterDescription<bool>(String("SyncToHost"), false));
        // Tells the engine which bool turns syncing on. Without it, the Time parameter would have
        // no switch that lifts its clamping.
        setSyncToHostParameterId(t.sync);
        t.gain = r.registerFloat(ParameterDescription<float>(String("Gain"), 0.5f, {0.0f, 1.0f}));
        t.mode = r.registerInt(ParameterDescription<int>(String("Mode"), 2, ParameterRange<int>{0, 5}));
        t.on = r.registerBool(ParameterDescription<bool>(String("On"), false));
        t.label = r.registerString(ParameterDescription<String>(String("Label"), String("none")));
        // SyncSeconds makes this the one syncable parameter, whose range of 0 to 2 is ignored
        // while SyncToHost is on.
        t.time =
            r.registerFloat(ParameterDescription<float>(String("Time"), 1.0f, {0.0f, 2.0f}, SyncSeconds));
        // A minimum above the maximum means no range, so a value such as -40 is kept.
        t.free = r.registerFloat(ParameterDescription<float>(String("Free"), 3.0f, {1.0f, 0.0f}));
        ParameterDescription<float> computed(String("Computed"), 7.0f, {0.0f, 10.0f}, NoUnit, 0, {}, true,
                                             true);
        t.computed = r.registerFloat(computed);
        return t;
    }();
    return ids;
}

class TestElement : public Element
{
public:
    explicit TestElement(const String& elementName = String("Test"),
                         const String& type = String("TestElement"))
        : Element(type, elementName)
    {
        // Fetched first, because the ids must exist before a ParameterInfo can refer to them.
        const TestIds& ids = testIds();
        setStates(new TestState(this), new TestState(this));
        floats.push_back(new ParameterInfo<float>(*this, ids.gain, {nullptr, &getGain}, {nullptr, &setGain}));
        floats.push_back(new ParameterInfo<float>(*this, ids.time, {nullptr, &getTime}, {nullptr, &setTime}));
        floats.push_back(new ParameterInfo<float>(*this, ids.free, {nullptr, &getFree}, {nullptr, &setFree}));
        // Has no setter, and its getter takes the owner instead of a state. The loop over defaults
        // below has to skip it for that reason.
        floats.push_back(
            new ParameterInfo<float>(*this, ids.computed, {this, &getComputed}, {nullptr, nullptr}));
        ints.push_back(new ParameterInfo<int>(*this, ids.mode, {nullptr, &getMode}, {nullptr, &setMode}));
        bools.push_back(new ParameterInfo<bool>(*this, ids.on, {nullptr, &getOn}, {nullptr, &setOn}));
        bools.push_back(new ParameterInfo<bool>(*this, ids.sync, {nullptr, &getSync}, {nullptr, &setSync}));
        strings.push_back(
            new ParameterInfo<String>(*this, ids.label, {nullptr, &getLabel}, {nullptr, &setLabel}));
        registerParameters(String("TestElement"), &floats, &bools, &ints, &strings);
        // Start from the defaults, as element classes do.
        for (auto* f : floats)
            if (!f->getDescription().isComputed())
                f->writeFloatToState(*this, *getPrototypeState(), f->getDescription().defaultValue);
        // These two repeat the defaults given in testIds, 2 and "none", so a change there has to
        // be made here too.
        ints[0]->writeIntToState(*this, *getPrototypeState(), 2);
        strings[0]->writeStringToState(*this, *getPrototypeState(), String("none"));
        // The defaults were written to the prototype only; this brings the shared state in line.
        copyValuesToSharedState();
        clearModified();
    }

    TestState& proto() { return *static_cast<TestState*>(getPrototypeState()); }
    TestState& shared() { return *static_cast<TestState*>(getSharedState()); }

    // Records the order in which setters ran, to check that bools are read first.
    static std::vector<unsigned>& setterLog()
    {
        static std::vector<unsigned> log;
        return log;
    }

    int version = 0;
    void writeAttributes(tinyxml2::XMLElement& node, int& v) override
    {
        Element::writeAttributes(node, v);
        // v is an output of the call and is set after the base class has run, so the test's
        // version is the one that counts.
        v = version;
    }
    // Starts at a value no test expects, so a read that never reached readAttributes can't pass
    // for version 0 or -1.
    int lastReadVersion = -100;
    bool readAttributes(tinyxml2::XMLElement& node, int v) override
    {
        lastReadVersion = v;
        return Element::readAttributes(node, v);
    }

private:
    // The casts are unchecked and hold because the constructor installs nothing but TestState
    // objects.
    static TestState& st(ElementState& s) { return static_cast<TestState&>(s); }
    static const TestState& st(const ElementState& s) { return static_cast<const TestState&>(s); }
    static float getGain(void*, const ElementState& s) { return st(s).gain; }
    static void setGain(void*, ElementState& s, float v)
    {
        setterLog().push_back(testIds().gain);
        st(s).gain = v;
    }
    static float getTime(void*, const ElementState& s) { return st(s).time; }
    static void setTime(void*, ElementState& s, float v) { st(s).time = v; }
    static float getFree(void*, const ElementState& s) { return st(s).free; }
    static void setFree(void*, ElementState& s, float v) { st(s).free = v; }
    static float getComputed(void*, const ParameterOwner&) { return 7.0f; }
    static int getMode(void*, const ElementState& s) { return st(s).mode; }
    static void setMode(void*, ElementState& s, int v) { st(s).mode = v; }
    static bool getOn(void*, const ElementState& s) { return st(s).on; }
    static void setOn(void*, ElementState& s, bool v)
    {
        setterLog().push_back(testIds().on);
        st(s).on = v;
    }
    static bool getSync(void*, const ElementState& s) { return st(s).sync; }
    static void setSync(void*, ElementState& s, bool v) { st(s).sync = v; }
    static void getLabel(void*, String& out, const ElementState& s) { out = st(s).label; }
    static void setLabel(void*, ElementState& s, const String& v) { st(s).label = v; }

    std::vector<ParameterInfo<float>*> floats;
    std::vector<ParameterInfo<int>*> ints;
    std::vector<ParameterInfo<bool>*> bools;
    std::vector<ParameterInfo<String>*> strings;
};

// A plain element without parameters.
class PlainElement : public Element
{
public:
    explicit PlainElement(const String& elementName, const String& type = String("Plain"))
        : Element(type, elementName)
    {
    }
};

} // namespace zeq::test
