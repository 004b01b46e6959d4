#include "HostTestSupport.h"

#include "host/plugin/ExportedPluginParameter.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <tinyxml2.h>

#include <atomic>
#include <functional>
#include <thread>

using zeq::ExportedPluginParameter;
using zeq::ParameterTarget;
using zeq::String;
using zeq::hosttest::gainIds;
using zeq::hosttest::TestPlugin;

namespace
{
class ExportedFixture : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};

// Counts the host-facing notifications of one parameter.
struct HostListener : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged(int, float v) override
    {
        ++changes;
        last = v;
    }
    void parameterGestureChanged(int, bool starting) override { (starting ? begins : ends)++; }
    int changes = 0;
    float last = -1.0f;
    int begins = 0, ends = 0;
};

// Runs a function inside every change signal of an element, before the parameters' own slots
// (slots run newest first).
struct InsideChangeSignal
{
    std::function<void()> run;
    void changed(const zeq::Element&, unsigned) { run(); }
};
} // namespace

TEST_F(ExportedFixture, NamesKindsAndSteps)
{
    TestPlugin p;
    auto* gain = p.getExportedParameter(0);
    auto* mode = p.getExportedParameter(1);
    auto* invert = p.getExportedParameter(2);
    EXPECT_EQ(gain->getName(4), "HostGain"); // the whole name, whatever the limit
    EXPECT_EQ(mode->getNumSteps(), 4);
    EXPECT_TRUE(mode->isDiscrete());
    EXPECT_FALSE(mode->isBoolean());
    EXPECT_EQ(invert->getNumSteps(), 2);
    EXPECT_TRUE(invert->isBoolean());
    EXPECT_EQ(gain->getNumSteps(), juce::AudioProcessor::getDefaultNumParameterSteps());
    EXPECT_FALSE(gain->isDiscrete());
    EXPECT_FLOAT_EQ(gain->getDefaultValue(), 0.5f);
    EXPECT_EQ(gain->getLabel(), "");
    EXPECT_TRUE(gain->isAutomatable());
    EXPECT_EQ(gain->getTarget().path, "/Gain");
    EXPECT_EQ(gain->getTarget().name, "HostGain");
}

