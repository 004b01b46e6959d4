/*
 * Checks how one registered parameter is tied to an owner through a getter and a setter, and which
 * of the owner's two states, prototype and shared, a write reaches. An immediate write goes to
 * both states, a non-deferred change to the prototype only, and a deferred change waits as a
 * pending value until applyPending moves it into the state it is given. The owner helper records
 * modified marks, changed ids and the two flags that announce work to the applying side, so the
 * tests can follow the order of these steps.
 */
#include "engine/parameters/ParameterInfo.h"

#include "TestOwner.h"

#include <gtest/gtest.h>

using namespace zeq;
using namespace zeq::test;

namespace
{

// Registers a fresh float description with range 0 to 10 and default 0, and returns its id. The
// constructor has no switch for Saved, so that flag is removed before registration.
unsigned registerFloat(bool computed = false, bool elementLevel = false, bool saved = true)
{
    ParameterDescription<float> d(String("F"), 0, {0, 10}, NoUnit, 0, {}, computed, elementLevel);
    // The complement is computed as an int, so the cast brings the mask back to the eight bits of
    // flags.
    if (!saved)
        d.flags &= static_cast<uint8_t>(~Saved);
    return ParameterRegistry::instance().registerFloat(d);
}

// Passed to the bindings as their untyped context. It counts calls, records the indices received
// and doubles as storage for values that live outside the owner's states.
struct Counter
{
    int calls = 0;
    float value = 0;
    unsigned i[3] = {0, 0, 0};
};

} // namespace

TEST(ParameterInfo, ImmediateWriteReachesBothStates)
{
    TestOwner owner;
    ElementParamEnvelope envelope;
    // A binding is a context pointer plus a plain function. These functions work on the state they
    // are handed, so the context can be null.
    ParameterInfo<float> info(owner, registerFloat(), {nullptr, &getF}, {nullptr, &setF});
    info.setEnvelope(&envelope);
    EXPECT_EQ(info.getKind(), FloatKind);
    EXPECT_EQ(info.getDescription().id, info.getId());

    info.setFloatNow(owner, 3.5f);
    EXPECT_EQ(owner.prototype.f, 3.5f);
    EXPECT_EQ(owner.shared.f, 3.5f);
    // Two states are written, but the envelope is synced, the owner marked and the id reported
    // just once for the whole write.
    EXPECT_EQ(envelope.syncs, 1);
    EXPECT_EQ(owner.modifiedMarks, 1);
    ASSERT_EQ(owner.changedIds.size(), 1u);
    EXPECT_EQ(owner.changedIds[0], info.getId());
    EXPECT_EQ(info.getFloat(owner), 3.5f);
    EXPECT_EQ(info.getEnvelope(), &envelope);
}

TEST(ParameterInfo, UnsavedParametersDoNotMarkModified)
{
    TestOwner owner;
    ParameterInfo<float> info(owner, registerFloat(false, false, false), {nullptr, &getF}, {nullptr, &setF});
    info.setFloatNow(owner, 1.0f);
    // The immediate and the deferred path both report the id, giving two entries, yet neither
    // marks the owner as modified.
    info.change(owner, 2.0f, true);
    EXPECT_EQ(owner.modifiedMarks, 0);
    EXPECT_EQ(owner.changedIds.size(), 2u);
}

TEST(ParameterInfo, ElementLevelWritesTheOwnerOnce)
{
    TestOwner owner;
    Counter counter;
    // The unary plus turns the captureless lambda into a plain function pointer, whose signature
    // then tells which binding form is meant.
    ParameterGetter<float> get(
        &counter, +[](void* c, const ParameterOwner&) { return static_cast<Counter*>(c)->value; });
    ParameterSetter<float> set(
        &counter,
        +[](void* c, float v)
        {
            auto* k = static_cast<Counter*>(c);
            ++k->calls;
            k->value = v;
        });
    ParameterInfo<float> info(owner, registerFloat(false, true), get, set);
    info.setFloatNow(owner, 4.0f);
    // The value belongs to the owner and not to a state, so the setter runs once instead of once
    // per state.
    EXPECT_EQ(counter.calls, 1);
    EXPECT_EQ(counter.value, 4.0f);
    EXPECT_EQ(owner.prototype.f, 0.0f);
    EXPECT_EQ(owner.shared.f, 0.0f);
    EXPECT_EQ(info.getFloat(owner), 4.0f);
    // The state argument has no influence here: shared.f is still 0, and the 4 comes from the
    // owner-form getter.
    EXPECT_EQ(info.readFloatFromState(owner, owner.shared), 4.0f);
}

