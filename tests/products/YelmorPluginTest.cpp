/*
 * Checks the plug-in object without an editor: its identity and host parameter list, its latency
 * while two threads use it, and its saved state. The expected names and indices come from a
 * separate header, so a change in the product's own table shows up as a failure. The shared tape
 * suites are then run on the same plug-in through a small struct of its parts.
 */
#include "YelmorExportedNames.h"

#include "products/Yelmor/YelmorProduct.h"

#include "TapePluginSuite.h"
#include "TapeSoundSuite.h"

#include "engine/yelmor/YelmorProcessor.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <thread>

using YelmorPluginFixture = TapePluginFixture;
using zeqtest::pumpPending;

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
    // Three layouts of two numbers each, stored flat, which is why six entries are read.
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
    }
    ASSERT_NE(p.findProcessor(), nullptr);
    EXPECT_EQ(p.findProcessor()->getName(), "Yelmor");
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
    // The last pass has i = 399, which is odd, so low latency ends switched on.
    for (int i = 0; i < 400; ++i)
    {
        p.getParameters()[yelmortest::lowLatencyIndex]->setValueNotifyingHost((i & 1) ? 1.0f : 0.0f);
        pumpPending();
    }
    stop = true;
    // The thread uses p, so it must have finished before the final prepare and before p is
    // destroyed.
    host.join();
    // The host reads the latency after its prepare: the rate of that prepare and the mode last set.
    p.prepareToPlay(48000.0, 512);
    // Low latency is 10 ms, and 0.010 × 48000 = 480 samples.
    EXPECT_EQ(p.getLatencySamples(), 480);
}

// The voice count is a whole number behind its normalised host value.
TEST_F(YelmorPluginFixture, TheVoiceCountRestoresAsAWholeNumber)
{
    zeq::YelmorPlugin a;
    // The seven counts end at 8, so they run from 2 to 8 and the halfway value is 2 + 0.5 × 6 = 5.
    a.getParameters()[yelmortest::voicesIndex]->setValue(0.5f); // 5 voices
    juce::MemoryBlock block;
    a.getStateInformation(block);
    zeq::YelmorPlugin b;
    b.setStateInformation(block.getData(), int(block.getSize()));
    EXPECT_FLOAT_EQ(b.getParameters()[yelmortest::voicesIndex]->getValue(), 0.5f);
    // Nothing sets the count on b directly, so the 5 can only have come from the saved block.
    EXPECT_EQ(b.findProcessor()->getIntParameter(zeq::yelmorParameterId(zeq::YelmorParam::Voices)), 5);
}

namespace
{

struct YelmorPluginParts
{
    using Plugin = zeq::YelmorPlugin;
    static const zeq::TapeProduct& product() { return zeq::yelmorProduct; }
    static constexpr bool lowLatencyWaitsForABlock = false;
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Yelmor, TapePluginParts, YelmorPluginParts);
INSTANTIATE_TYPED_TEST_SUITE_P(Yelmor, TapeProductSound, YelmorPluginParts);
