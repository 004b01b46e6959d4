// Loads the built "Zeq Yelmor.vst3" through JUCE's VST3 host, as a DAW would.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "YelmorExportedNames.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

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

float testSignal(int i, int c)
{
    return 0.25f * std::sin(0.01f * float(i + 1) * float(c + 1));
}

class YelmorVst3Host : public ::testing::Test
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load(double rate = 44100.0, int block = 512)
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile(types, ZEQ_YELMOR_VST3);
        EXPECT_EQ(types.size(), 1);
        if (types.isEmpty())
            return nullptr;
        EXPECT_EQ(types[0]->name, "Yelmor");
        EXPECT_EQ(types[0]->manufacturerName, "ZEQ");
        EXPECT_EQ(juce::File(types[0]->fileOrIdentifier).getFileName(), "Zeq Yelmor.vst3");
        juce::String error;
        auto instance = format.createInstanceFromDescription(*types[0], rate, block, error);
        EXPECT_NE(instance, nullptr) << error;
        return instance;
    }

    static juce::MemoryBlock stateOf(juce::AudioPluginInstance& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation(block);
        return block;
    }

    // The plug-in applies a state set from outside its message thread a little later.
    static bool waitForState(juce::AudioPluginInstance& p, const juce::MemoryBlock& expected)
    {
        for (int i = 0; i < 2000; ++i)
        {
            if (stateOf(p) == expected)
                return true;
            pump();
            juce::Thread::sleep(5);
        }
        return stateOf(p) == expected;
    }

    static juce::AudioBuffer<float> process(juce::AudioPluginInstance& p, int channels, int frames,
                                            int inputChannels)
    {
        juce::AudioBuffer<float> buffer(channels, frames);
        buffer.clear();
        for (int c = 0; c < inputChannels; ++c)
            for (int i = 0; i < frames; ++i)
                buffer.setSample(c, i, testSignal(i, c));
        juce::MidiBuffer midi;
        p.processBlock(buffer, midi);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                EXPECT_TRUE(std::isfinite(buffer.getSample(c, i))) << frames << " " << c << " " << i;
        return buffer;
    }

    juce::ScopedJuceInitialiser_GUI gui;
};
} // namespace

TEST_F(YelmorVst3Host, SeesThirtySixParametersInOrder)
{
    auto p = load();
    ASSERT_NE(p, nullptr);
    const auto& params = p->getParameters();
    // The product's 36, then the wrapper's own bypass switch.
    ASSERT_EQ(params.size(), yelmortest::exportedCount + 1);
    for (int i = 0; i < yelmortest::exportedCount; ++i)
        EXPECT_EQ(params[i]->getName(100), juce::String(yelmortest::shownNames[i])) << i;
    EXPECT_EQ(params[yelmortest::exportedCount]->getName(100), "Bypass");
    // The voice count is a choice of seven, the wow depth shows its pitch swing.
    EXPECT_EQ(params[yelmortest::voicesIndex]->getNumSteps(), 7);
    EXPECT_TRUE(params[yelmortest::wowModIndex]->getCurrentValueAsText().contains("cts"));
}

TEST_F(YelmorVst3Host, ReportsLatencyAtFourRates)
{
    struct Case
    {
        double rate;
        bool low;
        int samples;
    };
    for (auto c : {Case{44100.0, false, 2646}, Case{48000.0, false, 2880}, Case{96000.0, false, 5760},
                   Case{22050.0, false, 1323}, Case{44100.0, true, 441}, Case{48000.0, true, 480},
                   Case{96000.0, true, 960}, Case{22050.0, true, 220}})
    {
        auto p = load(c.rate, 512);
        ASSERT_NE(p, nullptr);
        if (c.low)
        {
            p->getParameters()[yelmortest::lowLatencyIndex]->setValueNotifyingHost(1.0f);
            process(*p, 2, 64, 2); // delivers the change
        }
        p->prepareToPlay(c.rate, 512);
        for (int i = 0; i < 1000 && p->getLatencySamples() != c.samples; ++i)
        {
            pump();
            juce::Thread::sleep(5);
            p->releaseResources();
            p->prepareToPlay(c.rate, 512);
        }
        EXPECT_EQ(p->getLatencySamples(), c.samples) << c.rate << " " << c.low;
        p->releaseResources();
    }
}

