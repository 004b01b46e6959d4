// MIDI learn on a Wendrel plug-in as a host drives it: a controller moved while the learn
// panel is open becomes an "@MIDI CC" connection, controller messages then move the parameter
// by their frame in the block, the connection is saved with the state (locks are not), Unlearn
// removes it, and the panel's host slots reach the exported parameter list.

#include "products/Wendrel/WendrelProduct.h"
#include "products/tapeeditor/ParameterLocks.h"
#include "products/tapeeditor/ParameterMenu.h"

#include "host/plugin/ExportedPluginParameter.h"

#include "engine/parameters/ParameterRegistry.h"
#include "engine/processing/Engine.h"
#include "engine/processing/modulation/MidiEventModulation.h"
#include "engine/processing/modulation/SignalConnectionImpl.h"
#include "engine/proxy/EngineProxy.h"
#include "engine/wendrel/WendrelProcessor.h"
#include "ui/midilearn/SimpleEditionSettingsPanel.h"

#include "support/AllocationCounter.h"
#include "support/MenuProbe.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <thread>
#include <vector>

using namespace zeq;

namespace
{

constexpr double rate = 48000.0;
constexpr int blockSize = 512;

struct Message
{
    int frame;
    int value;
};

class MidiLearnWendrel : public ::testing::Test
{
protected:
    MidiLearnWendrel()
    {
        plugin.setRateAndBufferSizeDetails(rate, blockSize);
        plugin.prepareToPlay(rate, blockSize);
        window.setBounds(0, 0, 600, 400);
        mix = plugin.findProcessor()->getParameterIdByName("Mix");
    }

    void render(const std::vector<Message>& messages, int controller = 74)
    {
        juce::AudioBuffer<float> buffer(2, blockSize);
        buffer.clear();
        juce::MidiBuffer midi;
        for (const Message& m : messages)
            midi.addEvent(juce::MidiMessage::controllerEvent(1, controller, m.value), m.frame);
        plugin.processBlock(buffer, midi);
    }

    // As the host's audio thread does it.
    void renderOnAnotherThread(const std::vector<Message>& messages, int controller = 74)
    {
        std::thread audio([&] { render(messages, controller); });
        audio.join();
    }

    std::vector<String> midiConnections(WendrelPlugin& p)
    {
        std::vector<String> names;
        p.findProcessor()->getConnections(mix, names, 1);
        return names;
    }

    String sourceOf(WendrelPlugin& p, const String& connection)
    {
        Element* c = p.engineProxy->getElementProxy(Path("/Wendrel/>Mix").child(Path(connection)), true);
        return c != nullptr ? c->getStringParameter(SignalConnectionImpl::sourceId()) : String("<none>");
    }

    float mixValue(WendrelPlugin& p) { return p.findProcessor()->getFloatParameter(mix); }

    // Learns CC 74 for "Mix" through the parameter menu.
    void learn(ParameterMenu& menu)
    {
        menu.perform(ParameterMenu::MidiLearnItem, knob, mix);
        SimpleEditionSettingsPanel* panel = menu.getOpenPanel();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->getParentComponent(), &window);
        EXPECT_TRUE(panel->isCurrentlyModal());
        // The user turns the controller until the panel has learnt it (a block rendered while the
        // plug-in is busy goes unrendered, its messages with it).
        for (int i = 0; i < 20 && !panel->isLearnPending(); ++i)
            renderOnAnotherThread({{200, 10}});
        ASSERT_TRUE(panel->isLearnPending());
        EXPECT_EQ(panel->getLearnedController(), 74);
        ASSERT_TRUE(zeqtest::pumpUntil([&] { return menu.getOpenPanel() == nullptr; }));
        ASSERT_EQ(midiConnections(plugin).size(), 1u);
        EXPECT_EQ(sourceOf(plugin, midiConnections(plugin)[0]), String("@MIDI CC 74"));
    }

    // Lets the controller's glide settle at the last value sent.
    void settle(WendrelPlugin& p, int value)
    {
        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 74, value), 0);
        for (int i = 0; i < 40; ++i)
        {
            buffer.clear();
            p.processBlock(buffer, midi);
            midi.clear();
        }
    }

    juce::ScopedJuceInitialiser_GUI gui;
    WendrelPlugin plugin;
    juce::Component window;
    juce::Component knob;
    unsigned mix = 0;
};

