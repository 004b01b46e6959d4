/*
 * Exercises the engine as a whole: offline rendering, its top-level elements, the event ring used
 * while the lock is busy, stored errors, control sources made on demand, XML and parameter
 * defaults. Tests that need audio drive it block by block through the rig, and the others use a
 * bare engine. A helper thread can own the engine's lock, so that a block finds it taken; the
 * block's events then wait in the ring until a later block gets the lock and delivers them.
 */
#include "EngineTestRig.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"
#include "engine/processing/modulation/ControlSignalSource.h"
#include "utils/errors/Error.h"

#include <gtest/gtest.h>

#include <tinyxml2.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace zeq;
using namespace zeq::test;

namespace
{

// Holds the engine's lock on another thread, as the message thread does while it edits.
class LockHolder
{
public:
    // Returns only once the other thread owns the lock, so a block rendered right after
    // construction is certain to find it busy.
    explicit LockHolder(CriticalSection& lock)
        : thread(
              [this, &lock]
              {
                  // The same thread must enter and leave the lock, so it stays parked on the
                  // condition in between instead of finishing.
                  lock.enter();
                  {
                      std::lock_guard<std::mutex> g(mutex);
                      // Set under the mutex, so the constructor cannot miss the change between
                      // testing the flag and going to sleep.
                      held = true;
                  }
                  changed.notify_all();
                  std::unique_lock<std::mutex> g(mutex);
                  changed.wait(g, [this] { return release; });
                  lock.exit();
              })
    {
        std::unique_lock<std::mutex> g(mutex);
        changed.wait(g, [this] { return held; });
    }
    // Joining after the release means the engine's lock is free again once the holder's scope
    // ends.
    ~LockHolder()
    {
        {
            std::lock_guard<std::mutex> g(mutex);
            release = true;
        }
        changed.notify_all();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool release = false;
    // Must stay the last member: the thread starts during initialization and uses the mutex, the
    // condition and both flags at once.
    std::thread thread;
};

} // namespace

TEST(Engine, RendersOneSecondOfAGainElementOffline)
{
    EngineRig rig(48000.0f, 512);
    rig.engine.addElement(new GainElement(0.5f));
    const unsigned total = 48000;
    std::vector<float> input(total), output(total);
    for (unsigned i = 0; i < total; ++i)
        input[i] = static_cast<float>(std::sin(2.0 * M_PI * 440.0 * i / 48000.0));
    // 48000 is not a multiple of 512: after 93 full blocks, 47616 frames, the last block has only
    // 384.
    unsigned done = 0;
    while (done < total)
    {
        const unsigned n = std::min(512u, total - done);
        std::copy(input.begin() + done, input.begin() + done + n, rig.bus.samples.begin());
        rig.block({}, n);
        std::copy(rig.bus.samples.begin(), rig.bus.samples.begin() + n, output.begin() + done);
        done += n;
    }
    EXPECT_EQ(rig.context.totalFrames, 48000u);
    // Exact comparison is right here, because halving these float values only changes the
    // exponent.
    for (unsigned i = 0; i < total; ++i)
        ASSERT_EQ(output[i], input[i] * 0.5f) << i;
}

TEST(Engine, TopLevelElementsGetTheEngineBusAndArePrepared)
{
    EngineRig rig;
    auto* gain = new GainElement();
    rig.engine.addElement(gain);
    EXPECT_TRUE(gain->isPrepared());
    EXPECT_EQ(gain->getInputBus(), &rig.bus.bus);
    EXPECT_EQ(gain->getParent(), &rig.engine);
    EXPECT_EQ(&gain->getLock(), &rig.engine.getLock());
    // A new engine bus must reach the elements that were added earlier, not only those added
    // afterwards.
    Bus other(1, 512, nullptr);
    rig.engine.setBus(0, &other);
    EXPECT_EQ(gain->getInputBus(), &other);
    // The local bus is destroyed before the rig, so the engine has to be given back its own bus
    // while both still exist.
    rig.engine.setBus(0, &rig.bus.bus);

    auto* replacement = new GainElement(0.25f);
    rig.engine.replaceElement(replacement); // same name "Gain"
    ASSERT_EQ(rig.engine.getTopLevelElements().size(), 1u);
    EXPECT_EQ(rig.engine.getTopLevelElements()[0], replacement);
    rig.engine.removeElement(replacement);
    EXPECT_TRUE(rig.engine.getTopLevelElements().empty());
}

// Three blocks bring 30 + 30 + 10 = 70 events numbered from 0. The ring holds 64, so numbers 0 to
// 63 wait and the last six are lost.
TEST(Engine, BusyLockQueuesSixtyFourEventsAtTimeZeroAndDropsTheRest)
{
    EngineRig rig;
    RecordingElement& recorder = rig.addRecorder();
    auto* gain = new GainElement(0.5f);
    rig.engine.addElement(gain);
    {
        LockHolder holder(rig.engine.getLock());
        int number = 0;
        for (int b = 0; b < 3; ++b)
        {
            std::vector<EngineEvent> events;
            // Times other than zero and a running number in the value let the later checks show
            // that times are dropped while the order is kept.
            for (int i = 0; i < (b < 2 ? 30 : 10); ++i)
                events.push_back(EngineRig::cc(static_cast<std::uint64_t>(i * 7 + 1), 1, number++));
            rig.bus.samples.assign(512, 1.0f);
            rig.block(events);
            EXPECT_EQ(rig.bus.samples[0], 1.0f); // not rendered
        }
        EXPECT_EQ(rig.engine.getPendingEventCount(), 64u);
        EXPECT_TRUE(recorder.blocks.empty());
        EXPECT_TRUE(gain->calls.empty());
    }
    rig.bus.samples.assign(512, 1.0f);
    // The holder's scope has ended, so this block gets the lock and renders, and delivers what was
    // waiting along with its own events.
    rig.block({EngineRig::cc(0, 2, 500), EngineRig::cc(5, 2, 501)});
    EXPECT_EQ(rig.bus.samples[0], 0.5f);
    ASSERT_EQ(recorder.blocks.size(), 1u);
    const auto& got = recorder.blocks[0];
    // The block's own event at time 0 comes first, then the 64 waiting ones, which also have time
    // 0, then the event at time 5: 1 + 64 + 1.
    ASSERT_EQ(got.size(), 66u);
    EXPECT_EQ(got[0].data2, 500);
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_EQ(got[1 + i].time, 0u);
        EXPECT_EQ(got[1 + i].data2, i);
    }
    EXPECT_EQ(got[65].data2, 501);
    EXPECT_EQ(got[65].time, 5u);
    EXPECT_EQ(rig.engine.getPendingEventCount(), 0u);
}

