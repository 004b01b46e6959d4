/*
 * Exercises how an element registers, looks up, changes and announces its parameters when no
 * envelopes are attached. A deferred change waits as a pending value until applyPendingParameters
 * moves it into the prototype state and advances the change count, while an immediate one goes to
 * the prototype at once. The shared state follows by a separate copy, so many checks compare the
 * two states on either side of a step. Listeners hear of changes directly through
 * parameterChanged, or later through the async channel once its timer callback runs. Two tests
 * repeat the path with a second thread in the role of the audio thread.
 */
#include "TestElements.h"

#include "engine/parameters/ParameterRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace zeq;
using zeq::test::PlainElement;
using zeq::test::TestElement;
using zeq::test::testIds;

namespace
{

// Logs ids in order of arrival, so a test can check order and repetition. The members are
// unguarded, so the signals must arrive on the test's own thread; AtomicCounter below serves the
// threaded case.
struct ChangeCounter
{
    std::vector<unsigned> ids;
    int modified = 0;
    void changed(const Element&, unsigned id) { ids.push_back(id); }
    void onModified(Element*) { ++modified; }
};

} // namespace

TEST(ElementParameters, BaseTableIsRegistered)
{
    ParameterRegistry& r = ParameterRegistry::instance();
    // Id 0 stands for "no such parameter", so the checks that follow make sense only once
    // registration has handed out a real id.
    ASSERT_NE(Element::displayTypeId(), 0u);
    EXPECT_EQ(r.getKind(Element::displayTypeId()), StringKind);
    EXPECT_EQ(r.getKind(Element::memorySizeId()), FloatKind);
    EXPECT_EQ(r.getKind(Element::bypassId()), BoolKind);
    EXPECT_EQ(r.getName(Element::genericParameterId(0)).toStdString(), "Param0");
    EXPECT_EQ(r.getName(Element::genericParameterId(127)).toStdString(), "Param127");
    // The generic ids form one unbroken run of 128, from index 0 to 127. Index 128 is past the end
    // and gives 0 instead of the id of some other parameter.
    EXPECT_EQ(Element::genericParameterId(127), Element::genericParameterId(0) + 127);
    EXPECT_EQ(Element::genericParameterId(128), 0u);
    EXPECT_EQ(r.getKind(Element::genericParameterId(5)), NameOnlyKind);

    const auto& display = r.findString(Element::displayTypeId());
    EXPECT_EQ(display.defaultValue.toStdString(), "Element");
    EXPECT_EQ(display.flags, Computed | ElementLevel | RangeChecked);
    const auto& memory = r.findFloat(Element::memorySizeId());
    EXPECT_EQ(memory.flags, Computed | ElementLevel | RangeChecked);
    EXPECT_EQ(memory.unit, Megabytes);
    // The registered range is inverted, with the minimum above the maximum, so no value lies
    // inside it.
    EXPECT_GT(memory.minimum, memory.maximum);
    const auto& bypass = r.findBool(Element::bypassId());
    EXPECT_EQ(bypass.flags, Saved | RangeChecked | Modulable);
}

TEST(ElementParameters, ParametersAreSortedByIdAndDescribed)
{
    TestElement e;
    const auto& ids = testIds();
    ASSERT_EQ(e.getParameterCount(), 8u);
    // Strictly rising ids also rule out duplicates.
    for (unsigned i = 1; i < e.getParameterCount(); ++i)
        EXPECT_LT(e.getParameterAt(i - 1)->getId(), e.getParameterAt(i)->getId());
    ParameterSummary first = e.describeParameterAt(0);
    EXPECT_EQ(first.name.toStdString(), "SyncToHost");
    EXPECT_EQ(first.id, ids.sync);
    EXPECT_EQ(first.kind, BoolKind);
    // An index past the end yields a summary with kind 5 rather than failing.
    EXPECT_EQ(e.describeParameterAt(99).kind, 5);
    EXPECT_EQ(e.getParameterIdByName("Mode"), ids.mode);
    // Names match by exact case, and both an unknown name and a null pointer give id 0.
    EXPECT_EQ(e.getParameterIdByName("mode"), 0u);
    EXPECT_EQ(e.getParameterIdByName(nullptr), 0u);
    // Eight parameters at 72 bytes plus 240 make 816 bytes, about 0.00078 MB.
    EXPECT_FLOAT_EQ(e.getMemoryUsageMb(), (8 * 72.0f + 240.0f) / 1048576.0f);
}

