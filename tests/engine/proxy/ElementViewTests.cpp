/*
 * Checks the views that follow elements and parameters of an Engine by path through an
 * EngineProxy. A watched path binds at once if its element exists, or later when the element is
 * added, and these bindings are reported synchronously, with null when the element goes. Changes
 * to a bound parameter travel through the channel instead, so the tests pump before they look at
 * received values. ElementParameterValue adds a callback with the current value at binding and a
 * conversion to its own type. Views unbind from the proxy in their destructors, so they must be
 * destroyed before it; as locals of the test bodies they are.
 */
#include "ProxyTestSupport.h"

#include "engine/proxy/ElementParameterValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace zeq;
using namespace zeq::proxytest;

namespace
{

class ElementViewTest : public ::testing::Test
{
protected:
    ElementViewTest()
    {
        engine = std::make_unique<Engine>(String(""));
        a = new ProbeElement(String("A"));
        // The engine takes the element over, and the fixture's pointer a is borrowed from here on.
        engine->addElement(a);
        proxy = std::make_unique<EngineProxy>(nullptr, engine.get(), true);
    }
    // The proxy goes first because it was built on the engine. The declaration order of the
    // members would give the same sequence; the resets spell it out.
    ~ElementViewTest() override
    {
        proxy.reset();
        engine.reset();
    }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    std::unique_ptr<Engine> engine;
    ProbeElement* a = nullptr;
    std::unique_ptr<EngineProxy> proxy;
};

// Keeps each kind of change in its own vector, so a change delivered as the wrong type shows up as
// a missing entry. The vectors hold copies, which stay readable after the callback returns.
struct RecordingView : ElementParameterView
{
    using ElementParameterView::ElementParameterView;
    void onElementBound(const ElementBinding& b) override { bound.push_back(b); }
    void onFloatChanged(const ParameterChange<float>& c) override { floats.push_back(c); }
    void onIntChanged(const ParameterChange<int>& c) override { ints.push_back(c); }
    void onBoolChanged(const ParameterChange<bool>& c) override { bools.push_back(c); }
    void onStringChanged(const ParameterChange<String>& c) override { strings.push_back(c); }
    std::vector<ElementBinding> bound;
    std::vector<ParameterChange<float>> floats;
    std::vector<ParameterChange<int>> ints;
    std::vector<ParameterChange<bool>> bools;
    std::vector<ParameterChange<String>> strings;
};

struct CountingSimpleView : SimpleElementView
{
    using SimpleElementView::SimpleElementView;
    void onElementBound(const ElementBinding& b) override
    {
        // Forwarded before recording, so the override does not cut the base class off from the
        // binding.
        SimpleElementView::onElementBound(b);
        bound.push_back(b);
    }
    std::vector<ElementBinding> bound;
};

} // namespace

// Follows one path through its whole life: absent, bound, lost and bound again to a different
// element. The watch belongs to the path, so it outlasts the element.
TEST_F(ElementViewTest, WatchReportsNowOrWhenTheElementArrives)
{
    RecordingView view(*proxy);
    view.watch(Path("/A"));
    ASSERT_EQ(view.bound.size(), 1u); // during watch
    EXPECT_EQ(view.bound[0].element, a);
    EXPECT_TRUE(view.bound[0].path == Path("/A"));

    view.watch(Path("/A/B"));
    // A missing element is not reported as null here; null comes when a bound element goes away.
    // SimpleElementView::setPath differs and does report it.
    EXPECT_EQ(view.bound.size(), 1u);
    auto* b = new ProbeElement(String("B"));
    a->addChildElement(b);
    ASSERT_EQ(view.bound.size(), 2u);
    EXPECT_EQ(view.bound[1].element, b);
    // The watch on the path stays in place, which is why a new element of the same name is picked
    // up without another watch call.
    a->removeChild(b);
    ASSERT_EQ(view.bound.size(), 3u);
    EXPECT_EQ(view.bound[2].element, nullptr);
    auto* b2 = new ProbeElement(String("B"));
    a->addChildElement(b2);
    EXPECT_EQ(view.bound.back().element, b2);

    view.unwatch(Path("/A/B"));
    EXPECT_EQ(view.getWatchedPaths().size(), 1u);
    view.unwatchAll();
    EXPECT_TRUE(view.getWatchedPaths().empty());
    // The proxy's node tree lasts as long as something is watched; with the last path gone there
    // is no root node.
    EXPECT_EQ(proxy->getRootNode(), nullptr);
}