// The lock is re-entrant: a block rendered by the thread that already owns it goes ahead and does
// not count as busy.
TEST(Engine, ReenteringFromTheOwningThreadProceeds)
{
    EngineRig rig;
    RecordingElement& recorder = rig.addRecorder();
    ScopedCriticalSection held(rig.engine.getLock()); // this thread owns it
    rig.block({EngineRig::cc(3, 1, 1)});
    ASSERT_EQ(recorder.blocks.size(), 1u);
    EXPECT_EQ(recorder.blocks[0].size(), 1u);
}

// Bypass wins over the busy lock: the events are discarded, so none turn up late when bypass is
// switched off.
TEST(Engine, BypassedEngineDoesNotQueue)
{
    EngineRig rig;
    rig.engine.setBoolParameter(Element::bypassId(), true);
    LockHolder holder(rig.engine.getLock());
    rig.block({EngineRig::cc(3, 1, 1)});
    EXPECT_EQ(rig.engine.getPendingEventCount(), 0u);
}

namespace
{
// Receives errors as raw pointers and takes ownership of them, so another listener on the same
// signal must not delete them too.
struct ErrorSink
{
    std::vector<std::unique_ptr<Error>> got;
    void onError(Error* e) { got.emplace_back(e); }
};

// A factory answers null for a name that is not its own; the lookup then finds nothing.
ControlSignalSource* makeTestSource(const String& name)
{
    if (!name.startsWith(String("@Test ")))
        return nullptr;
    return new TestSource(String("TestSource"), name);
}
} // namespace

TEST(Engine, ErrorsAreStoredUntilSomeoneListens)
{
    Engine engine(String("E"));
    engine.reportError(new Error(String("Wendrel"), String("Broken"), String("Loading")));
    EXPECT_EQ(engine.getStoredErrorCount(), 1u);
    ErrorSink sink;
    engine.errorReported.connect(&sink, &ErrorSink::onError);
    // Errors reported before the connection wait until this call hands them on; those reported
    // later reach the listener directly.
    engine.forwardStoredErrors();
    EXPECT_EQ(engine.getStoredErrorCount(), 0u);
    ASSERT_EQ(sink.got.size(), 1u);
    // The source path comes back with a leading slash that the reporter did not give.
    EXPECT_EQ(sink.got[0]->getSource().toStdString(), "/Wendrel");
    engine.reportError(new Error(String("A/B"), String("x"), String("y")));
    ASSERT_EQ(sink.got.size(), 2u);
    EXPECT_EQ(sink.got[1]->getSource().toStdString(), "/A/B");
}