TEST_F(YelmorVst3Host, ProcessesStereoMonoAndMonoToStereoBlocks)
{
    struct Layout
    {
        juce::AudioChannelSet in;
        juce::AudioChannelSet out;
    };
    for (const Layout& l : {Layout{juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo()},
                            Layout{juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo()},
                            Layout{juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono()}})
    {
        auto p = load();
        ASSERT_NE(p, nullptr);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(l.in);
        layout.outputBuses.add(l.out);
        ASSERT_TRUE(p->setBusesLayout(layout)) << l.in.size() << " " << l.out.size();
        p->prepareToPlay(44100.0, 4096);
        for (int frames : {1, 7, 64, 512, 4096})
            process(*p, l.out.size(), frames, l.in.size());
        p->releaseResources();
    }
    auto p = load();
    ASSERT_NE(p, nullptr);
    juce::AudioProcessor::BusesLayout bad;
    bad.inputBuses.add(juce::AudioChannelSet::stereo());
    bad.outputBuses.add(juce::AudioChannelSet::mono());
    EXPECT_FALSE(p->checkBusesLayoutSupported(bad));
}

TEST_F(YelmorVst3Host, AutomationReachesTheAudio)
{
    auto p = load();
    ASSERT_NE(p, nullptr);
    p->prepareToPlay(44100.0, 512);
    auto* mix = p->getParameters()[yelmortest::mixIndex];
    auto* voices = p->getParameters()[yelmortest::voicesIndex];
    const auto before = stateOf(*p);
    voices->setValueNotifyingHost(0.0f); // two voices
    process(*p, 2, 512, 2);
    process(*p, 2, 512, 2);
    EXPECT_NEAR(voices->getValue(), 0.0f, 1e-4);
    EXPECT_FALSE(stateOf(*p) == before);

    // With the chorus in the mix the output is not the input delayed by the latency (2646
    // samples, 86 past a whole number of these identical blocks); at Mix 0 it is exactly that.
    const auto dryError = [](const juce::AudioBuffer<float>& out)
    {
        double worst = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                worst = std::max(worst,
                                 double(std::abs(out.getSample(c, i) - testSignal((i - 86 + 512) % 512, c))));
        return worst;
    };
    for (int i = 0; i < 10; ++i)
        process(*p, 2, 512, 2);
    EXPECT_GT(dryError(process(*p, 2, 512, 2)), 1e-3);
    mix->setValueNotifyingHost(0.0f);
    for (int i = 0; i < 200; ++i)
        process(*p, 2, 512, 2);
    EXPECT_LT(dryError(process(*p, 2, 512, 2)), 1e-6);
}

TEST_F(YelmorVst3Host, StateRoundTripsAndRefusalsKeepIt)
{
    auto a = load();
    ASSERT_NE(a, nullptr);
    a->getParameters()[yelmortest::mixIndex]->setValueNotifyingHost(0.3f);
    a->getParameters()[yelmortest::voicesIndex]->setValueNotifyingHost(0.5f);
    process(*a, 2, 64, 2);
    const auto saved = stateOf(*a);
    ASSERT_GT(saved.getSize(), 12u);

    auto b = load();
    ASSERT_NE(b, nullptr);
    b->setStateInformation(saved.getData(), int(saved.getSize()));
    EXPECT_TRUE(waitForState(*b, saved));

    // Another version, a corrupt chunk and a root that is not an engine restore nothing.
    juce::MemoryBlock other(saved);
    static_cast<uint8_t*>(other.getData())[4] = 2;
    juce::MemoryBlock corrupt(saved);
    for (size_t i = 16; i < corrupt.getSize(); i += 2)
        static_cast<uint8_t*>(corrupt.getData())[i] ^= 0xA5;
    const juce::String notEngine = "<ZEQ4><Yelmor Name=\"Yelmor\" Mix=\"0.9\"/></ZEQ4>";
    for (const auto* block : {&other, &corrupt})
    {
        b->setStateInformation(block->getData(), int(block->getSize()));
        EXPECT_TRUE(waitForState(*b, saved));
    }
    b->setStateInformation(notEngine.toRawUTF8(), int(notEngine.getNumBytesAsUTF8()));
    EXPECT_TRUE(waitForState(*b, saved));
    for (int index : {yelmortest::mixIndex, yelmortest::voicesIndex})
    {
        const float expected = a->getParameters()[index]->getValue();
        for (int i = 0; i < 2000 && std::abs(b->getParameters()[index]->getValue() - expected) > 1e-4f; ++i)
        {
            pump();
            juce::Thread::sleep(5);
        }
        EXPECT_NEAR(b->getParameters()[index]->getValue(), expected, 1e-4) << index;
    }

    // An engine without the chorus is taken and survived: blocks still render.
    const juce::String empty = "<ZEQ4><Engine Name=\"Engine\"/></ZEQ4>";
    b->setStateInformation(empty.toRawUTF8(), int(empty.getNumBytesAsUTF8()));
    for (int i = 0; i < 50; ++i)
    {
        pump();
        juce::Thread::sleep(2);
    }
    b->prepareToPlay(44100.0, 512);
    process(*b, 2, 512, 2);
    b->getParameters()[yelmortest::mixIndex]->setValueNotifyingHost(0.7f);
    process(*b, 2, 512, 2);
    EXPECT_GT(stateOf(*b).getSize(), 12u);
    b->releaseResources();
}