TEST(ElementParameters, TypedAccessChecksIndexAndKind)
{
    TestElement e;
    const auto& ids = testIds();
    EXPECT_NE(e.getFloatParameterInfo(ids.gain), nullptr);
    EXPECT_EQ(e.getFloatParameterInfo(ids.mode), nullptr);
    EXPECT_EQ(e.getFloatParameterInfo(999999), nullptr);
    EXPECT_EQ(e.getIntParameterInfo(ids.gain), nullptr);
    EXPECT_EQ(e.getBoolParameterInfo(ids.label), nullptr);
    EXPECT_EQ(e.getStringParameterInfo(ids.on), nullptr);
    EXPECT_EQ(e.findParameterEnvelope(ids.gain), nullptr); // no modulation layer here

    // Starts at a nonzero value, so the 0 checked below proves that the getter wrote it.
    int error = 7;
    EXPECT_FLOAT_EQ(e.getFloatParameter(ids.gain, &error), 0.5f);
    EXPECT_EQ(error, 0);
    // Wrong kind or unknown index: defaults, and writes do nothing.
    EXPECT_FLOAT_EQ(e.getFloatParameter(ids.mode), 0.0f);
    EXPECT_EQ(e.getIntParameter(ids.gain), 0);
    EXPECT_FALSE(e.getBoolParameter(999999));
    EXPECT_TRUE(e.getStringParameter(ids.on).isNull());
    e.setFloatParameter(ids.mode, 3.0f);
    e.changeIntParameter(ids.gain, 4, true);
    e.changeFloatParameter(999999, 1.0f, true);
    e.setStringParameter(ids.gain, String("x"));
    // The refused writes left the starting values alone: 2 for mode and 0.5 for gain.
    EXPECT_EQ(e.getIntParameter(ids.mode), 2);
    EXPECT_FLOAT_EQ(e.getFloatParameter(ids.gain), 0.5f);

    // The set calls reach the prototype and the shared state in one step, unlike the change calls,
    // which leave the shared state behind.
    e.setIntParameter(ids.mode, 4);
    e.setBoolParameter(ids.on, true);
    e.setStringParameter(ids.label, String("hello"));
    e.setFloatParameter(ids.gain, 0.25f);
    EXPECT_EQ(e.proto().mode, 4);
    EXPECT_EQ(e.shared().mode, 4);
    EXPECT_TRUE(e.shared().on);
    EXPECT_EQ(e.shared().label.toStdString(), "hello");
    EXPECT_FLOAT_EQ(e.shared().gain, 0.25f);
    EXPECT_FLOAT_EQ(e.getFloatParameter(ids.computed), 7.0f);
}