TEST(Engine, OnDemandSourcesAreMadeOnceAndNotSaved)
{
    // The factory is static and so shared by all engines in the process, which is why it is taken
    // away again below.
    Engine::setOnDemandSourceFactory(&makeTestSource);
    Engine engine(String("E"));
    ControlSignalSource* first = engine.findControlSignalSource(String("@Test 74"), true);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isCreatedOnDemand());
    // The second lookup must find the source already made; a new one would split the users of one
    // name between two objects.
    EXPECT_EQ(engine.findControlSignalSource(String("@Test 74"), false), first);
    EXPECT_EQ(engine.getControlSignalSources().size(), 1u);
    EXPECT_EQ(engine.findControlSignalSource(String("@Nothing"), false), nullptr);
    Engine::setOnDemandSourceFactory(nullptr);
    // This name was not asked for before, so without a factory nothing can supply it.
    EXPECT_EQ(engine.findControlSignalSource(String("@Test 1"), false), nullptr);

    // MIDI sources need no factory; both spellings of a controller name one source.
    ControlSignalSource* cc = engine.findControlSignalSource(String("@Midi CC 7"), false);
    ASSERT_NE(cc, nullptr);
    EXPECT_EQ(cc->getName(), String("@MIDI CC 7"));
    EXPECT_TRUE(cc->isCreatedOnDemand());
    EXPECT_EQ(engine.findControlSignalSource(String("@MIDI CC 7"), false), cc);
    EXPECT_EQ(engine.findControlSignalSource(String("@Midi CC 7"), false), cc);
    // The test source and one MIDI source: the three lookups of controller 7 added a single entry.
    EXPECT_EQ(engine.getControlSignalSources().size(), 2u);
}

namespace
{
Element* createTestGain(const String&)
{
    return new GainElement(0.5f);
}
// Fills the node whatever it returns, so the test can tell whether the engine obeys the result or
// just the node's content.
struct CountingAutomation : EngineAutomation
{
    bool write(tinyxml2::XMLElement& node) override
    {
        node.SetAttribute("Lane", "7");
        return writeResult;
    }
    void read(tinyxml2::XMLElement& node) override { readLane = node.IntAttribute("Lane"); }
    bool writeResult = true;
    int readLane = 0;
};
} // namespace

TEST(Engine, XmlKeepsTopLevelElementsAndAutomation)
{
    // Reading creates elements by their type name, so the type has to be registered before the
    // copy is loaded.
    ElementRegistry::instance().addType(
        ElementTypeInfo(String("TestGain"), &createTestGain, CategoryFX, 0, true, false));
    Engine engine(String("E"));
    engine.addElement(new GainElement(0.5f));
    CountingAutomation automation;
    engine.setAutomation(&automation);
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement("ZEQ4");
    document.InsertEndChild(root);
    XmlSaveContext save;
    engine.writeXml(*root, save);
    tinyxml2::XMLElement* node = root->FirstChildElement("Engine");
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->FirstChildElement("TestGain"), nullptr);
    ASSERT_NE(node->FirstChildElement("Automation"), nullptr);

    Engine copy(String("E"));
    CountingAutomation readBack;
    copy.setAutomation(&readBack);
    XmlLoadContext load;
    EXPECT_TRUE(copy.readXml(*node, load, 0));
    ASSERT_EQ(copy.getTopLevelElements().size(), 1u);
    EXPECT_EQ(copy.getTopLevelElements()[0]->getTypeName().toStdString(), "TestGain");
    // Reading only keeps the automation data; it is handed to the automation object, and then
    // dropped, in initialize().
    EXPECT_TRUE(copy.hasStoredAutomation());
    copy.initialize();
    EXPECT_EQ(readBack.readLane, 7);
    EXPECT_FALSE(copy.hasStoredAutomation());

    // A false result must leave out the whole Automation node, even though its attribute was
    // already written.
    automation.writeResult = false;
    tinyxml2::XMLDocument second;
    tinyxml2::XMLElement* root2 = second.NewElement("ZEQ4");
    second.InsertEndChild(root2);
    engine.writeXml(*root2, save);
    EXPECT_EQ(root2->FirstChildElement("Engine")->FirstChildElement("Automation"), nullptr);
}

// These are the values of an engine that was neither prepared nor given a bus. Other tests lean on
// them, such as host sync and auto-play being on.
TEST(Engine, ParameterDefaults)
{
    Engine engine(String("E"));
    EXPECT_EQ(engine.getStringParameter(Engine::displayNameId()).toStdString(), "Default Multi");
    EXPECT_EQ(engine.getIntParameter(Engine::meterNumeratorId()), 4);
    EXPECT_EQ(engine.getIntParameter(Engine::meterDenominatorId()), 4);
    EXPECT_FLOAT_EQ(engine.getFloatParameter(Engine::globalTuneId()), 440.0f);
    EXPECT_FLOAT_EQ(engine.getFloatParameter(Engine::tempoId()), 120.0f);
    EXPECT_TRUE(engine.getBoolParameter(ProcessingElement::syncToHostId()));
    EXPECT_FALSE(engine.getBoolParameter(Engine::playingId()));
    EXPECT_FALSE(engine.getBoolParameter(Engine::recordingId()));
    EXPECT_TRUE(engine.getBoolParameter(Engine::autoPlayId()));
    EXPECT_EQ(engine.getRingSize(), 64u);
    EXPECT_TRUE(engine.hasProcessingFlag(ProcessingElement::ReceivesEventBlocks));
    EXPECT_EQ(engine.getStringParameter(Element::displayTypeId()).toStdString(), "Engine");
}