TEST(ParameterInfo, ComputedValuesComeFromTheGetter)
{
    TestOwner owner;
    Counter counter;
    counter.value = 9.0f;
    ParameterGetter<float> get(
        &counter,
        +[](void* c, const ParameterOwner&)
        {
            auto* k = static_cast<Counter*>(c);
            ++k->calls;
            return k->value;
        });
    ParameterInfo<float> info(owner, registerFloat(true, true), get, {nullptr, nullptr});
    // The change is queued, but a computed parameter is read through its getter, so the pending 1
    // never shows. The single getter call counted below comes from the read; queuing makes none.
    info.change(owner, 1.0f, true);
    EXPECT_TRUE(info.hasPending());
    EXPECT_EQ(info.getFloat(owner), 9.0f);
    EXPECT_EQ(counter.calls, 1);
    info.setFloatNow(owner, 2.0f); // no setter: nothing to write
    EXPECT_EQ(info.getFloat(owner), 9.0f);
}

TEST(ParameterInfo, DeferredChangeProtocol)
{
    TestOwner owner;
    ParameterInfo<float> info(owner, registerFloat(), {nullptr, &getF}, {nullptr, &setF});
    info.change(owner, 1.0f, true);
    EXPECT_TRUE(info.hasPending());
    EXPECT_EQ(info.getFloat(owner), 1.0f); // the pending value
    EXPECT_EQ(owner.prototype.f, 0.0f);
    // Replaces the pending 1 instead of lining up behind it. Marks and ids are still counted per
    // change, so both reach 2.
    info.change(owner, 2.0f, true);
    EXPECT_EQ(owner.modifiedMarks, 2);
    EXPECT_EQ(owner.changedIds.size(), 2u);

    // The audio side: both flags raised, then the one pending value, the last one.
    ASSERT_TRUE(owner.takeParametersChanged());
    // Taking a flag also clears it, as the last two checks show. Both are raised by a deferred
    // change.
    ASSERT_TRUE(owner.takeChangesPending());
    ASSERT_TRUE(info.hasPending());
    info.applyPending(owner, *owner.getPrototypeState());
    EXPECT_FALSE(info.hasPending());
    EXPECT_EQ(owner.prototype.f, 2.0f);
    // applyPending touches just the state passed in, so the shared state still has its old value.
    EXPECT_EQ(owner.shared.f, 0.0f);
    EXPECT_FALSE(owner.takeParametersChanged());
    EXPECT_FALSE(owner.takeChangesPending());
}

TEST(ParameterInfo, ImmediateWriteDropsAQueuedChange)
{
    TestOwner owner;
    ParameterInfo<float> info(owner, registerFloat(), {nullptr, &getF}, {nullptr, &setF});
    info.change(owner, 5.0f, true);
    // The queued 5 has to be discarded here, or a later applyPending would put it over the newer
    // 7.
    info.setFloatNow(owner, 7.0f);
    EXPECT_FALSE(info.hasPending());
    EXPECT_EQ(owner.prototype.f, 7.0f);
    EXPECT_EQ(info.getFloat(owner), 7.0f);
}

TEST(ParameterInfo, NonDeferredChangeWritesThePrototypeOnly)
{
    TestOwner owner;
    ParameterInfo<int> info(
        owner, ParameterRegistry::instance().registerInt(ParameterDescription<int>(String("I"), 0)),
        {nullptr, &getI}, {nullptr, &setI});
    info.change(owner, 3, true);
    // Both flags are consumed first, so the checks below see only what the second change raises.
    owner.takeParametersChanged();
    owner.takeChangesPending();
    // Writes 4 straight to the prototype and drops the pending 3. No value is left to fetch, so
    // only the general changed flag is raised.
    info.change(owner, 4, false);
    EXPECT_FALSE(info.hasPending());
    EXPECT_EQ(owner.prototype.i, 4);
    EXPECT_EQ(owner.shared.i, 0);
    EXPECT_TRUE(owner.takeParametersChanged());
    EXPECT_FALSE(owner.takeChangesPending());
    // Reads come from the prototype; the shared state still has 0.
    EXPECT_EQ(info.getInt(owner), 4);
}