TEST(ElementParameters, DeferredChangesReachThePrototypeAtTheNextBlock)
{
    TestElement e;
    const auto& ids = testIds();
    ChangeCounter counter;
    e.getSignals().parameterChanged.connect(&counter, &ChangeCounter::changed);

    const int16_t before = e.getChangeCount();
    // The count must stand still when nothing has changed, because an advance makes render states
    // evaluate all their envelopes again.
    e.applyPendingParameters(*e.getPrototypeState()); // nothing changed: nothing advances
    EXPECT_EQ(e.getChangeCount(), before);

    // Two changes to one parameter before a block collapse into the last, so 0.9 is applied and
    // 0.1 never reaches the prototype.
    e.changeFloatParameter(ids.gain, 0.1f, true);
    e.changeFloatParameter(ids.gain, 0.9f, true);
    e.changeStringParameter(ids.label, String("queued"), true);
    EXPECT_FLOAT_EQ(e.getFloatParameter(ids.gain), 0.9f); // the pending value at once
    EXPECT_FLOAT_EQ(e.proto().gain, 0.5f);
    EXPECT_EQ(e.getStringParameter(ids.label).toStdString(), "queued");
    // Listeners are told at the moment of each change call, so the overwritten 0.1 is announced as
    // well.
    EXPECT_EQ(counter.ids, (std::vector<unsigned>{ids.gain, ids.gain, ids.label}));

    e.applyPendingParameters(*e.getPrototypeState());
    EXPECT_FLOAT_EQ(e.proto().gain, 0.9f);
    EXPECT_EQ(e.proto().label.toStdString(), "queued");
    // Three queued changes advance the count by one, since it counts blocks with changes, not
    // changes. The cast gives the expected value the same 16-bit width as the counter.
    EXPECT_EQ(e.getChangeCount(), static_cast<int16_t>(before + 1));
    EXPECT_FLOAT_EQ(e.shared().gain, 0.5f); // render states follow through envelopes or copies

    // Not deferred: the prototype at once, and the count advances at the next block.
    e.changeIntParameter(ids.mode, 5, false);
    EXPECT_EQ(e.proto().mode, 5);
    e.applyPendingParameters(*e.getPrototypeState());
    EXPECT_EQ(e.getChangeCount(), static_cast<int16_t>(before + 2));

    // With no envelopes to carry the values over, this copy is what brings the shared state up to
    // date.
    e.copyValuesToSharedState();
    EXPECT_FLOAT_EQ(e.shared().gain, 0.9f);
    EXPECT_EQ(e.shared().mode, 5);
}

TEST(ElementParameters, SavedParameterChangesMarkTheTreeModified)
{
    PlainElement parent(String("parent"));
    auto* raw = new TestElement(String("t"));
    boost::shared_ptr<Element> child(raw);
    parent.addChild(child);
    // Both flags are cleared after the child is attached, so that whatever the setup marked cannot
    // hide the effect of the parameter change.
    parent.clearModified();
    child->clearModified();
    ChangeCounter counter;
    child->getSignals().modified.connect(&counter, &ChangeCounter::onModified);
    child->getSignals().parameterChanged.connect(&counter, &ChangeCounter::changed);
    raw->changeFloatParameter(testIds().gain, 0.3f, true);
    raw->changeFloatParameter(testIds().gain, 0.4f, true);
    // The second change finds the child already marked and does not emit modified again, whereas
    // parameterChanged fires for both.
    EXPECT_EQ(counter.modified, 1);
    EXPECT_EQ(counter.ids.size(), 2u);
    EXPECT_TRUE(parent.isModified());
    // A parameter without the saved flag leaves the flag alone.
    child->clearModified();
    parent.clearModified();
    counter.modified = 0;
    // The flag says whether the parameter is saved. With false the tree stays unmodified; with
    // true the mark climbs to the parent.
    child->notifyParameterChanged(testIds().gain, false);
    EXPECT_FALSE(parent.isModified());
    child->notifyParameterChanged(testIds().gain, true);
    EXPECT_TRUE(parent.isModified());
}

TEST(ElementParameters, NoSignalBlockMeansNothingIsEmitted)
{
    TestElement e;
    e.changeFloatParameter(testIds().gain, 0.2f, true);
    // findSignals only looks, while getSignals would create the block and defeat the check. The
    // change above must cope with having no block at all.
    EXPECT_EQ(e.findSignals(), nullptr);
}

