#include "products/Wendrel/WendrelProduct.h"

#include "TapePluginSuite.h"
#include "TapeSoundSuite.h"

#include "host/plugin/ExportedPluginParameter.h"
#include "host/plugin/StateChunk.h"

#include "engine/processing/Engine.h"
#include "engine/wendrel/WendrelProcessor.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <random>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace
{
void pump()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}

class WendrelPluginFixture : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};

std::string stateText(zeq::Plugin& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return zeq::StateChunk::read(block.getData(), block.getSize()).text;
}
} // namespace

TEST_F(WendrelPluginFixture, ExportsFortyFiveParametersInOrder)
{
    zeq::WendrelPlugin p;
    ASSERT_EQ(p.getNumExportedParameters(), 45);
    ASSERT_EQ(p.getParameters().size(), 45);
    for (int i = 0; i < 45; ++i)
        EXPECT_EQ(p.getParameters()[i]->getName(4),
                  juce::String(zeq::tapeExportName(zeq::wendrelProduct, size_t(i))))
            << i;
    for (int i = 0; i < 45; ++i)
        EXPECT_TRUE(p.getExportedParameter(i)->isBound()) << i;
    EXPECT_EQ(p.getName(), "Wendrel");
    EXPECT_TRUE(std::isinf(p.getTailLengthSeconds()));
    EXPECT_TRUE(p.hasEditor());
    EXPECT_FALSE(p.engine->isModified());
    EXPECT_FALSE(p.findProcessor()->isModified());
}

TEST_F(WendrelPluginFixture, LatencyFollowsRateAndLowLatencyMode)
{
    zeq::WendrelPlugin p;
    EXPECT_EQ(p.getLatencySamples(), 0);
    p.setRateAndBufferSizeDetails(44100.0, 512);
    p.prepareToPlay(44100.0, 512);
    EXPECT_EQ(p.getLatencySamples(), 2646);
    p.setRateAndBufferSizeDetails(48000.0, 512);
    p.prepareToPlay(48000.0, 512);
    EXPECT_EQ(p.getLatencySamples(), 2880);

    // Switching the mode from the host reaches the latency on the message thread, without a prepare.
    p.getParameters()[15]->setValueNotifyingHost(1.0f);
    pump();
    EXPECT_EQ(p.getLatencySamples(), 480);
}

TEST_F(WendrelPluginFixture, StateWithoutFlangerLeavesLatencyAlone)
{
    zeq::WendrelPlugin p;
    p.setRateAndBufferSizeDetails(44100.0, 256);
    p.prepareToPlay(44100.0, 256);
    const std::string text = "<ZEQ4><Engine Name=\"Engine\"/></ZEQ4>";
    p.setStateInformation(text.data(), int(text.size()));
    EXPECT_EQ(p.findProcessor(), nullptr);
    EXPECT_EQ(p.getLatencySamples(), 2646);
    p.prepareToPlay(48000.0, 256);
    EXPECT_EQ(p.getLatencySamples(), 2646);
    juce::AudioBuffer<float> buffer(2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
}

TEST_F(WendrelPluginFixture, BlockLargerThanPreparedIsRenderedInSubBlocks)
{
    // Hosts must not do this, and JUCE's VST3 client cannot pass it on; the plug-in object
    // itself renders such a block in sub-blocks of the prepared size.
    zeq::WendrelPlugin p;
    p.setRateAndBufferSizeDetails(44100.0, 512);
    p.prepareToPlay(44100.0, 512);
    juce::AudioBuffer<float> buffer(2, 4096);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4096; ++i)
            buffer.setSample(c, i, 0.3f * std::sin(0.02f * float(i)));
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
    double energy = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4096; ++i)
        {
            ASSERT_TRUE(std::isfinite(buffer.getSample(c, i)));
            energy += std::abs(buffer.getSample(c, i));
        }
    EXPECT_GT(energy, 1.0); // the delayed signal arrives within the block
    EXPECT_EQ(p.getPreparedBlockSize(), 512);
}

TEST_F(WendrelPluginFixture, ASyncedLfoRateIsStoredAsSet)
{
    // In beats per cycle while "SyncToHost" is on: note values beyond the unsynced rate's 10 Hz
    // maximum included, set on the element or by the host, before and after a rendered block.
    zeq::WendrelPlugin p;
    p.setRateAndBufferSizeDetails(48000.0, 512);
    p.prepareToPlay(48000.0, 512);
    zeq::Element* w = p.findProcessor();
    ASSERT_NE(w, nullptr);
    const unsigned sync = w->getParameterIdByName("SyncToHost");
    const unsigned lfo = w->getParameterIdByName("LFOFreq");
    w->setBoolParameter(sync, true);
    juce::AudioProcessorParameter* host = nullptr;
    for (auto* parameter : p.getParameters())
        if (parameter->getName(100) == "LFOFreq")
            host = parameter;
    ASSERT_NE(host, nullptr);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    for (float beats : {20.0f, 16.0f, 12.0f, 6.0f, 4.0f, 2.0f})
    {
        w->setFloatParameter(lfo, beats);
        EXPECT_EQ(w->getFloatParameter(lfo), beats);
        buffer.clear();
        p.processBlock(buffer, midi);
        pump();
        EXPECT_EQ(w->getFloatParameter(lfo), beats) << "after a block";

        // The host's value of the note, and that value set back by the host, give the note again.
        const float normalised = host->getValue();
        w->setFloatParameter(lfo, 0.5f);
        pump();
        host->setValue(normalised);
        buffer.clear();
        p.processBlock(buffer, midi);
        pump();
        EXPECT_EQ(w->getFloatParameter(lfo), beats) << "from the host";
    }
}

namespace
{

struct WendrelPluginParts
{
    using Plugin = zeq::WendrelPlugin;
    static const zeq::TapeProduct& product() { return zeq::wendrelProduct; }
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Wendrel, TapePluginParts, WendrelPluginParts);
INSTANTIATE_TYPED_TEST_SUITE_P(Wendrel, TapeProductSound, WendrelPluginParts);
