#include "products/Omblix/OmblixProduct.h"

#include "TapePluginSuite.h"
#include "TapeSoundSuite.h"

#include "host/plugin/ExportedPluginParameter.h"
#include "host/plugin/StateChunk.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/omblix/OmblixProcessor.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/processing/Engine.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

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

class OmblixPluginFixture : public ::testing::Test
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

void render(zeq::OmblixPlugin& p, int frames)
{
    juce::AudioBuffer<float> buffer(2, frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample(c, i, 0.25f * std::sin(0.01f * float(i + c)));
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
}
} // namespace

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
        EXPECT_TRUE(p.getExportedParameter(i)->isBound()) << i;
    }
    EXPECT_EQ(p.getParameters()[13]->getName(100), "Tape Speed");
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
    EXPECT_EQ(zeq::tapeExportName(zeq::omblixProduct, 54), nullptr);
    EXPECT_EQ(p.getName(), "Omblix");
    EXPECT_TRUE(std::isinf(p.getTailLengthSeconds()));
    EXPECT_TRUE(p.hasEditor());
    ASSERT_NE(p.findProcessor(), nullptr);
    EXPECT_FALSE(p.engine->isModified());
    EXPECT_FALSE(p.findProcessor()->isModified());

    // A second instance exports the same, and the type is registered once, in the delay group.
    zeq::OmblixPlugin q;
    ASSERT_EQ(q.getParameters().size(), 54);
    for (int i = 0; i < 54; ++i)
        EXPECT_EQ(q.getExportedParameter(i)->getParameterId(), p.getExportedParameter(i)->getParameterId())
            << i;
    EXPECT_TRUE(zeq::ElementRegistry::instance().contains(zeq::String("Omblix")));
}

TEST_F(OmblixPluginFixture, DescriptionNamesTheEcho)
{
    const zeq::PluginDefinition& d = zeq::omblixDefinition();
    EXPECT_STREQ(d.getProductName(), "Omblix");
    EXPECT_STREQ(d.getBundleId(), "audio.zeq.Omblix");
    EXPECT_STREQ(d.getBundleIdPrefix(), "audio.zeq");
    EXPECT_EQ(d.getPluginCode(), ('Z' << 24) | ('q' << 16) | ('O' << 8) | 'b');
    EXPECT_EQ(zeq::getPluginDefinition(), &d);
}

TEST_F(OmblixPluginFixture, ReportsNoLatencyAtAnyRate)
{
    zeq::OmblixPlugin p;
    EXPECT_EQ(p.getLatencySamples(), 0);
    for (double rate : {44100.0, 48000.0, 96000.0})
    {
        p.setRateAndBufferSizeDetails(rate, 512);
        p.prepareToPlay(rate, 512);
        pump();
        EXPECT_EQ(p.getLatencySamples(), 0) << rate;
    }
}

TEST_F(OmblixPluginFixture, StateWithoutTheEchoLeavesLatencyAndFlagsAlone)
{
    zeq::OmblixPlugin p;
    p.setRateAndBufferSizeDetails(44100.0, 256);
    p.prepareToPlay(44100.0, 256);
    const std::string text = "<ZEQ4><Engine Name=\"Engine\"/></ZEQ4>";
    p.setStateInformation(text.data(), int(text.size()));
    EXPECT_EQ(p.findProcessor(), nullptr);
    EXPECT_EQ(p.getLatencySamples(), 0);
    p.prepareToPlay(48000.0, 256);
    EXPECT_EQ(p.getLatencySamples(), 0);
    render(p, 256);
}

TEST_F(OmblixPluginFixture, StateRestoredFromAnotherThreadEndsUnmodified)
{
    zeq::OmblixPlugin a;
    a.getParameters()[48]->setValue(0.8f);
    juce::MemoryBlock block;
    a.getStateInformation(block);
    zeq::OmblixPlugin b;
    std::thread([&] { b.setStateInformation(block.getData(), int(block.getSize())); }).join();
    for (int i = 0; i < 200 && stateText(b) != stateText(a); ++i)
    {
        pump();
        juce::Thread::sleep(5);
    }
    pump();
    EXPECT_EQ(stateText(b), stateText(a));
    ASSERT_NE(b.findProcessor(), nullptr);
    EXPECT_FALSE(b.findProcessor()->isModified());
}

namespace
{

struct OmblixPluginParts
{
    using Plugin = zeq::OmblixPlugin;
    static const zeq::TapeProduct& product() { return zeq::omblixProduct; }
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Omblix, TapePluginParts, OmblixPluginParts);
INSTANTIATE_TYPED_TEST_SUITE_P(Omblix, TapeProductSound, OmblixPluginParts);
