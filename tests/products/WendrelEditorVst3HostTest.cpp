// The editor of the built "Zeq Wendrel.vst3" (or another tape product's bundle), opened by JUCE's VST3 host
// on a virtual X server: it opens at its size, host parameter changes move its knobs on screen, and a drag on
// a knob reaches the host as one change gesture.

#include "WendrelEditorScreen.h"

#include "support/MessageLoop.h"
#include "support/WindowManagerAtoms.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

namespace
{

// The bundle under test (ZEQ_EDITOR_VST3) and, from its product's record, the host index of its
// input gain knob and the name the host shows for it; every tape product's window has that knob at
// the same place.
constexpr int inputGainIndex = ZEQ_EDITOR_INPUT_GAIN_INDEX;
constexpr int knobX = 76 + 22;
constexpr int knobY = 45 + 83 + 22;

class Vst3HostEditor : public ::testing::Test
{
protected:
    struct Atoms
    {
        Atoms() { zeqtest::makeWindowManagerAtoms(); }
    };

    void SetUp() override
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile(types, ZEQ_EDITOR_VST3);
        ASSERT_EQ(types.size(), 1);
        juce::String error;
        instance = format.createInstanceFromDescription(*types[0], 48000.0, 512, error);
        ASSERT_NE(instance, nullptr) << error;
        instance->prepareToPlay(48000.0, 512);
    }

    void TearDown() override
    {
        zeqtest::screen::tolerateErrors();
        if (editor != nullptr)
            editor->removeFromDesktop();
        editor.reset();
        if (instance != nullptr)
            instance->releaseResources();
        instance.reset();
    }

    // The host's window for the plug-in's editor, on screen at 0, 0.
    bool show()
    {
        editor.reset(instance->createEditorIfNeeded());
        if (editor == nullptr)
            return false;
        editor->setTopLeftPosition(0, 0);
        editor->addToDesktop(0);
        zeqtest::screen::tolerateErrors();
        editor->setVisible(true);
        editor->toFront(false);
        zeqtest::pumpFor(200);
        zeqtest::screen::tolerateErrors();
        zeqtest::pumpFor(300);
        return true;
    }

    // Audio blocks and message-loop turns, as a running host gives them.
    void run(int milliseconds)
    {
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
        while (juce::Time::getMillisecondCounter() < end)
        {
            buffer.clear();
            instance->processBlock(buffer, midi);
            zeqtest::pumpFor(10);
        }
    }

    std::vector<std::uint32_t> knobPixels() const
    {
        const auto origin = editor->getScreenPosition();
        return zeqtest::screen::grab(origin.x + knobX - 22, origin.y + knobY - 22, 44, 44);
    }

    Atoms atoms;
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

struct GestureProbe : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged(int, float) override { ++changes; }
    void parameterGestureChanged(int, bool starting) override { ++(starting ? begins : ends); }

    std::atomic<int> changes{0};
    std::atomic<int> begins{0};
    std::atomic<int> ends{0};
};

TEST_F(Vst3HostEditor, OpensAtItsSize)
{
    ASSERT_TRUE(instance->hasEditor());
    ASSERT_TRUE(show());
    EXPECT_EQ(editor->getWidth(), 1130);
    EXPECT_TRUE(editor->getHeight() == 435 || editor->getHeight() == 656) << editor->getHeight();
    // Closed and opened again.
    editor->removeFromDesktop();
    editor.reset();
    ASSERT_TRUE(show());
    EXPECT_EQ(editor->getWidth(), 1130);
}

TEST_F(Vst3HostEditor, HostChangesMoveTheKnobAndDragsAreGestures)
{
    ASSERT_TRUE(zeqtest::screen::available());
    ASSERT_TRUE(show());
    auto* gain = instance->getParameters()[inputGainIndex];
    ASSERT_EQ(gain->getName(64), ZEQ_EDITOR_INPUT_GAIN_NAME);

    // The host moves the knob: its picture changes on screen.
    gain->setValueNotifyingHost(0.5f);
    run(300);
    const auto before = knobPixels();
    ASSERT_FALSE(before.empty());
    gain->setValueNotifyingHost(1.0f);
    bool moved = false;
    for (int i = 0; i < 40 && !moved; ++i)
    {
        run(50);
        moved = knobPixels() != before;
    }
    EXPECT_TRUE(moved);

    // A drag down on the knob: one gesture, with value changes inside it.
    GestureProbe probe;
    gain->addListener(&probe);
    const auto origin = editor->getScreenPosition();
    zeqtest::screen::moveTo(origin.x + knobX, origin.y + knobY);
    run(100);
    zeqtest::screen::press(true);
    run(100);
    for (int step = 1; step <= 10; ++step)
    {
        zeqtest::screen::moveTo(origin.x + knobX, origin.y + knobY + 6 * step);
        run(30);
    }
    zeqtest::screen::press(false);
    run(300);
    gain->removeListener(&probe);
    EXPECT_EQ(probe.begins.load(), 1);
    EXPECT_EQ(probe.ends.load(), 1);
    EXPECT_GT(probe.changes.load(), 0);
    EXPECT_LT(gain->getValue(), 1.0f);
}

} // namespace
