#pragma once

// What every tape product's editor window does the same way, through the lower tape strip and the
// trace they share: the view switches choose the record display, and windows opened and closed
// while the audio renders share one look-and-feel and fill their trace. One suite, instantiated
// per product with a description of it:
//   struct Parts
//   {
//       using Fixture = ...;  // the product's editor fixture: plugin, ui, open()
//       using Plugin = ...;
//       using PluginUI = ...;
//       static zeq::ScrollCurve* trace(const PluginUI&);  // the modulation trace of its panel
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(<Product>, TapeEditorParts, Parts);

#include "products/tapeeditor/TapeLowerStrip.h"
#include "products/tapeeditor/TapeResponseDisplay.h"
#include "ui/displays/ScrollCurve.h"
#include "ui/widgets/Button.h"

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
                            ConcurrentRenderWhileEditorsOpenAndClose);
