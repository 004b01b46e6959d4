#pragma once

// An Omblix plug-in with its resource archive mounted, prepared at 48 kHz, and its editor window;
// parameter changes reach the editor as they do in a host.

#include "products/Omblix/OmblixPlugin.h"
#include "products/Omblix/editor/OmblixPluginUI.h"

#include "engine/omblix/OmblixProcessor.h"
#include "ui/resources/DisplayScale.h"
#include "utils/files/ResourceFS.h"
#include "utils/files/VFSHolder.h"
#include "utils/prefs/Preferences.h"

#include "support/MessageLoop.h"
#include "support/WindowManagerAtoms.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <memory>

namespace zeqtest
{

class OmblixEditorTest : public ::testing::Test
{
protected:
    struct Atoms
    {
        Atoms() { makeWindowManagerAtoms(); }
    };

    void SetUp() override
    {
        delete ::VFSHolder::instance();
        delete ::NativeResourceManagerHolder::instance();
        ASSERT_TRUE(::VFSHolder::instance()->mountResourceArchive(zeq::String("audio.zeq.Omblix"), true,
                                                                  zeq::Path("/x")));
        zeq::DisplayScale::setSource([] { return 1.0; });
        plugin = std::make_unique<zeq::OmblixPlugin>();
        plugin->setRateAndBufferSizeDetails(48000.0, 512);
        plugin->prepareToPlay(48000.0, 512);
        processor = plugin->findProcessor();
        ASSERT_NE(processor, nullptr);
        // Every test starts collapsed, with turning reels at frame 0 and no snapping.
        zeq::Preferences* prefs = zeq::Preferences::instance();
        ASSERT_NE(prefs, nullptr);
        prefs->setBool(zeq::String("ui.expanded"), false);
        prefs->setBool(zeq::String("ui.reel"), true);
        prefs->setFloat(zeq::String("ui.reelTime"), 0.0f);
        prefs->setInt(zeq::String("snapMode"), 1);
    }

    void TearDown() override
    {
        ui.reset();
        plugin.reset();
        zeq::DisplayScale::setSource({});
        delete ::VFSHolder::instance();
    }

    zeq::OmblixPluginUI& open()
    {
        ui = std::make_unique<zeq::OmblixPluginUI>(*plugin);
        // As a host shows it (off the desktop: hit tests need a visible window).
        ui->setVisible(true);
        return *ui;
    }

    static unsigned id(zeq::OmblixParam p) { return zeq::OmblixProcessor::parameterId(p); }

    // Clicks a plain button as the user does (toggle, then its click handler).
    static void click(juce::Button& b)
    {
        b.triggerClick();
        ASSERT_TRUE(pumpUntil([&] { return !b.isDown(); }));
        pumpFor(20);
    }

    // A block of a 440 Hz sine through the plug-in, as the host's audio thread runs it.
    void renderBlocks(int blocks)
    {
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 512; ++i)
            {
                const float v = 0.5f * std::sin(float(phase++) * 2.0f * juce::MathConstants<float>::pi *
                                                440.0f / 48000.0f);
                buffer.setSample(0, i, v);
                buffer.setSample(1, i, v);
            }
            plugin->processBlock(buffer, midi);
        }
    }

    // A press in the middle of c, as the panel hears it from a child it listens to.
    static juce::MouseEvent pressOn(juce::Component& c, juce::ModifierKeys::Flags button)
    {
        const auto centre = c.getLocalBounds().getCentre().toFloat();
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), centre,
                                juce::ModifierKeys(button), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                                juce::Time::getCurrentTime(), centre, juce::Time::getCurrentTime(), 1, false);
    }

    Atoms atoms;
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<zeq::OmblixPlugin> plugin;
    zeq::OmblixProcessor* processor = nullptr;
    std::unique_ptr<zeq::OmblixPluginUI> ui;
    long phase = 0;
};

} // namespace zeqtest
