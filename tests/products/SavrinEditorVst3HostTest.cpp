// The editor of the built "Zeq Savrin.vst3", opened by JUCE's VST3 host on a virtual X server:
// it opens at its size, shows its pictures on screen, and a host change of a stage switch greys
// that stage on screen.

#include "WendrelEditorScreen.h"

#include "support/MessageLoop.h"
#include "support/WindowManagerAtoms.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace
{

// Host index of "ApplySpeaker", and the speaker stage's picture in the window.
constexpr int applySpeakerIndex = 35;
constexpr int pictureX = 588 + 5;
constexpr int pictureY = 45 + 73;

class Vst3HostSavrinEditor : public ::testing::Test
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
        format.findAllTypesForFile(types, ZEQ_SAVRIN_VST3);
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

    std::vector<std::uint32_t> picturePixels() const
    {
        const auto origin = editor->getScreenPosition();
        return zeqtest::screen::grab(origin.x + pictureX, origin.y + pictureY, 110, 110);
    }

    Atoms atoms;
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

// The mean brightness of the pixels, 0 to 255.
double brightness(const std::vector<std::uint32_t>& pixels)
{
    double sum = 0.0;
    for (std::uint32_t p : pixels)
        sum += double(((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff)) / 3.0;
    return pixels.empty() ? 0.0 : sum / double(pixels.size());
}

} // namespace

TEST_F(Vst3HostSavrinEditor, OpensAtItsSizeAndReopens)
{
    ASSERT_TRUE(instance->hasEditor());
    ASSERT_TRUE(show());
    EXPECT_EQ(editor->getWidth(), 1130);
    EXPECT_TRUE(editor->getHeight() == 435 || editor->getHeight() == 656) << editor->getHeight();
    editor->removeFromDesktop();
    editor.reset();
    ASSERT_TRUE(show());
    EXPECT_EQ(editor->getWidth(), 1130);
}

TEST_F(Vst3HostSavrinEditor, HostSwitchingTheSpeakerOffGreysItsStageOnScreen)
{
    if (!zeqtest::screen::available())
        GTEST_SKIP() << "no X display with the test extension";
    auto* parameter = instance->getParameters()[applySpeakerIndex];
    ASSERT_NE(parameter, nullptr);
    ASSERT_EQ(parameter->getName(100), "Apply Speaker");
    ASSERT_TRUE(show());
    run(300);
    const std::vector<std::uint32_t> on = picturePixels();
    ASSERT_EQ(on.size(), 110u * 110u);

    parameter->setValueNotifyingHost(0.0f);
    run(500);
    const std::vector<std::uint32_t> off = picturePixels();
    // The dark picture drawn at half alpha over the light background is lighter.
    EXPECT_GT(brightness(off), brightness(on) + 20.0) << brightness(on) << " " << brightness(off);

    parameter->setValueNotifyingHost(1.0f);
    run(500);
    EXPECT_NEAR(brightness(picturePixels()), brightness(on), 2.0);
}