TEST_F(ExportedFixture, HostValuesMapRoundAndClamp)
{
    TestPlugin p;
    auto* e = p.currentGain();
    auto* mode = p.getExportedParameter(1);
    const unsigned modeId = gainIds().mode;
    for (auto [x, v] :
         {std::pair{0.5f, 2}, {0.49f, 1}, {0.17f, 1}, {0.0f, 0}, {1.0f, 3}, {7.0f, 3}, {-2.0f, 0}})
    {
        mode->setValue(x);
        EXPECT_EQ(e->getIntParameter(modeId), v) << x;
    }
    mode->setValue(0.5f);
    EXPECT_FLOAT_EQ(mode->getValue(), 0.6666667f);

    auto* invert = p.getExportedParameter(2);
    invert->setValue(0.5f);
    EXPECT_FALSE(e->getBoolParameter(gainIds().invert));
    invert->setValue(0.51f);
    EXPECT_TRUE(e->getBoolParameter(gainIds().invert));
    EXPECT_EQ(invert->getValue(), 1.0f);

    auto* gain = p.getExportedParameter(0);
    gain->setValue(5.0f);
    EXPECT_FLOAT_EQ(e->getFloatParameter(gainIds().gain), 2.0f);
    gain->setValue(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(e->getFloatParameter(gainIds().gain), 0.0f);
    gain->setValue(0.75f);
    EXPECT_FLOAT_EQ(e->getFloatParameter(gainIds().gain), 1.5f);
    EXPECT_FLOAT_EQ(gain->getValue(), 0.75f);

    EXPECT_EQ(gain->realValueToText(3.0f), String()); // above the range
    EXPECT_FALSE(gain->getText(0.5f, 10).isEmpty());
    EXPECT_NEAR(gain->getValueForText(gain->getText(0.25f, 10)), 0.25f, 1e-3);
}

TEST_F(ExportedFixture, HostChangesAreNotEchoedButEditorChangesAre)
{
    TestPlugin p;
    auto* gain = p.getExportedParameter(0);
    HostListener listener;
    gain->addListener(&listener);
    gain->setValue(0.25f);
    EXPECT_EQ(listener.changes, 0);
    // The same value again writes nothing.
    const auto before = p.currentGain()->getChangeCount();
    gain->setValue(0.25f);
    EXPECT_EQ(p.currentGain()->getChangeCount(), before);
    // An edit elsewhere (the editor) reaches the host once, with the new normalised value.
    p.currentGain()->changeFloatParameter(gainIds().gain, 1.0f, true);
    EXPECT_EQ(listener.changes, 1);
    EXPECT_FLOAT_EQ(listener.last, 0.5f);
    // Editor gestures on this parameter become host gestures.
    p.engineProxy->gestureBegan.emit(*p.currentGain(), gainIds().gain);
    p.engineProxy->gestureEnded.emit(*p.currentGain(), gainIds().gain);
    p.engineProxy->gestureBegan.emit(*p.currentGain(), gainIds().mode);
    EXPECT_EQ(listener.begins, 1);
    EXPECT_EQ(listener.ends, 1);
    gain->removeListener(&listener);
}

TEST_F(ExportedFixture, FreeSlotsAndAutomation)
{
    TestPlugin p;
    // With every entry targeted there is no free slot.
    EXPECT_FALSE(p.bindAutomation({String("/Gain"), String("HostGain")}, String("")));

    for (int i = 0; i < 4; ++i)
        p.addAutomationSlot(String("Slot %1").arg(i + 1));
    auto* slot = p.getExportedParameter(3);
    EXPECT_FALSE(slot->isTargeted());
    slot->setValue(0.3f);
    EXPECT_FLOAT_EQ(slot->getValue(), 0.3f);
    EXPECT_EQ(slot->getText(0.3f, 10), "");
    EXPECT_EQ(slot->getValueForText("1"), 0.0f);
    EXPECT_EQ(slot->getName(100), "Slot 1");

    // Unknown targets bind nothing.
    EXPECT_FALSE(p.bindAutomation({String("/Nope"), String("HostGain")}, String("")));
    EXPECT_FALSE(p.bindAutomation({String("/Gain"), String("Nope")}, String("")));

    // Free slots are taken in turn from the rotating start.
    const ParameterTarget a{String("/Gain"), String("HostGain")}, b{String("/Gain"), String("HostMode")},
        c{String("/Gain"), String("HostInvert")};
    ASSERT_TRUE(p.bindAutomation(a, String("Level")));
    ASSERT_TRUE(p.bindAutomation(b, String("")));
    EXPECT_TRUE(p.getExportedParameter(3)->isBound());
    EXPECT_EQ(p.getExportedParameter(3)->getName(100), "Level");
    EXPECT_EQ(p.getExportedParameter(4)->getName(100), "HostMode");
    EXPECT_FALSE(p.bindAutomation(a, String(""))); // already bound

    // Released and bound again, a target returns to its slot.
    p.unbindAutomation(a);
    EXPECT_FALSE(p.getExportedParameter(3)->isTargeted());
    EXPECT_EQ(p.getExportedParameter(3)->getPreviousTarget(), a);
    EXPECT_EQ(p.getExportedParameter(3)->getName(100), "Slot 1");
    ASSERT_TRUE(p.bindAutomation(c, String("")));
    EXPECT_TRUE(p.getExportedParameter(5)->isTargeted());
    ASSERT_TRUE(p.bindAutomation(a, String("")));
    EXPECT_TRUE(p.getExportedParameter(3)->isTargeted());

    // Records: written for targeted entries, read back into the same slots.
    tinyxml2::XMLDocument doc;
    auto* root = doc.NewElement("Automation");
    doc.InsertEndChild(root);
    ASSERT_TRUE(p.writeAutomationXml(root));
    int records = 0;
    for (auto* r = root->FirstChildElement("AutomationConnection"); r; r = r->NextSiblingElement())
        ++records;
    EXPECT_EQ(records, 6); // three fixed exports and three slots

    auto* bad = doc.NewElement("AutomationConnection");
    bad->SetAttribute("sourceIndex", 99);
    bad->SetAttribute("targetPath", "/Gain");
    bad->SetAttribute("parameterName", "HostGain");
    root->InsertEndChild(bad);
    auto* noName = doc.NewElement("AutomationConnection");
    noName->SetAttribute("sourceIndex", 6);
    noName->SetAttribute("targetPath", "/Gain");
    noName->SetAttribute("parameterName", "HostMode");
    root->InsertEndChild(noName);

    p.readAutomationXml(root);
    EXPECT_TRUE(p.getExportedParameter(3)->isBound());
    EXPECT_EQ(p.getExportedParameter(3)->getTarget(), a);
    EXPECT_TRUE(p.getExportedParameter(6)->isBound());
    EXPECT_EQ(p.getExportedParameter(6)->getName(100), "HostMode"); // display name from the parameter

    p.clearAutomation();
    tinyxml2::XMLDocument empty;
    auto* none = empty.NewElement("Automation");
    empty.InsertEndChild(none);
    EXPECT_FALSE(p.writeAutomationXml(none));
}

TEST_F(ExportedFixture, EngineDetachUnbindsEverything)
{
    TestPlugin p;
    p.setEngine(nullptr);
    EXPECT_EQ(p.getNumExportedParameters(), 0);
    EXPECT_EQ(p.engine, nullptr);
    juce::AudioBuffer<float> buffer(2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    p.prepareToPlay(48000.0, 64);
    p.processBlock(buffer, midi);
    // The host still owns its parameter objects; they now act as free slots.
    p.getParameters()[0]->setValue(0.4f);
    EXPECT_FLOAT_EQ(p.getParameters()[0]->getValue(), 0.4f);
}

// The message thread waits for an element's values while it holds the host's listener lock (an
// element's change announced, the host's controller setting the value back): a host's set call
// must not hold those values while its own change is signalled, or the two wait for each other.
TEST_F(ExportedFixture, AHostSetLetsTheValuesGoBeforeItsChangeIsSignalledThreaded)
{
    TestPlugin p;
    auto* gain = p.getExportedParameter(0);
    auto* mode = p.getExportedParameter(1);
    auto* e = p.currentGain();
    int signalled = 0, valuesFree = 0;
    InsideChangeSignal inside{[&] {
        ++signalled;
        std::thread other([&] {
            if (e->getValuesLock().tryEnter())
            {
                ++valuesFree;
                e->getValuesLock().exit();
            }
        });
        other.join();
    }};
    e->getSignals().parameterChanged.connect(&inside, &InsideChangeSignal::changed);
    gain->setValue(0.25f);
    mode->setValue(1.0f);
    e->getSignals().parameterChanged.disconnect(&inside, &InsideChangeSignal::changed);
    EXPECT_EQ(signalled, 2);
    EXPECT_EQ(valuesFree, 2);
    EXPECT_FLOAT_EQ(e->getFloatParameter(gainIds().gain), 0.5f);
    EXPECT_EQ(e->getIntParameter(gainIds().mode), 3);
}

// A host sets a parameter from its audio thread and from the message thread at once. The end of
// one set call must not let the other's own change go back to the host from inside that call.
TEST_F(ExportedFixture, AHostSetIsNotEchoedWhenAnotherThreadsSetEndsDuringItThreaded)
{
    TestPlugin p;
    auto* gain = p.getExportedParameter(0);
    HostListener listener;
    gain->addListener(&listener);
    const auto first = std::this_thread::get_id();
    std::atomic<bool> otherDone{false};
    InsideChangeSignal inside{[&] {
        if (std::this_thread::get_id() != first || otherDone.load())
            return;
        std::thread other([&] { gain->setValue(0.75f); });
        other.join();
        otherDone.store(true);
    }};
    auto* e = p.currentGain();
    e->getSignals().parameterChanged.connect(&inside, &InsideChangeSignal::changed);
    gain->setValue(0.25f);
    e->getSignals().parameterChanged.disconnect(&inside, &InsideChangeSignal::changed);
    gain->removeListener(&listener);
    EXPECT_TRUE(otherDone.load());
    EXPECT_EQ(listener.changes, 0);
}