TEST(ElementParameters, PolyphonicSwitchCopiesValues)
{
    TestElement e;
    // Reaches the prototype only. The switch to monophonic below is what copies 0.75 into the
    // shared state.
    e.changeFloatParameter(testIds().gain, 0.75f, false);
    EXPECT_TRUE(e.isPerVoice());
    e.setPolyphonic(false);
    EXPECT_FALSE(e.isPerVoice());
    EXPECT_FLOAT_EQ(e.shared().gain, 0.75f);
    e.changeFloatParameter(testIds().gain, 0.6f, false);
    // Switching back to polyphonic copies nothing, so the shared state still shows 0.75 although
    // the prototype already holds 0.6.
    e.setPolyphonic(true);
    EXPECT_TRUE(e.isPerVoice());
    EXPECT_FLOAT_EQ(e.shared().gain, 0.75f);
}

TEST(ElementParameters, AddAndRemoveParameters)
{
    PlainElement e(String("e"));
    auto* info = new ParameterInfo<float>(e, testIds().free, {nullptr, nullptr}, {nullptr, nullptr});
    e.addFloatParameter(info);
    EXPECT_EQ(e.getParameterCount(), 1u);
    // The element keeps the very object it was given, not a copy.
    EXPECT_EQ(e.getFloatParameterInfo(testIds().free), info);
    // An unknown id is ignored and leaves the existing parameter in place.
    e.removeParameter(12345678);
    EXPECT_EQ(e.getParameterCount(), 1u);
    e.removeParameter(testIds().free);
    EXPECT_EQ(e.getParameterCount(), 0u);
}

TEST(ElementParameters, NullInstanceIsRefused)
{
    PlainElement e(String("e"));
    // The list itself is valid and its single entry is null, which registration has to reject with
    // an exception.
    std::vector<ParameterInfo<float>*> list{nullptr};
    EXPECT_THROW(e.registerParameters(String("X"), &list, nullptr, nullptr, nullptr), std::exception);
}

TEST(ElementParameters, ConnectionOperationsWithoutEnvelopeDoNothing)
{
    TestElement e;
    // Connections hang on a parameter's envelope. With none there, the name comes back null, and
    // adding, removing and listing all return quietly.
    EXPECT_TRUE(e.makeConnectionName(testIds().gain).isNull());
    ConnectionRequest request;
    request.parameterIndex = testIds().gain;
    request.sourceName = String("@MIDI CC 1");
    e.addConnection(request, true);
    e.removeConnection(testIds().gain, String("SignalConnection 0"), true);
    std::vector<String> out;
    e.getConnections(testIds().gain, out, 0);
    EXPECT_TRUE(out.empty());
}

TEST(ElementParameters, DumpParametersFormat)
{
    TestElement e;
    // Capturing has to start before the dump, and fetching the text below ends it.
    testing::internal::CaptureStdout();
    e.DumpParameters();
    const std::string text = testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // prefix without scanning the rest of the text.
    EXPECT_EQ(text.rfind("****\n****\nElement::DumpParameters()\n8 parameters\n****\nParameter 0:\nId:", 0),
              0u);
    EXPECT_NE(text.find("Name:Gain\nType:Float\nDisplayName:Gain\nRange:0/1\nValue:0.5\n"),
              std::string::npos);
    EXPECT_NE(text.find("Name:Mode\nType:Int\nDisplayName:Mode\nRange:0/5\nValue:2\n"), std::string::npos);
    // Bool and String entries have no Range line, unlike Float and Int, and an unset label prints
    // as "none".
    EXPECT_NE(text.find("Name:On\nType:Bool\nDisplayName:On\nValue:0\n"), std::string::npos);
    EXPECT_NE(text.find("Name:Label\nType:String\nDisplayName:Label\nValue:none\n"), std::string::npos);
}