// The view is left to go out of scope without any unwatch call, so the zero counts afterwards are
// the work of its destructors.
TEST_F(ElementViewTest, DestructorsUnbindEverything)
{
    {
        RecordingView view(*proxy);
        view.watch(Path("/A"));
        view.watchParameter(Path("/A"), probeIds().gain);
        EXPECT_EQ(proxy->getViewBindingCount(), 1u);
        EXPECT_EQ(proxy->getParameterBindingCount(), 1u);
    }
    EXPECT_EQ(proxy->getViewBindingCount(), 0u);
    EXPECT_EQ(proxy->getParameterBindingCount(), 0u);
    EXPECT_EQ(proxy->getRootNode(), nullptr);
}

TEST_F(ElementViewTest, ParameterChangesArriveTypedThroughTheChannel)
{
    const ProbeIds& ids = probeIds();
    RecordingView view(*proxy);
    view.watchParameter(Path("/A"), ids.gain);
    view.watchParameter(Path("/A"), ids.mode);
    view.watchParameter(Path("/A"), ids.on);
    view.watchParameter(Path("/A"), ids.label);
    a->changeFloatParameter(ids.gain, 0.125f, true);
    a->setIntParameter(ids.mode, 7);
    a->setBoolParameter(ids.on, true);
    // Written last on purpose: the wait below looks for this change alone and the checks after it
    // take the three earlier writes as delivered, which relies on changes arriving in the order
    // they were made.
    a->setStringParameter(ids.label, String("tape"));
    ASSERT_TRUE(pumpUntil([&] { return view.strings.size() == 1; }));
    ASSERT_EQ(view.floats.size(), 1u);
    EXPECT_EQ(view.floats[0].value, 0.125f);
    EXPECT_EQ(view.floats[0].id, ids.gain);
    ASSERT_EQ(view.ints.size(), 1u);
    EXPECT_EQ(view.ints[0].value, 7);
    ASSERT_EQ(view.bools.size(), 1u);
    EXPECT_TRUE(view.bools[0].value);
    EXPECT_EQ(view.strings[0].value.toStdString(), "tape");
    // The String shares the element's text.
    EXPECT_TRUE(view.strings[0].value.sharesHolderWith(a->getStringParameter(ids.label)));
    view.unwatchParameter(Path("/A"), ids.mode);
    // Four parameters were watched and one dropped.
    EXPECT_EQ(view.getWatchedParameters().size(), 3u);
}

// Moves a single view from a real path to an empty one, back again and then to none, checking what
// it is told at each step.
TEST_F(ElementViewTest, SimpleViewMovesBetweenPaths)
{
    CountingSimpleView view(*proxy);
    view.setPath(Path("/A"));
    EXPECT_EQ(view.getElement(), a);
    ASSERT_EQ(view.bound.size(), 1u);
    // To a path with no element: told null once, for the new path.
    view.setPath(Path("/Nowhere"));
    ASSERT_EQ(view.bound.size(), 2u);
    EXPECT_EQ(view.bound[1].element, nullptr);
    EXPECT_TRUE(view.bound[1].path == Path("/Nowhere"));
    EXPECT_EQ(view.getElement(), nullptr);
    view.setPath(Path("/A"));
    EXPECT_EQ(view.getElement(), a);
    // Clearing also reports null, although no path is left to bind, and it drops the last watch,
    // so the proxy's root node goes too.
    view.clearPath();
    EXPECT_EQ(view.getElement(), nullptr);
    EXPECT_TRUE(view.getPath().isEmpty());
    EXPECT_EQ(view.bound.back().element, nullptr);
    EXPECT_EQ(proxy->getRootNode(), nullptr);
}