// The controller source's value at the end of a block in which one message arrives at frame p,
// from a settled 0: slots of 32 frames glide in one step, a partial one frame by frame.
float expectedEndValue(int p, float perFrame, float per32)
{
    float current = 0.0f;
    int n = 0;
    while (n < p)
    {
        const int m = std::min(32, p - n);
        if (m == 32)
            current += (0.0f - current) * per32;
        n += 32;
    }
    // The glide from the message to the next slot runs only inside the block: a message in
    // the block's last slot moves the value from the next block on.
    const float target = 1.0f;
    if (n < blockSize)
        for (int i = 0; i < n - p; ++i)
            current += (target - current) * perFrame;
    for (; n < blockSize; n += 32)
        current += (target - current) * per32;
    return current;
}

} // namespace

TEST_F(MidiLearnWendrel, LearntControllerMovesTheParameterByTheFramesOfItsMessages)
{
    window.addAndMakeVisible(knob);
    const auto& description = ParameterRegistry::instance().findFloat(mix);
    ASSERT_TRUE(description.isModulable());
    ParameterMenu menu(*plugin.engineProxy, Path("/Wendrel"));
    learn(menu);

    auto* source = dynamic_cast<MidiEventModulation*>(
        plugin.engine->findControlSignalSourceByName(String("@MIDI CC 74")));
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(source->isCreatedOnDemand());

    // A message of value 127 at frame p of a block: the later it comes, the less the
    // parameter has moved by the end of that block.
    std::vector<float> reached;
    for (const int p : {0, 100, 384, 500})
    {
        settle(plugin, 0);
        EXPECT_NEAR(mixValue(plugin), 0.0f, 1e-4f) << p;
        render({{p, 127}});
        float expected = expectedEndValue(p, source->getGlidePerFrame(), source->getGlidePer32());
        description.mapNormalized(plugin.findProcessor(), expected);
        EXPECT_NEAR(mixValue(plugin), expected, 2e-4f) << p;
        reached.push_back(mixValue(plugin));
    }
    render({});
    EXPECT_GT(mixValue(plugin), reached.back());
    for (std::size_t i = 1; i < reached.size(); ++i)
        EXPECT_LT(reached[i], reached[i - 1]);

    // Other controllers leave it alone.
    settle(plugin, 0);
    render({{0, 127}}, 75);
    EXPECT_NEAR(mixValue(plugin), 0.0f, 1e-4f);

    // Unlearn removes the connection; the controller no longer moves the parameter.
    zeqtest::MenuProbe menus;
    menu.show(knob, mix);
    ASSERT_EQ(menus.shown.size(), 1u);
    const auto rows = zeqtest::MenuProbe::rows(menus.last().menu);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3].text, "MIDI Unlearn (CC #74)");
    EXPECT_TRUE(rows[3].enabled);
    menus.answer(ParameterMenu::MidiUnlearnItem);
    EXPECT_TRUE(midiConnections(plugin).empty());
    const float before = mixValue(plugin);
    render({{0, 127}});
    render({});
    EXPECT_FLOAT_EQ(mixValue(plugin), before);
}

TEST_F(MidiLearnWendrel, LearntConnectionSurvivesTheStateButLocksDoNot)
{
    window.addAndMakeVisible(knob);
    ParameterMenu menu(*plugin.engineProxy, Path("/Wendrel"));
    learn(menu);
    setParameterLocked(*plugin.findProcessor(), mix, true);
    const unsigned drive = plugin.findProcessor()->getParameterIdByName("Drive");
    setParameterLocked(*plugin.findProcessor(), drive, true);

    juce::MemoryBlock state;
    plugin.getStateInformation(state);

    WendrelPlugin copy;
    copy.setRateAndBufferSizeDetails(rate, blockSize);
    copy.prepareToPlay(rate, blockSize);
    copy.setStateInformation(state.getData(), int(state.getSize()));
    ASSERT_TRUE(zeqtest::pumpUntil([&] { return !midiConnections(copy).empty(); }, 2000));
    ASSERT_EQ(midiConnections(copy).size(), 1u);
    EXPECT_EQ(sourceOf(copy, midiConnections(copy)[0]), String("@MIDI CC 74"));
    EXPECT_FALSE(isParameterLocked(*copy.findProcessor(), mix));
    EXPECT_FALSE(isParameterLocked(*copy.findProcessor(), drive));
    settle(copy, 0);
    settle(copy, 127);
    const auto& description = ParameterRegistry::instance().findFloat(mix);
    float top = 1.0f;
    description.mapNormalized(copy.findProcessor(), top);
    EXPECT_NEAR(mixValue(copy), top, 1e-3f);

    // Restoring a state into the same plug-in drops its locks too.
    plugin.setStateInformation(state.getData(), int(state.getSize()));
    zeqtest::pumpFor(50);
    EXPECT_FALSE(isParameterLocked(*plugin.findProcessor(), mix));
    EXPECT_EQ(midiConnections(plugin).size(), 1u);
}

