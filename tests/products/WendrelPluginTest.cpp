#include "products/Wendrel/WendrelProduct.h"

#include "TapePluginSuite.h"
#include "TapeSoundSuite.h"

#include "engine/wendrel/WendrelProcessor.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

using WendrelPluginFixture = TapePluginFixture;
using zeqtest::pumpPending;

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
        pumpPending();
        EXPECT_EQ(w->getFloatParameter(lfo), beats) << "after a block";

        // The host's value of the note, and that value set back by the host, give the note again.
        const float normalised = host->getValue();
        w->setFloatParameter(lfo, 0.5f);
        pumpPending();
        host->setValue(normalised);
        buffer.clear();
        p.processBlock(buffer, midi);
        pumpPending();
        EXPECT_EQ(w->getFloatParameter(lfo), beats) << "from the host";
    }
}

namespace
{

struct WendrelPluginParts
{
    using Plugin = zeq::WendrelPlugin;
    static const zeq::TapeProduct& product() { return zeq::wendrelProduct; }
    static constexpr bool lowLatencyWaitsForABlock = false;
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Wendrel, TapePluginParts, WendrelPluginParts);
INSTANTIATE_TYPED_TEST_SUITE_P(Wendrel, TapeProductSound, WendrelPluginParts);
