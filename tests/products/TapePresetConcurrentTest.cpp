// Presets applied and settings swapped on the message thread while the audio thread renders:
// the render only tries the tree's lock and skips the blocks a preset is being applied in.

#include "TapePresetRig.h"

#include "products/tapeeditor/ABToolBar.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace zeq;
using P = zeq::WendrelParam;
using zeqtest::TapePresetTest;

TEST_F(TapePresetTest, ConcurrentRenderWhilePresetsLoadAndSwap)
{
    writePreset("a.fxps", {{"Mix", "0.2"}, {"Feedback", "0.2"}, {"Speed", "0.6"}, {"FlangeMode", "0"}});
    writePreset("b.fxps", {{"Mix", "0.9"}, {"Feedback", "0.7"}, {"Speed", "1.2"}, {"LFOFreq", "3"}});
    plugin.setRateAndBufferSizeDetails(48000.0, 256);
    plugin.prepareToPlay(48000.0, 256);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<int> notFinite{0};
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 256);
            juce::MidiBuffer midi;
            float phase = 0.0f;
            while (!stop.load())
            {
                for (int i = 0; i < 256; ++i)
                {
                    phase += 0.05f;
                    buffer.setSample(0, i, 0.3f * std::sin(phase));
                    buffer.setSample(1, i, 0.3f * std::cos(phase));
                }
                plugin.processBlock(buffer, midi);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 256; ++i)
                        if (!std::isfinite(buffer.getSample(c, i)))
                            notFinite.fetch_add(1);
                blocks.fetch_add(1);
            }
        });

    ABToolBar bar(*plugin.engineProxy, Path("/Wendrel"), "Wendrel");
    for (int k = 0; k < 60; ++k)
    {
        const int before = blocks.load();
        ASSERT_TRUE(loadPresetFile(*wendrel(), path(k % 2 == 0 ? "a.fxps" : "b.fxps"), PresetScope::Module));
        ASSERT_TRUE(loadPresetFile(*wendrel(), path(k % 2 == 0 ? "b.fxps" : "a.fxps"), PresetScope::Tape));
        if (k % 5 == 0)
            bar.abStep();
        if (k % 7 == 0)
        {
            ASSERT_TRUE(applyPresetDefaults(*wendrel(), PresetScope::Module));
        }
        // Let the audio thread through between loads.
        zeqtest::pumpUntil([&] { return blocks.load() > before + 1; }, 2000);
    }
    stop.store(true);
    audio.join();
    EXPECT_GT(blocks.load(), 60);
    EXPECT_EQ(notFinite.load(), 0);

    // The last load is in force, in the render state too.
    ASSERT_TRUE(loadPresetFile(*wendrel(), path("b.fxps"), PresetScope::Module));
    EXPECT_FLOAT_EQ(value(P::Mix), 0.9f);
    EXPECT_FLOAT_EQ(value(P::Speed), 1.2f);
}