TEST_F(MidiLearnWendrel, HostSlotAssignmentReachesTheExportedParameters)
{
    const String path("/Wendrel");
    const auto own = plugin.findExportedParameterIndex(path, mix);
    ASSERT_TRUE(own.has_value());
    const unsigned feedback = plugin.findProcessor()->getParameterIdByName("Feedback");
    const auto other = plugin.findExportedParameterIndex(path, feedback);
    ASSERT_TRUE(other.has_value());

    SimpleEditionSettingsPanel panel(*plugin.engineProxy, Path(path), mix, false, true, true);
    juce::ComboBox* box = panel.getHostAutomationBox();
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->getNumItems(), plugin.getNumExportedParameters() + 1);
    for (int i = 0; i < plugin.getNumExportedParameters(); ++i)
        EXPECT_EQ(box->getItemText(i + 1).toStdString(),
                  plugin.getExportedParameter(i)->getDisplayName().toStdString());
    EXPECT_EQ(box->getSelectedId(), *own + 2);

    // Moving "Mix" to the slot that held "Feedback".
    box->setSelectedId(*other + 2, juce::sendNotificationSync);
    EXPECT_EQ(plugin.findExportedParameterIndex(path, mix), other);
    EXPECT_FALSE(plugin.findExportedParameterIndex(path, feedback).has_value());
    EXPECT_FALSE(plugin.getExportedParameter(*own)->isTargeted());
    EXPECT_EQ(plugin.getExportedParameter(*other)->getTarget().name, String("Mix"));
    EXPECT_EQ(box->getText(), "Mix");

    // The host moving that slot now moves "Mix".
    plugin.getParameters()[*other]->setValueNotifyingHost(1.0f);
    render({});
    float top = 1.0f;
    ParameterRegistry::instance().findFloat(mix).mapNormalized(plugin.findProcessor(), top);
    EXPECT_NEAR(mixValue(plugin), top, 1e-4f);

    // "None" releases the slot and assigns none.
    box->setSelectedId(1, juce::sendNotificationSync);
    EXPECT_FALSE(plugin.findExportedParameterIndex(path, mix).has_value());
    EXPECT_FALSE(plugin.getExportedParameter(*other)->isTargeted());
}

TEST_F(MidiLearnWendrel, RenderingLearntControllersAllocatesNothing)
{
    if (!zeqtest::AllocationCounter::available())
        GTEST_SKIP() << "needs a sanitizer's allocation hooks";
    window.addAndMakeVisible(knob);
    ParameterMenu menu(*plugin.engineProxy, Path("/Wendrel"));
    learn(menu);
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize(1024);
    const auto block = [&](int n)
    {
        buffer.clear();
        midi.clear();
        for (int k = 0; k < 8; ++k)
            midi.addEvent(juce::MidiMessage::controllerEvent(1, 74 + (k % 2), (n * 13 + k * 17) % 128),
                          k * 60);
        plugin.processBlock(buffer, midi);
    };
    for (int n = 0; n < 20; ++n) // warm up
        block(n);
    zeqtest::AllocationCounter::clear();
    {
        zeqtest::AllocationCounter::Scope counting;
        for (int n = 0; n < 50; ++n)
            block(n);
    }
    EXPECT_EQ(zeqtest::AllocationCounter::count(), 0);
}