TEST(ParameterInfo, IndexedBindings)
{
    TestOwner owner;
    const unsigned id = registerFloat();
    // State form with one to three indices.
    ParameterGetter<float> get1(
        nullptr,
        +[](void*, const ElementState& s, unsigned i) { return static_cast<const TestState&>(s).bands[i]; });
    ParameterSetter<float> set1(
        nullptr,
        +[](void*, ElementState& s, unsigned i, float v) { static_cast<TestState&>(s).bands[i] = v; });
    ParameterInfo<float> band(owner, id, get1, set1);
    // The first argument is the number of indices and the rest are their values, so this selects
    // bands[2].
    band.setIndices(1, 2);
    band.setFloatNow(owner, 6.0f);
    EXPECT_EQ(owner.prototype.bands[2], 6.0f);
    EXPECT_EQ(owner.shared.bands[2], 6.0f);
    EXPECT_EQ(band.getFloat(owner), 6.0f);

    Counter counter;
    ParameterSetter<float> set3(
        &counter,
        +[](void* c, ElementState&, unsigned a, unsigned b, unsigned d, float v)
        {
            auto* k = static_cast<Counter*>(c);
            ++k->calls;
            k->i[0] = a, k->i[1] = b, k->i[2] = d;
            k->value = v;
        });
    // Uses the same id as the band above. Indices are kept in the binding, so one description can
    // serve several of them.
    ParameterInfo<float> three(owner, id, {nullptr, nullptr}, set3);
    three.setIndices(3, 4, 5, 6);
    // A non-deferred change writes one state, hence one setter call; an immediate write would call
    // it for both.
    three.change(owner, 1.5f, false);
    EXPECT_EQ(counter.calls, 1);
    EXPECT_EQ(counter.i[0], 4u);
    EXPECT_EQ(counter.i[1], 5u);
    EXPECT_EQ(counter.i[2], 6u);
    EXPECT_EQ(counter.value, 1.5f);

    // Owner form with two indices on an element-level parameter.
    Counter owned;
    ParameterGetter<float> getOwned(
        &owned, +[](void* c, unsigned a, unsigned b)
                { return static_cast<float>(a * 10 + b) + static_cast<Counter*>(c)->value; });
    ParameterSetter<float> setOwned(
        &owned, +[](void* c, unsigned, unsigned, float v) { static_cast<Counter*>(c)->value = v; });
    ParameterInfo<float> element(owner, registerFloat(false, true), getOwned, setOwned);
    // Two indices, 1 and 2, so the getter returns 1 * 10 + 2 plus the stored 0.5, which is 12.5.
    element.setIndices(2, 1, 2);
    element.setFloatNow(owner, 0.5f);
    EXPECT_EQ(element.getFloat(owner), 12.5f);

    // More than three indices: reads give the default, writes do nothing.
    band.setIndices(4, 0, 0, 0);
    // Stored directly so that a read falling back to index 0 would return 3 and be told apart from
    // the default 0.
    owner.prototype.bands[0] = 3.0f;
    EXPECT_EQ(band.getFloat(owner), 0.0f);
    band.setFloatNow(owner, 9.0f);
    EXPECT_EQ(owner.prototype.bands[0], 3.0f);
}

TEST(ParameterInfo, BindingOfAnotherFormIsNeverCalled)
{
    TestOwner owner;
    Counter counter;
    // An owner-form setter on a parameter whose value lives in the states, and a state-form
    // getter with the index count set to 1.
    ParameterSetter<float> ownerSet(
        &counter, +[](void* c, float) { ++static_cast<Counter*>(c)->calls; });
    // Without the element-level flag a state-form setter is needed. The owner form has another
    // signature, so it is skipped instead of being called with the wrong arguments.
    ParameterInfo<float> info(owner, registerFloat(), {nullptr, &getF}, ownerSet);
    info.setFloatNow(owner, 1.0f);
    EXPECT_EQ(counter.calls, 0);
    owner.prototype.f = 2.0f;
    // The getter takes no index, so a count of 1 makes it unusable and the read gives the default
    // 0 instead of the stored 2.
    info.setIndices(1, 0);
    EXPECT_EQ(info.getFloat(owner), 0.0f);
}