// The view answers for whichever parameter it is pointed at, reading from the element without
// pumping, since the binding and the getters are synchronous.
TEST_F(ElementViewTest, SimpleParameterViewResolvesGenericIds)
{
    const ProbeIds& ids = probeIds();
    a->setFloatParameter(ids.gain, 0.75f);
    a->setIntParameter(ids.mode, 3);
    SimpleElementParameterView view(*proxy);
    // Kind 5 is the answer while no element is bound, here and for /Missing below. The default
    // values cannot serve as that sign, because 0 and false are valid readings as well.
    EXPECT_EQ(view.getKind(), 5u);
    // No element: the getters give defaults.
    EXPECT_EQ(view.getFloat(), 0.0f);
    EXPECT_EQ(view.getInt(), 0);
    EXPECT_FALSE(view.getBool());
    EXPECT_TRUE(view.getString().isNull());
    EXPECT_TRUE(view.getValue().isVoid());

    view.setParameter(Path("/A"), Element::genericParameterId(0)); // the probe's gain
    EXPECT_EQ(view.getElement(), a);
    // getParameterId() gives the id resolved on the element, while getParameterIndex() keeps the
    // generic id that was asked for.
    EXPECT_EQ(view.getParameterId(), ids.gain);
    EXPECT_EQ(view.getParameterIndex(), Element::genericParameterId(0));
    EXPECT_EQ(view.getKind(), static_cast<uint32_t>(FloatKind));
    EXPECT_EQ(view.getFloat(), 0.75f);
    // 0.75 has an exact binary form, so widening the float to double loses nothing.
    EXPECT_DOUBLE_EQ(static_cast<double>(view.getValue()), 0.75);

    view.setParameter(Path("/A"), ids.mode);
    EXPECT_EQ(view.getKind(), static_cast<uint32_t>(IntKind));
    EXPECT_EQ(static_cast<int>(view.getValue()), 3);
    view.setParameter(Path("/A"), ids.label);
    // The test does not write label, so this is the text a new probe starts with.
    EXPECT_EQ(view.getValue().toString().toStdString(), "none");

    view.setParameter(Path("/Missing"), ids.gain);
    EXPECT_EQ(view.getElement(), nullptr);
    EXPECT_EQ(view.getKind(), 5u);
    view.clearParameter();
    EXPECT_EQ(view.getParameterId(), 0u);
    EXPECT_EQ(proxy->getRootNode(), nullptr);
}

