#pragma once

// A minimal element for the parameter tests: one prototype and one shared state, the change
// flags, and counters for the notifications the parameter model sends its owner.

#include "engine/parameters/ParameterInfo.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace zeq
{

// The element tree defines the real render state; the tests need only an object to bind to.
class ElementState
{
public:
    virtual ~ElementState() = default;
};

class ElementParamEnvelope
{
public:
    int syncs = 0;
};

namespace test
{

struct TestState : ElementState
{
    float f = 0.0f;
    int i = 0;
    bool b = false;
    String s;
    float bands[4] = {0, 0, 0, 0};
};

class TestOwner : public ParameterOwner
{
public:
    TestState prototype;
    TestState shared;
    bool hasStates = true;

    int modifiedMarks = 0;
    std::vector<unsigned> changedIds;
    int envelopeSyncs = 0;
    std::vector<ParameterInfo<bool>*> bools;
    const ParameterOwner* mirror = nullptr;

    ElementState* getPrototypeState() const override
    {
        return hasStates ? const_cast<TestState*>(&prototype) : nullptr;
    }
    ElementState* getSharedState() const override
    {
        return hasStates ? const_cast<TestState*>(&shared) : nullptr;
    }
    void markModifiedByParameter() override { ++modifiedMarks; }
    void emitParameterChanged(unsigned id) override { changedIds.push_back(id); }
    void syncEnvelopeFromParameter(ElementParamEnvelope& envelope) override
    {
        ++envelope.syncs;
        ++envelopeSyncs;
    }
    ParameterInfo<bool>* findBoolParameterById(unsigned id) const override
    {
        for (auto* info : bools)
            if (info->getId() == id)
                return info;
        return nullptr;
    }
    const ParameterOwner* mirroredElement() const override { return mirror != nullptr ? mirror : this; }
};

// State-form bindings onto TestState.
inline float getF(void*, const ElementState& s)
{
    return static_cast<const TestState&>(s).f;
}
inline void setF(void*, ElementState& s, float v)
{
    static_cast<TestState&>(s).f = v;
}
inline int getI(void*, const ElementState& s)
{
    return static_cast<const TestState&>(s).i;
}
inline void setI(void*, ElementState& s, int v)
{
    static_cast<TestState&>(s).i = v;
}
inline bool getB(void*, const ElementState& s)
{
    return static_cast<const TestState&>(s).b;
}
inline void setB(void*, ElementState& s, bool v)
{
    static_cast<TestState&>(s).b = v;
}
inline void getS(void*, String& out, const ElementState& s)
{
    out = static_cast<const TestState&>(s).s;
}
inline void setS(void*, ElementState& s, const String& v)
{
    static_cast<TestState&>(s).s = v;
}

// The "SyncToHost" switch of the tests, registered once per process.
inline unsigned testSyncToHostId()
{
    static const unsigned id = []
    {
        ParameterDescription<bool> d(String("SyncToHost"), false, false, true);
        d.descriptionText = String("Synchronize to host tempo");
        const unsigned registered = ParameterRegistry::instance().registerBool(d);
        setSyncToHostParameterId(registered);
        return registered;
    }();
    return id;
}

// An owner with a bool "SyncToHost" held by the element itself.
class SyncOwner : public TestOwner
{
public:
    SyncOwner()
        : syncInfo(*this, testSyncToHostId(), ParameterGetter<bool>(this, &SyncOwner::get),
                   ParameterSetter<bool>(this, &SyncOwner::set))
    {
        bools.push_back(&syncInfo);
    }

    void setSynced(bool on) { synced = on; }

private:
    static bool get(void* c, const ParameterOwner&) { return static_cast<SyncOwner*>(c)->synced; }
    static void set(void* c, bool v) { static_cast<SyncOwner*>(c)->synced = v; }

    bool synced = false;
    ParameterInfo<bool> syncInfo;
};

} // namespace test
} // namespace zeq
