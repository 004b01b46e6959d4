#include "YelmorExportedNames.h"

#include "products/Yelmor/YelmorProduct.h"

#include "TapePluginSuite.h"
#include "TapeSoundSuite.h"

#include "host/plugin/ExportedPluginParameter.h"
#include "host/plugin/StateChunk.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/processing/Engine.h"
#include "engine/yelmor/YelmorProcessor.h"
#include "support/AllocationCounter.h"
#include "utils/files/VFSHolder.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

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

class YelmorPluginFixture : public ::testing::Test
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

void render(zeq::Plugin& p, int channels, int frames)
{
    juce::AudioBuffer<float> buffer(channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample(c, i, 0.25f * std::sin(0.01f * float(i + 1) * float(c + 1)));
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
}
} // namespace

TEST_F(YelmorPluginFixture, DescriptionAndThirtySixParametersInOrder)
{
    const zeq::PluginDefinition& d = zeq::yelmorDefinition();
    EXPECT_STREQ(d.getVendor(), "ZEQ");
    EXPECT_STREQ(d.getProductName(), "Yelmor");
    EXPECT_STREQ(d.getApplicationName(), "Yelmor");
    EXPECT_STREQ(d.getVersion(), "1.0.0");
    const std::string bundle = d.getBundleId();
    EXPECT_EQ(bundle.substr(bundle.rfind('.') + 1), "Yelmor");
    EXPECT_EQ(std::string(d.getBundleIdPrefix()), bundle.substr(0, bundle.rfind('.')));
    EXPECT_EQ(d.getPluginCode(), int32_t('Z') << 24 | int32_t('q') << 16 | int32_t('Y') << 8 | int32_t('l'));
    ASSERT_EQ(d.getMainLayoutCount(), 3);
    const int32_t layouts[] = {2, 2, 1, 1, 1, 2};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(d.getMainLayouts()[i], layouts[i]) << i;
    EXPECT_EQ(d.getEditorWidth(), 1130);
    EXPECT_EQ(d.getEditorHeight(), 656);

    zeq::YelmorPlugin p;
    ASSERT_EQ(p.getNumExportedParameters(), yelmortest::exportedCount);
    ASSERT_EQ(p.getParameters().size(), yelmortest::exportedCount);
    for (int i = 0; i < yelmortest::exportedCount; ++i)
    {
        EXPECT_STREQ(zeq::tapeExportName(zeq::yelmorProduct, size_t(i)), yelmortest::exportedNames[i]) << i;
        EXPECT_EQ(p.getParameters()[i]->getName(100), juce::String(yelmortest::shownNames[i])) << i;
        EXPECT_TRUE(p.getExportedParameter(i)->isBound()) << i;
    }
    EXPECT_EQ(zeq::tapeExportName(zeq::yelmorProduct, 36), nullptr);
    EXPECT_EQ(p.getName(), "Yelmor");
    EXPECT_TRUE(std::isinf(p.getTailLengthSeconds()));
    EXPECT_TRUE(p.hasEditor());
    ASSERT_NE(p.findProcessor(), nullptr);
    EXPECT_EQ(p.findProcessor()->getName(), "Yelmor");
    EXPECT_FALSE(p.engine->isModified());
    EXPECT_FALSE(p.findProcessor()->isModified());

    // A second instance registers nothing again, and both work.
    zeq::YelmorPlugin q;
    EXPECT_TRUE(zeq::ElementRegistry::instance().contains(zeq::String("Yelmor")));
    for (zeq::YelmorPlugin* plugin : {&p, &q})
    {
        plugin->setRateAndBufferSizeDetails(44100.0, 256);
        plugin->prepareToPlay(44100.0, 256);
        render(*plugin, 2, 256);
    }
}