// Watches a float as a bool: nonzero is true, whatever the sign. It then removes the element and
// adds another at the same path to see what the watcher keeps and what it reports again.
TEST_F(ElementViewTest, BoolWatcherFollowsItsParameter)
{
    const ProbeIds& ids = probeIds();
    a->setFloatParameter(ids.gain, 0.0f);
    std::vector<bool> values;
    // create() takes the path as text and returns a pointer that the caller owns.
    std::unique_ptr<ElementParameterValue<bool>> watcher(
        ElementParameterValue<bool>::create(*proxy, "/A", ids.gain, [&](bool v) { values.push_back(v); }));
    // Told during construction with the current value.
    ASSERT_EQ(values.size(), 1u);
    EXPECT_FALSE(values[0]);
    EXPECT_EQ(watcher->getParameterKind(), static_cast<uint32_t>(FloatKind));
    ASSERT_NE(watcher->getDescription(), nullptr);
    EXPECT_EQ(watcher->getDescription()->name.toStdString(), "ProbeGain");

    const float steps[] = {0.25f, -0.5f, 0.0f};
    const bool expected[] = {true, true, false};
    for (int i = 0; i < 3; ++i)
    {
        a->setFloatParameter(ids.gain, steps[i]);
        // One value came from construction and each step adds one, so step i waits for i + 2
        // values. The second step goes from true to true and is still reported: the callback
        // follows changes of the parameter, not flips of the bool.
        ASSERT_TRUE(pumpUntil([&] { return values.size() == static_cast<std::size_t>(i) + 2; }));
        EXPECT_EQ(values.back(), expected[i]) << steps[i];
    }

    std::vector<bool> boundStates;
    // Set after the watcher was bound, so that first binding is not heard and the removal gives
    // the first entry.
    watcher->setBoundCallback([&](bool b) { boundStates.push_back(b); });
    const std::size_t heard = values.size();
    engine->removeElement(a);
    // The element has left the engine, so the fixture drops its pointer to it.
    a = nullptr;
    ASSERT_EQ(boundStates.size(), 1u);
    EXPECT_FALSE(boundStates[0]);
    EXPECT_EQ(values.size(), heard); // no value with the element gone
    EXPECT_EQ(watcher->getDescription(), nullptr);
    EXPECT_EQ(watcher->getParameterKind(), static_cast<uint32_t>(FloatKind)); // kept

    auto* again = new ProbeElement(String("A"));
    // Set before the element is added, so that binding already finds 1. The last value heard was
    // false, so a true at the end can only come from a new call.
    again->setFloatParameter(ids.gain, 1.0f);
    engine->addElement(again);
    EXPECT_EQ(boundStates.back(), true);
    EXPECT_TRUE(values.back());
}

TEST_F(ElementViewTest, BoolWatcherOnIntBoolAndStringParameters)
{
    const ProbeIds& ids = probeIds();
    a->setIntParameter(ids.mode, 2);
    // Declared before the watchers, whose callbacks refer to these vectors, so they are destroyed
    // after them.
    std::vector<bool> modes, ons, labels;
    ElementParameterValue<bool> mode(*proxy, Path("/A"), ids.mode, [&](bool v) { modes.push_back(v); });
    ElementParameterValue<bool> on(*proxy, Path("/A"), ids.on, [&](bool v) { ons.push_back(v); });
    ElementParameterValue<bool> label(*proxy, Path("/A"), ids.label, [&](bool v) { labels.push_back(v); });
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_TRUE(modes[0]);
    ASSERT_EQ(ons.size(), 1u);
    EXPECT_FALSE(ons[0]);
    a->setIntParameter(ids.mode, 0);
    a->setBoolParameter(ids.on, true);
    a->setStringParameter(ids.label, String("x"));
    ASSERT_TRUE(pumpUntil([&] { return ons.size() == 2 && modes.size() == 2; }));
    // The wait above says nothing about label. The extra tick gives its change time to come
    // through, without which the check for no call could pass too early.
    ASSERT_TRUE(waitForChannelTick());
    EXPECT_FALSE(modes[1]);
    EXPECT_TRUE(ons[1]);
    EXPECT_TRUE(labels.empty()); // a String never calls back
}

