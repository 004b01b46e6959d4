// The editor of the built "Zeq Yelmor.vst3", opened by JUCE's VST3 host on a virtual X server:
// it opens at its size, and a host change of the voice count redraws the voices picture on screen.

#include "WendrelEditorScreen.h"

#include "support/MessageLoop.h"
#include "support/WindowManagerAtoms.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace
{

// Host index of "Voices", and the voices picture in the window (the knob panel lies 45 down).
constexpr int voicesIndex = 29;
const juce::Rectangle<int> voicesArea(415, 45 + 76, 300, 102);

class YelmorVst3HostEditor : public ::testing::Test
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
        format.findAllTypesForFile(types, ZEQ_YELMOR_VST3);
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

    std::vector<std::uint32_t> voicesPixels() const
    {
        const auto origin = editor->getScreenPosition();
        return zeqtest::screen::grab(origin.x + voicesArea.getX(), origin.y + voicesArea.getY(),
                                     voicesArea.getWidth(), voicesArea.getHeight());
    }

    Atoms atoms;
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

TEST_F(YelmorVst3HostEditor, OpensAtItsSize)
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

TEST_F(YelmorVst3HostEditor, AHostVoiceCountRedrawsTheVoices)
{
    ASSERT_TRUE(zeqtest::screen::available());
    ASSERT_TRUE(show());
    auto* voices = instance->getParameters()[voicesIndex];
    ASSERT_EQ(voices->getName(64), "Voices");

    voices->setValueNotifyingHost(1.0f);
    run(300);
    const auto eight = voicesPixels();
    ASSERT_FALSE(eight.empty());
    voices->setValueNotifyingHost(0.0f);
    bool redrawn = false;
    for (int i = 0; i < 40 && !redrawn; ++i)
    {
        run(50);
        redrawn = voicesPixels() != eight;
    }
    EXPECT_TRUE(redrawn);
}

} // namespace