TEST_F(YelmorPluginFixture, LatencyFollowsRateAndLowLatencyMode)
{
    struct Case
    {
        double rate;
        int normal;
        int low;
    };
    for (const Case c : {Case{44100.0, 2646, 441}, Case{48000.0, 2880, 480}, Case{96000.0, 5760, 960},
                         Case{22050.0, 1323, 220}})
    {
        zeq::YelmorPlugin p;
        p.setRateAndBufferSizeDetails(c.rate, 512);
        p.prepareToPlay(c.rate, 512);
        EXPECT_EQ(p.getLatencySamples(), c.normal) << c.rate;
        // Switched from the host, the latency follows on the message thread without a prepare.
        p.getParameters()[yelmortest::lowLatencyIndex]->setValueNotifyingHost(1.0f);
        pump();
        EXPECT_EQ(p.getLatencySamples(), c.low) << c.rate;
    }

    // Before the first prepare the mode changes nothing.
    zeq::YelmorPlugin unprepared;
    unprepared.getParameters()[yelmortest::lowLatencyIndex]->setValueNotifyingHost(1.0f);
    pump();
    EXPECT_EQ(unprepared.getLatencySamples(), 0);
}

// A host thread prepares at changing rates while the message thread follows the low-latency switch.
TEST_F(YelmorPluginFixture, ConcurrentPrepareAndLatencyUpdate)
{
    zeq::YelmorPlugin p;
    p.prepareToPlay(44100.0, 512);
    std::atomic<bool> stop{false};
    std::thread host(
        [&]
        {
            for (int i = 0; !stop.load(); ++i)
                p.prepareToPlay((i & 1) ? 48000.0 : 44100.0, 512);
        });
    for (int i = 0; i < 400; ++i)
    {
        p.getParameters()[yelmortest::lowLatencyIndex]->setValueNotifyingHost((i & 1) ? 1.0f : 0.0f);
        pump();
    }
    stop = true;
    host.join();
    // The host reads the latency after its prepare: the rate of that prepare and the mode last set.
    p.prepareToPlay(48000.0, 512);
    EXPECT_EQ(p.getLatencySamples(), 480);
}

TEST_F(YelmorPluginFixture, StateWithoutTheChorusIsHarmless)
{
    zeq::YelmorPlugin p;
    p.setRateAndBufferSizeDetails(44100.0, 256);
    p.prepareToPlay(44100.0, 256);
    const std::string text = "<ZEQ4><Engine Name=\"Engine\"/></ZEQ4>";
    p.setStateInformation(text.data(), int(text.size()));
    EXPECT_EQ(p.findProcessor(), nullptr);
    EXPECT_EQ(p.getLatencySamples(), 2646);
    p.prepareToPlay(48000.0, 256);
    EXPECT_EQ(p.getLatencySamples(), 2646);
    render(p, 2, 256);
    p.getParameters()[yelmortest::mixIndex]->setValueNotifyingHost(0.5f);
    render(p, 2, 256);
    EXPECT_FALSE(stateText(p).empty());
}

// The voice count is a whole number behind its normalised host value.
TEST_F(YelmorPluginFixture, TheVoiceCountRestoresAsAWholeNumber)
{
    zeq::YelmorPlugin a;
    a.getParameters()[yelmortest::voicesIndex]->setValue(0.5f); // 5 voices
    juce::MemoryBlock block;
    a.getStateInformation(block);
    zeq::YelmorPlugin b;
    b.setStateInformation(block.getData(), int(block.getSize()));
    EXPECT_FLOAT_EQ(b.getParameters()[yelmortest::voicesIndex]->getValue(), 0.5f);
    EXPECT_EQ(b.findProcessor()->getIntParameter(zeq::yelmorParameterId(zeq::YelmorParam::Voices)), 5);
}

namespace
{

struct YelmorPluginParts
{
    using Plugin = zeq::YelmorPlugin;
    static const zeq::TapeProduct& product() { return zeq::yelmorProduct; }
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Yelmor, TapePluginParts, YelmorPluginParts);
INSTANTIATE_TYPED_TEST_SUITE_P(Yelmor, TapeProductSound, YelmorPluginParts);
