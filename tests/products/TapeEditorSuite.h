#pragma once

// What every tape product's editor window does the same way, through the lower tape strip, the
// trace and the reels they share: the view switches choose the record display, the reels turn with
// the tape speed and keep their state, and windows opened and closed while the audio renders share
// one look-and-feel and fill their trace. One suite, instantiated per product with a description
// of it:
//   struct Parts
//   {
//       using Fixture = ...;  // the product's editor fixture: plugin, ui, open()
//       using Plugin = ...;
//       using PluginUI = ...;
//       static zeq::ScrollCurve* trace(const PluginUI&);  // the modulation trace of its panel
//       static float reelPosition(const PluginUI&);       // the frame its reels show
//       static unsigned speedId();                       // the tape speed parameter
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(<Product>, TapeEditorParts, Parts);

#include "products/tapeeditor/TapeLowerStrip.h"
#include "products/tapeeditor/TapeResponseDisplay.h"
#include "ui/displays/ScrollCurve.h"
#include "ui/widgets/Button.h"

#include "TapeEditorRig.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

template <typename Parts> class TapeEditorParts : public Parts::Fixture
{
};

TYPED_TEST_SUITE_P(TapeEditorParts);

TYPED_TEST_P(TapeEditorParts, ViewSwitchesChooseTheRecordDisplay)
{
    auto& window = this->open();
    const zeq::TapeLowerStrip& strip = window.getKnobPanel()->getLowerStrip();
    // Until the first click both show, the waveform on top.
    EXPECT_TRUE(strip.waveformView->getToggleState());
    EXPECT_FALSE(strip.responseView->getToggleState());
    EXPECT_TRUE(strip.recordResponse->isVisible());
    EXPECT_TRUE(strip.magneticWaveform->isVisible());

    strip.responseView->triggerClick();
    ASSERT_TRUE(zeqtest::pumpUntil([&] { return strip.responseView->getToggleState(); }));
    EXPECT_FALSE(strip.waveformView->getToggleState());
    EXPECT_TRUE(strip.recordResponse->isVisible());
    EXPECT_FALSE(strip.magneticWaveform->isVisible());

    strip.waveformView->triggerClick();
    ASSERT_TRUE(zeqtest::pumpUntil([&] { return strip.waveformView->getToggleState(); }));
    EXPECT_FALSE(strip.responseView->getToggleState());
    EXPECT_FALSE(strip.recordResponse->isVisible());
    EXPECT_TRUE(strip.magneticWaveform->isVisible());
}

TYPED_TEST_P(TapeEditorParts, ReelsTurnWithTheTapeSpeedAndKeepTheirState)
{
    auto& window = this->open();
    auto& panel = *window.getKnobPanel();
    panel.stopTimer();
    ASSERT_TRUE(panel.isReelRunning());
    struct Case
    {
        float speed;
        float step;
    };
    for (const Case& c : {Case{0.0f, 0.5f}, Case{1.0f, 5.0f}})
    {
        this->processor->setFloatParameter(TypeParam::speedId(), c.speed);
        const float start = TypeParam::reelPosition(window);
        panel.timerCallback();
        EXPECT_FLOAT_EQ(TypeParam::reelPosition(window) - start, c.step);
    }
    // The frame shown wraps at 179.
    for (int i = 0; i < 40; ++i)
        panel.timerCallback();
    const float position = TypeParam::reelPosition(window);
    ASSERT_GT(position, 179.0f);
    panel.timerCallback();
    zeqtest::pumpFor(30);
    EXPECT_NEAR(panel.getLeftReel()->getValue(), std::fmod(double(position), 179.0), 1e-3);
    EXPECT_NEAR(panel.getRightReel()->getValue(), std::fmod(double(position), 179.0), 1e-3);

    // A click on either reel stops both; the next starts them.
    const int left = juce::ModifierKeys::leftButtonModifier;
    panel.mouseDown(zeqtest::pressOn(*panel.getRightReel(), left));
    EXPECT_FALSE(panel.isReelRunning());
    const float stopped = TypeParam::reelPosition(window);
    panel.timerCallback();
    EXPECT_EQ(TypeParam::reelPosition(window), stopped);

    // Closing and reopening restores the stopped reels at their frame.
    this->ui.reset();
    auto& again = this->open();
    EXPECT_FALSE(again.getKnobPanel()->isReelRunning());
    EXPECT_FLOAT_EQ(TypeParam::reelPosition(again), stopped);
    again.getKnobPanel()->mouseDown(zeqtest::pressOn(*again.getKnobPanel()->getLeftReel(), left));
    EXPECT_TRUE(again.getKnobPanel()->isReelRunning());
}

TYPED_TEST_P(TapeEditorParts, ConcurrentRenderWhileEditorsOpenAndClose)
{
    auto second = std::make_unique<typename TypeParam::Plugin>();
    second->setRateAndBufferSizeDetails(48000.0, 512);
    second->prepareToPlay(48000.0, 512);

    std::atomic<bool> running{true};
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 512);
            juce::MidiBuffer midi;
            while (running.load())
            {
                for (int i = 0; i < 512; ++i)
                    for (int ch = 0; ch < 2; ++ch)
                        buffer.setSample(ch, i, 0.25f * std::sin(float(i) * 0.05f));
                this->plugin->processBlock(buffer, midi);
                second->processBlock(buffer, midi);
            }
        });

    for (int round = 0; round < 6; ++round)
    {
        auto a = std::make_unique<typename TypeParam::PluginUI>(*this->plugin);
        auto b = std::unique_ptr<juce::AudioProcessorEditor>(second->createEditor());
        ASSERT_NE(b, nullptr);
        // Both windows share the one look-and-feel.
        EXPECT_EQ(&a->getLookAndFeel(), &b->getLookAndFeel());
        zeqtest::pumpFor(60);
        // However slowly the audio thread gets to render, the trace fills.
        const auto& history = TypeParam::trace(*a)->getCurve(0).history;
        EXPECT_TRUE(zeqtest::pumpUntil([&] { return !history.empty(); }));
        if (round % 2 == 0)
            a.reset();
        else
            b.reset();
        zeqtest::pumpFor(10);
    }
    running.store(false);
    audio.join();
    second.reset();
}

REGISTER_TYPED_TEST_SUITE_P(TapeEditorParts, ViewSwitchesChooseTheRecordDisplay,
                            ReelsTurnWithTheTapeSpeedAndKeepTheirState,
                            ConcurrentRenderWhileEditorsOpenAndClose);
