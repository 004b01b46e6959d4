#include "products/Omblix/OmblixProduct.h"

#include "TapeRecordChecks.h"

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

TEST_F(OmblixPluginFixture, StateRoundTripRebindsParameters)
{
    zeq::OmblixPlugin a;
    a.getParameters()[48]->setValue(0.25f); // Mix
    a.getParameters()[22]->setValue(1.0f);  // PingPongMode
    a.getParameters()[25]->setValue(0.7f);  // Delay2
    const std::string text = stateText(a);
    EXPECT_NE(text.find("<Omblix"), std::string::npos);
    EXPECT_NE(text.find("OmblixVersion=\"1\""), std::string::npos);

    zeq::OmblixPlugin b;
    juce::MemoryBlock block;
    a.getStateInformation(block);
    b.setStateInformation(block.getData(), int(block.getSize()));
    const std::string restored = stateText(b);
    zeq::OmblixPlugin c;
    c.setStateInformation(restored.data(), int(restored.size()));
    EXPECT_EQ(stateText(c), restored);
    for (int i : {48, 22, 25})
        EXPECT_FLOAT_EQ(b.getParameters()[i]->getValue(), a.getParameters()[i]->getValue()) << i;
    EXPECT_FALSE(b.engine->isModified());
    EXPECT_FALSE(b.findProcessor()->isModified());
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

TEST_F(OmblixPluginFixture, LayoutsAndTheMonoInputCopiedToBothSides)
{
    zeq::OmblixPlugin p;
    const auto layout = [](juce::AudioChannelSet in, juce::AudioChannelSet out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add(in);
        l.outputBuses.add(out);
        return l;
    };
    using Set = juce::AudioChannelSet;
    EXPECT_TRUE(p.checkBusesLayoutSupported(layout(Set::mono(), Set::mono())));
    EXPECT_TRUE(p.checkBusesLayoutSupported(layout(Set::mono(), Set::stereo())));
    EXPECT_TRUE(p.checkBusesLayoutSupported(layout(Set::stereo(), Set::stereo())));
    EXPECT_FALSE(p.checkBusesLayoutSupported(layout(Set::stereo(), Set::mono())));

    ASSERT_TRUE(p.setBusesLayout(layout(Set::mono(), Set::stereo())));
    p.setRateAndBufferSizeDetails(48000.0, 512);
    p.prepareToPlay(48000.0, 512);
    p.getParameters()[48]->setValue(0.0f); // dry only: the output is what the engine received
    render(p, 512);
    for (int block = 0; block < 20; ++block)
    {
        juce::AudioBuffer<float> buffer(2, 512);
        for (int i = 0; i < 512; ++i)
            buffer.setSample(0, i, 0.5f * std::sin(0.05f * float(block * 512 + i)));
        for (int i = 0; i < 512; ++i)
            buffer.setSample(1, i, 123.0f); // whatever the host leaves there is replaced
        juce::MidiBuffer midi;
        p.processBlock(buffer, midi);
        if (block < 19)
            continue;
        for (int i = 0; i < 512; ++i)
            EXPECT_EQ(buffer.getSample(1, i), buffer.getSample(0, i)) << i;
        EXPECT_NEAR(buffer.getSample(0, 100), 0.5f * std::sin(0.05f * float(block * 512 + 100)), 1e-6f);
    }
}

TEST_F(OmblixPluginFixture, SavedStateRestoresToTheSameChunkFromTheFirstSave)
{
    std::mt19937 generator(99);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int round = 0; round < 6; ++round)
    {
        SCOPED_TRACE(round);
        zeq::OmblixPlugin a;
        a.setRateAndBufferSizeDetails(48000.0, 256);
        a.prepareToPlay(48000.0, 256);
        for (int i = 0; i < 54; ++i)
            a.getParameters()[i]->setValue(unit(generator));
        render(a, 256); // the host's values reach the element
        juce::MemoryBlock first;
        a.getStateInformation(first);

        zeq::OmblixPlugin b;
        b.setStateInformation(first.getData(), int(first.getSize()));
        juce::MemoryBlock second;
        b.getStateInformation(second);
        EXPECT_TRUE(first == second) << stateText(a) << "\n" << stateText(b);
    }
}

TEST_F(OmblixPluginFixture, RenderingWithHostAutomationAllocatesNothing)
{
    if (!zeqtest::AllocationCounter::available())
        GTEST_SKIP() << "needs a sanitizer's allocation hooks";
    zeq::OmblixPlugin p;
    p.setRateAndBufferSizeDetails(48000.0, 512);
    p.prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize(256);
    std::mt19937 generator(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const auto block = [&]
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample(c, i, 0.25f * std::sin(0.01f * float(i + c)));
        for (int i = 0; i < 54; ++i)
            p.getParameters()[i]->setValue(unit(generator));
        midi.clear();
        p.processBlock(buffer, midi);
    };
    for (int k = 0; k < 20; ++k)
        block();
    zeqtest::AllocationCounter::clear();
    {
        zeqtest::AllocationCounter::Scope counting;
        for (int k = 0; k < 50; ++k)
            block();
    }
    EXPECT_EQ(zeqtest::AllocationCounter::count(), 0);
}

// The figures the build and the host tests take from the record are the plug-in's.
TEST_F(OmblixPluginFixture, FollowsItsRecord)
{
    taperecord::expectPluginFollowsRecord<zeq::OmblixPlugin>(zeq::omblixProduct);
}
