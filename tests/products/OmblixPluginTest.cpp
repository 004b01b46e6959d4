/*
 * Checks the Omblix plug-in without an editor window: its exported parameters, its definition, and
 * a state restored from a second thread. These tests make their own plug-in objects and compare
 * them with the product table and the parameter registry. Two shared typed suites, instantiated at
 * the end, run on the same product through OmblixPluginParts.
 */
#include "products/Omblix/OmblixProduct.h"

#include "TapePluginSuite.h"
#include "TapeSoundSuite.h"

#include "engine/omblix/OmblixProcessor.h"
#include "engine/parameters/ParameterRegistry.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <thread>

using OmblixPluginFixture = TapePluginFixture;
using tapeplugin::stateText;
using zeqtest::pumpPending;

TEST_F(OmblixPluginFixture, ExportsFiftyFourParametersInOrder)
{
    zeq::OmblixPlugin p;
    ASSERT_EQ(p.getNumExportedParameters(), 54);
    ASSERT_EQ(p.getParameters().size(), 54);
    zeq::ParameterRegistry& registry = zeq::ParameterRegistry::instance();
    for (int i = 0; i < 54; ++i)
    {
        const unsigned id = p.getExportedParameter(i)->getParameterId();
        EXPECT_EQ(registry.getName(id), zeq::tapeExportName(zeq::omblixProduct, size_t(i))) << i;
        // Hosts show the display names.
        if (i > 0)
            EXPECT_EQ(p.getParameters()[i]->getName(100), juce::String(registry.getDisplayName(id).c_str()))
                << i;
    }
    EXPECT_EQ(p.getParameters()[13]->getName(100), "Tape Speed");
    // The loop skips the display name of parameter 0, so it is checked here.
    EXPECT_EQ(p.getParameters()[0]->getName(100), "Synchronize to host tempo");
    struct Row
    {
        int index;
        const char* name;
    };
    for (const Row r : {Row{0, "SyncToHost"}, Row{22, "PingPongMode"}, Row{24, "Delay1"},
                        Row{31, "DelaySync4"}, Row{39, "Pan4"}, Row{42, "FeedbackHead"}, Row{45, "Drive"},
                        Row{46, "InputGain"}, Row{53, "OutputPad"}})
        EXPECT_STREQ(zeq::tapeExportName(zeq::omblixProduct, size_t(r.index)), r.name) << r.index;
}

TEST_F(OmblixPluginFixture, DescriptionNamesTheEcho)
{
    const zeq::PluginDefinition& d = zeq::omblixDefinition();
    EXPECT_STREQ(d.getProductName(), "Omblix");
    EXPECT_STREQ(d.getBundleId(), "audio.zeq.Omblix");
    EXPECT_STREQ(d.getBundleIdPrefix(), "audio.zeq");
    // Four characters packed with the first in the highest byte: Z, q, O and b give 0x5A714F62.
    EXPECT_EQ(d.getPluginCode(), ('Z' << 24) | ('q' << 16) | ('O' << 8) | 'b');
    EXPECT_EQ(zeq::getPluginDefinition(), &d);
}

TEST_F(OmblixPluginFixture, StateRestoredFromAnotherThreadEndsUnmodified)
{
    zeq::OmblixPlugin a;
    // Moves one parameter so that the saved state is not simply that of a new plug-in.
    a.getParameters()[48]->setValue(0.8f);
    juce::MemoryBlock block;
    a.getStateInformation(block);
    zeq::OmblixPlugin b;
    std::thread([&] { b.setStateInformation(block.getData(), int(block.getSize())); }).join();
    // The thread has ended, but part of the restore may still wait for the message loop, so this
    // pumps for up to 200 rounds with 5 ms of sleep in each.
    for (int i = 0; i < 200 && stateText(b) != stateText(a); ++i)
    {
        pumpPending();
        juce::Thread::sleep(5);
    }
    // Runs what is still queued, so that a late message marking the processor as modified would
    // show in the last check.
    pumpPending();
    EXPECT_EQ(stateText(b), stateText(a));
    ASSERT_NE(b.findProcessor(), nullptr);
    EXPECT_FALSE(b.findProcessor()->isModified());
}

namespace
{

// The type that both suites below take as their parameter.
struct OmblixPluginParts
{
    using Plugin = zeq::OmblixPlugin;
    static const zeq::TapeProduct& product() { return zeq::omblixProduct; }
    static constexpr bool lowLatencyWaitsForABlock = false;
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Omblix, TapePluginParts, OmblixPluginParts);
INSTANTIATE_TYPED_TEST_SUITE_P(Omblix, TapeProductSound, OmblixPluginParts);