// Crosses three parameter kinds with two watcher types. Every watcher here calls back during its
// construction, so the vectors list the values in the order the watchers are declared.
TEST_F(ElementViewTest, FloatAndIntWatchersTakeEveryKind)
{
    const ProbeIds& ids = probeIds();
    a->setFloatParameter(ids.gain, 0.75f);
    a->setIntParameter(ids.mode, 3);
    a->setBoolParameter(ids.on, true);
    std::vector<float> floats;
    std::vector<int> ints;
    ElementParameterValue<float> gainAsFloat(*proxy, Path("/A"), ids.gain,
                                             [&](float v) { floats.push_back(v); });
    ElementParameterValue<float> modeAsFloat(*proxy, Path("/A"), ids.mode,
                                             [&](float v) { floats.push_back(v); });
    ElementParameterValue<float> onAsFloat(*proxy, Path("/A"), ids.on, [&](float v) { floats.push_back(v); });
    ElementParameterValue<int> gainAsInt(*proxy, Path("/A"), ids.gain, [&](int v) { ints.push_back(v); });
    ElementParameterValue<int> modeAsInt(*proxy, Path("/A"), ids.mode, [&](int v) { ints.push_back(v); });
    ElementParameterValue<int> onAsInt(*proxy, Path("/A"), ids.on, [&](int v) { ints.push_back(v); });
    EXPECT_EQ(floats, (std::vector<float>{0.75f, 3.0f, 1.0f}));
    // The gain of 0.75 is truncated to 0, and the true bool becomes 1.
    EXPECT_EQ(ints, (std::vector<int>{0, 3, 1}));
    EXPECT_EQ(gainAsFloat.getLastValue(), 0.75f);
    ASSERT_NE(gainAsFloat.getDescription(), nullptr);
    EXPECT_EQ(gainAsFloat.getDescription()->name.toStdString(), "ProbeGain");
    ASSERT_NE(modeAsInt.getDescription(), nullptr);
    EXPECT_EQ(modeAsInt.getParameterKind(), static_cast<uint32_t>(IntKind));

    a->setIntParameter(ids.mode, 7);
    // Waits for both watchers on mode, because the same change has to reach each of them.
    ASSERT_TRUE(
        pumpUntil([&] { return modeAsFloat.getLastValue() == 7.0f && modeAsInt.getLastValue() == 7; }));
}

// Calls convert() directly, without an engine, to pin down the values a plain cast would get
// wrong.
TEST(ElementParameterValueConversion, ReceivedValuesAsTheWatchersType)
{
    using F = ElementParameterValue<float>;
    using I = ElementParameterValue<int>;
    using B = ElementParameterValue<bool>;
    const float notANumber = std::nanf("");
    EXPECT_EQ(I::convert(2.9f), 2); // truncated toward zero
    EXPECT_EQ(I::convert(-2.9f), -2);
    // Casting a NaN or an out-of-range float to int is undefined in C++, so convert() has to
    // settle these first: NaN gives 0, and 1e20 and -1e20 stop at the ends of the int range.
    EXPECT_EQ(I::convert(notANumber), 0);
    EXPECT_EQ(I::convert(1e20f), std::numeric_limits<int>::max());
    EXPECT_EQ(I::convert(-1e20f), std::numeric_limits<int>::min());
    EXPECT_EQ(I::convert(true), 1);
    EXPECT_EQ(F::convert(-4), -4.0f);
    EXPECT_EQ(F::convert(true), 1.0f);
    EXPECT_EQ(F::convert(false), 0.0f);
    EXPECT_TRUE(B::convert(-0.5f));
    EXPECT_FALSE(B::convert(-0.0f));
    // NaN compares unequal to zero, so a bare comparison with 0 would give true; convert() treats
    // it as false.
    EXPECT_FALSE(B::convert(notANumber));
    EXPECT_TRUE(B::convert(2));
}

// Until the element exists there is no callback, and getLastValue() gives 0.
TEST_F(ElementViewTest, AWatcherMadeBeforeItsElementCallsBackOnceAtBinding)
{
    const ProbeIds& ids = probeIds();
    std::vector<float> values;
    ElementParameterValue<float> watcher(*proxy, Path("/B"), ids.gain, [&](float v) { values.push_back(v); });
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(watcher.getLastValue(), 0.0f);
    auto* b = new ProbeElement(String("B"));
    // Set before addElement(), so the single call carries 0.25. It comes from the binding itself,
    // which is why the test does not pump.
    b->setFloatParameter(ids.gain, 0.25f);
    engine->addElement(b);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0], 0.25f);
}
