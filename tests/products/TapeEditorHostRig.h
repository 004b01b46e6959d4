#pragma once

// A tape product's built bundle (ZEQ_EDITOR_VST3) loaded by JUCE's VST3 host, prepared, with its
// editor shown in the host's window on the virtual X server; audio blocks and message-loop turns
// run as a host gives them, and the window's pixels are read back from the screen.

#include "TapeEditorScreen.h"

#include "support/MessageLoop.h"
#include "support/WindowManagerAtoms.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <vector>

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

    // The pixels of an area of the editor as the screen shows them, row by row.
    std::vector<std::uint32_t> pixels(juce::Rectangle<int> area) const
    {
        const auto origin = editor->getScreenPosition();
        return zeqtest::screen::grab(origin.x + area.getX(), origin.y + area.getY(), area.getWidth(),
                                     area.getHeight());
    }

    Atoms atoms;
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