TEST(ElementParametersConcurrent, DeferredChangesAlwaysArrive)
{
    TestElement e;
    const unsigned id = testIds().gain;
    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    std::thread audio(
        [&]
        {
            while (!done.load())
            {
                e.applyPendingParameters(*e.getPrototypeState());
                blocks.fetch_add(1);
            }
            // One more pass after the loop: the last changes may be queued after the final pass
            // inside it but before done is seen, and would otherwise stay pending.
            e.applyPendingParameters(*e.getPrototypeState());
        });
    for (int i = 1; i <= 20000; ++i)
    {
        // The values run far beyond the gain range of 0 to 1, and the check at the end expects
        // 20000 to arrive unclamped.
        e.changeFloatParameter(id, static_cast<float>(i), true);
        e.changeIntParameter(testIds().mode, i % 6, true);
    }
    done.store(true);
    audio.join();
    // Read only after the join, so no other thread can still be writing the prototype.
    // Intermediate values may be lost, but the last must arrive: 20000 for gain and 20000 % 6 = 2
    // for mode.
    EXPECT_FLOAT_EQ(e.proto().gain, 20000.0f);
    EXPECT_EQ(e.proto().mode, 20000 % 6);
}

TEST(ElementParameters, ChangesArePostedForTheMessageThread)
{
    TestElement e;
    ChangeCounter later;
    ElementSignals& signals = e.getSignals();
    signals.parameterChangedAsync.connect(&later, &ChangeCounter::changed);
    using Channel = AsyncSignal<const Element&, unsigned int>::Channel;
    // The channel is one shared instance, so it can hold entries from other elements. That is why
    // the log is emptied after the first delivery.
    Channel* channel = Channel::getInstance();
    ASSERT_NE(channel, nullptr);
    channel->timerCallback(); // deliver whatever other tests left queued
    later.ids.clear();
    e.changeFloatParameter(testIds().gain, 0.3f, true);
    e.changeIntParameter(testIds().mode, 1, true);
    EXPECT_TRUE(later.ids.empty()); // nothing is delivered on the changing thread
    // Calling the callback by hand takes the place of the timer, so the test need not wait. The
    // changes come out in the order in which they were made.
    channel->timerCallback();
    EXPECT_EQ(later.ids, (std::vector<unsigned>{testIds().gain, testIds().mode}));
}

namespace
{
// Its slot runs on the audio thread while the test thread reads the count, hence the atomic.
struct AtomicCounter
{
    std::atomic<int> calls{0};
    void changed(const Element&, unsigned) { calls.fetch_add(1); }
};
} // namespace

TEST(ElementParametersConcurrent, ListenersComeAndGoWhileTheAudioThreadEmits)
{
    TestElement e;
    std::atomic<bool> done{false};
    std::atomic<bool> started{false};
    std::thread audio(
        [&]
        {
            int i = 0;
            while (!done.load())
            {
                // An immediate change emits parameterChanged on this thread, so signals go out
                // while the other thread connects and disconnects.
                e.changeFloatParameter(testIds().gain, static_cast<float>(++i), false);
                e.applyPendingParameters(*e.getPrototypeState());
                started.store(true);
            }
        });
    // Waits for a first full pass, so that the rounds below really overlap with a running emitter.
    while (!started.load())
    {
    }
    AtomicCounter counter;
    for (int round = 0; round < 2000; ++round)
    {
        // The first round creates the signal block while the audio thread is already making
        // changes, so its creation is tested against concurrent use too.
        ElementSignals& signals = e.getSignals();
        signals.parameterChanged.connect(&counter, &AtomicCounter::changed);
        signals.parameterChanged.disconnect(&counter, &AtomicCounter::changed);
    }
    e.getSignals().parameterChanged.connect(&counter, &AtomicCounter::changed);
    // Taken after the last connect, so a higher count proves that this connection delivers. The
    // wait below ends only when a call arrives; a lost connection would show up as a hang.
    const int before = counter.calls.load();
    while (counter.calls.load() == before)
    {
    }
    done.store(true);
    audio.join();
    // The counter is declared after the element and so is destroyed first. Disconnecting here
    // keeps the signal from holding a pointer to a dead listener.
    e.getSignals().parameterChanged.disconnect(&counter, &AtomicCounter::changed);
    EXPECT_GT(counter.calls.load(), before);
}