TEST(ParameterInfo, ElementWithoutStates)
{
    TestOwner owner;
    owner.hasStates = false;
    ParameterInfo<bool> info(
        owner, ParameterRegistry::instance().registerBool(ParameterDescription<bool>(String("B"), false)),
        {nullptr, &getB}, {nullptr, &setB});
    // There is no state to write to and nothing stays pending, so the read falls back to the
    // default.
    info.setBoolNow(owner, true);
    EXPECT_FALSE(info.getBool(owner));
    // A deferred change is held by the binding itself, so it can be read back even without states.
    info.change(owner, true, true);
    EXPECT_TRUE(info.getBool(owner));
}

TEST(ParameterInfo, UnregisteredIdIsHarmless)
{
    TestOwner owner;
    // Id 0 refers to no registered description, yet the write still goes through the setter.
    ParameterInfo<float> info(owner, 0, {nullptr, &getF}, {nullptr, &setF});
    EXPECT_EQ(info.getId(), 0u);
    info.setFloatNow(owner, 1.0f);
    EXPECT_EQ(owner.prototype.f, 1.0f);
}

TEST(ParameterInfo, StringHandOverKeepsReleasesOffTheAudioSide)
{
    TestOwner owner;
    const unsigned id =
        ParameterRegistry::instance().registerString(ParameterDescription<String>(String("Path"), String()));
    ParameterInfo<String> info(owner, id, {nullptr, &getS}, {nullptr, &setS});
    EXPECT_EQ(info.getKind(), StringKind);

    const String first = String("first") + String(" text");
    info.setStringNow(owner, first);
    EXPECT_EQ(owner.prototype.s, first);
    EXPECT_EQ(owner.shared.s, first);

    const String second = String("second") + String(" text");
    info.changeString(owner, second, true);
    EXPECT_EQ(info.getString(owner), second);
    EXPECT_EQ(owner.prototype.s, first);
    // "second" is replaced before it was ever applied.
    info.changeString(owner, String("third"), true);
    EXPECT_EQ(info.getString(owner), String("third"));

    // Taken as a baseline, because only differences in the number of holders matter below.
    const long firstUsers = first.useCount();
    // The old text moves out of the prototype into the hand-over, so its count stays the same and
    // no memory is freed on the applying side.
    info.applyPending(owner, *owner.getPrototypeState());
    EXPECT_EQ(owner.prototype.s, String("third"));
    // The replaced text is still held by the hand-over, not released by the applying thread.
    EXPECT_EQ(first.useCount(), firstUsers);
    // A second application finds nothing left.
    info.applyPending(owner, *owner.getPrototypeState());
    EXPECT_EQ(owner.prototype.s, String("third"));

    // The next change on the writing side releases it.
    info.changeString(owner, String("fourth"), true);
    EXPECT_EQ(first.useCount(), firstUsers - 1);
    // Also discards the queued "fourth"; otherwise the applyPending below would bring it back.
    info.setStringNow(owner, String("fifth"));
    EXPECT_FALSE(info.hasPending());
    EXPECT_EQ(info.getString(owner), String("fifth"));
    info.applyPending(owner, *owner.getPrototypeState()); // nothing queued any more
    EXPECT_EQ(owner.prototype.s, String("fifth"));
}

TEST(ParameterInfo, SyncCheckReadsTheProcessingSwitch)
{
    SyncOwner owner;
    EXPECT_FALSE(isSyncedToHost(&owner));
    owner.setSynced(true);
    EXPECT_TRUE(isSyncedToHost(&owner));
    TestOwner without;
    EXPECT_FALSE(isSyncedToHost(&without));
    // A missing owner, like one without the switch, counts as not synced.
    EXPECT_FALSE(isSyncedToHost(nullptr));
    EXPECT_EQ(syncToHostParameterId(), testSyncToHostId());
}
