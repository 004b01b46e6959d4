// Loads the built "Zeq Savrin.vst3" through JUCE's VST3 host, as a DAW would.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "SavrinExportedNames.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

class SavrinVst3Host : public ::testing::Test
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load(double rate = 44100.0, int block = 512)
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile(types, ZEQ_SAVRIN_VST3);
        EXPECT_EQ(types.size(), 1);
        if (types.isEmpty())
            return nullptr;
        EXPECT_EQ(types[0]->name, "Savrin");
        EXPECT_EQ(types[0]->manufacturerName, "ZEQ");
        EXPECT_EQ(juce::File(types[0]->fileOrIdentifier).getFileName(), "Zeq Savrin.vst3");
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

    // The XML of the plug-in's own chunk inside the host's state: "ZEQ4", version and length,
    // then the zlib-compressed text.
    static juce::String savedXml(juce::AudioPluginInstance& p)
    {
        const juce::MemoryBlock hostState = stateOf(p);
        const auto xml =
            juce::AudioProcessor::getXmlFromBinary(hostState.getData(), int(hostState.getSize()));
        if (xml == nullptr || xml->getChildByName("IComponent") == nullptr)
            return {};
        juce::MemoryBlock chunk;
        chunk.fromBase64Encoding(xml->getChildByName("IComponent")->getAllSubText());
        if (chunk.getSize() <= 12 || std::memcmp(chunk.getData(), "ZEQ4", 4) != 0)
            return {};
        juce::MemoryInputStream compressed(static_cast<const char*>(chunk.getData()) + 12,
                                           chunk.getSize() - 12, false);
        juce::GZIPDecompressorInputStream inflater(&compressed, false,
                                                   juce::GZIPDecompressorInputStream::zlibFormat);
        return inflater.readEntireStreamAsString();
    }

    // The host's state of p with the plug-in's chunk replaced by this XML text.
    static juce::MemoryBlock withChunk(juce::AudioPluginInstance& p, const juce::String& text)
    {
        const juce::MemoryBlock hostState = stateOf(p);
        auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), int(hostState.getSize()));
        if (xml == nullptr || xml->getChildByName("IComponent") == nullptr)
            return {};
        const juce::MemoryBlock raw(text.toRawUTF8(), text.getNumBytesAsUTF8());
        xml->getChildByName("IComponent")->deleteAllTextElements();
        xml->getChildByName("IComponent")->addTextElement(raw.toBase64Encoding());
        juce::MemoryBlock out;
        juce::AudioProcessor::copyXmlToBinary(*xml, out);
        return out;
    }

    // A state set from outside the plug-in's message thread lands a little later.
    static bool waitFor(const std::function<bool()>& done)
    {
        for (int i = 0; i < 2000 && !done(); ++i)
        {
            pump();
            juce::Thread::sleep(5);
        }
        return done();
    }

    static juce::AudioBuffer<float> process(juce::AudioPluginInstance& p, int channels, int frames,
                                            int inputs, int offset = 0)
    {
        juce::AudioBuffer<float> buffer(channels, frames);
        buffer.clear();
        for (int c = 0; c < inputs; ++c)
            for (int i = 0; i < frames; ++i)
                buffer.setSample(c, i, 0.25f * std::sin(0.01f * float(offset + i + 1) * float(c + 1)));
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

TEST_F(SavrinVst3Host, SeesFortyParametersInOrder)
{
    auto p = load();
    ASSERT_NE(p, nullptr);
    const auto& params = p->getParameters();
    // The product's 40, then the wrapper's own bypass switch.
    ASSERT_EQ(params.size(), 41);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(params[i]->getName(100), juce::String(savrintest::exportedNames[i].shown)) << i;
    EXPECT_EQ(params[40]->getName(100), "Bypass");
}

TEST_F(SavrinVst3Host, ReportsLatencyAtFourRates)
{
    struct Case
    {
        double rate;
        int normal;
        int low;
    };
    for (const Case& c : {Case{44100.0, 2646, 441}, Case{48000.0, 2880, 480}, Case{96000.0, 5760, 960},
                          Case{22050.0, 1323, 220}})
        for (const bool low : {false, true})
        {
            auto p = load(c.rate, 512);
            ASSERT_NE(p, nullptr);
            const int expected = low ? c.low : c.normal;
            if (low)
            {
                p->getParameters()[14]->setValueNotifyingHost(1.0f);
                process(*p, 2, 64, 2); // delivers the change
            }
            p->prepareToPlay(c.rate, 512);
            for (int i = 0; i < 1000 && p->getLatencySamples() != expected; ++i)
            {
                pump();
                juce::Thread::sleep(5);
                p->releaseResources();
                p->prepareToPlay(c.rate, 512);
            }
            EXPECT_EQ(p->getLatencySamples(), expected) << c.rate << " " << low;
            p->releaseResources();
        }
}

TEST_F(SavrinVst3Host, ProcessesBlocksOfEverySizeAndLayout)
{
    for (bool mono : {false, true})
    {
        auto p = load();
        ASSERT_NE(p, nullptr);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        layout.outputBuses.add(juce::AudioChannelSet::stereo());
        ASSERT_TRUE(p->setBusesLayout(layout)) << mono;
        p->prepareToPlay(44100.0, 4096);
        for (int frames : {1, 7, 64, 512, 4096})
            process(*p, 2, frames, mono ? 1 : 2);
        p->releaseResources();
    }
    auto p = load();
    ASSERT_NE(p, nullptr);
    juce::AudioProcessor::BusesLayout bad;
    bad.inputBuses.add(juce::AudioChannelSet::stereo());
    bad.outputBuses.add(juce::AudioChannelSet::mono());
    EXPECT_FALSE(p->checkBusesLayoutSupported(bad));
}

TEST_F(SavrinVst3Host, AutomationReachesTheSound)
{
    auto p = load();
    ASSERT_NE(p, nullptr);
    p->prepareToPlay(44100.0, 512);
    auto* mix = p->getParameters()[25];
    const auto before = stateOf(*p);
    mix->setValueNotifyingHost(0.3f);
    process(*p, 2, 512, 2);
    EXPECT_NEAR(mix->getValue(), 0.3f, 1e-4);
    EXPECT_FALSE(stateOf(*p) == before);

    // With the wet signal the output is coloured, texture and all; once Mix has glided to 0 it is
    // exactly the input delayed by the latency (2646 samples).
    int offset = 512;
    std::vector<float> input, output;
    const auto run = [&](int blocks)
    {
        input.clear();
        output.clear();
        for (int b = 0; b < blocks; ++b, offset += 512)
        {
            const auto out = process(*p, 2, 512, 2, offset);
            for (int i = 0; i < 512; ++i)
            {
                input.push_back(0.25f * std::sin(0.01f * float(offset + i + 1)));
                output.push_back(out.getSample(0, i));
            }
        }
    };
    const auto dryError = [&]
    {
        double worst = 0.0;
        for (std::size_t i = 2646; i < output.size(); ++i)
            worst = std::max(worst, double(std::abs(output[i] - input[i - 2646])));
        return worst;
    };
    mix->setValueNotifyingHost(1.0f);
    run(20);
    EXPECT_GT(dryError(), 1e-3);
    mix->setValueNotifyingHost(0.0f);
    run(200);
    run(10);
    EXPECT_LT(dryError(), 1e-6);
}

TEST_F(SavrinVst3Host, StateRoundTripsWithItsFilesAndRefusalsKeepIt)
{
    auto a = load();
    ASSERT_NE(a, nullptr);
    const juce::String saved = savedXml(*a);
    EXPECT_TRUE(saved.contains("SamplePath=\"$Resource/resource/noise/Machines/Tape 1.wav\"")) << saved;
    EXPECT_TRUE(saved.contains("SpeakerPath=\"$Resource/resource/fir/Speakers/Speaker M.wav\""));

    // Another texture and speaker, and a Mix, restored through the host into a second instance.
    juce::String changed = saved.replace("noise/Machines/Tape 1.wav", "noise/Creative/Paper.wav")
                               .replace("fir/Speakers/Speaker M.wav", "fir/Microphones/Old Mic.wav");
    auto b = load();
    ASSERT_NE(b, nullptr);
    const juce::MemoryBlock state = withChunk(*b, changed);
    ASSERT_GT(state.getSize(), 0u);
    b->setStateInformation(state.getData(), int(state.getSize()));
    ASSERT_TRUE(waitFor([&] { return savedXml(*b).contains("noise/Creative/Paper.wav"); })) << savedXml(*b);
    EXPECT_TRUE(savedXml(*b).contains("fir/Microphones/Old Mic.wav"));
    b->getParameters()[25]->setValueNotifyingHost(0.35f);
    process(*b, 2, 64, 2);
    const juce::MemoryBlock good = stateOf(*b);

    auto c = load();
    ASSERT_NE(c, nullptr);
    c->setStateInformation(good.getData(), int(good.getSize()));
    ASSERT_TRUE(waitFor([&] { return stateOf(*c) == good; }));
    const juce::String goodXml = savedXml(*c);
    ASSERT_TRUE(goodXml.contains("noise/Creative/Paper.wav"));
    EXPECT_NEAR(c->getParameters()[25]->getValue(), b->getParameters()[25]->getValue(), 1e-4);

    // Another version, a corrupt chunk and a root that is not an engine restore nothing.
    const auto xml = juce::AudioProcessor::getXmlFromBinary(good.getData(), int(good.getSize()));
    ASSERT_NE(xml, nullptr);
    juce::MemoryBlock chunk;
    chunk.fromBase64Encoding(xml->getChildByName("IComponent")->getAllSubText());
    juce::MemoryBlock otherChunk(chunk), corruptChunk(chunk);
    static_cast<std::uint8_t*>(otherChunk.getData())[4] = 2;
    for (std::size_t i = 16; i < corruptChunk.getSize(); i += 2)
        static_cast<std::uint8_t*>(corruptChunk.getData())[i] ^= 0xA5;
    for (const auto* bad : {&otherChunk, &corruptChunk})
    {
        auto copy = juce::AudioProcessor::getXmlFromBinary(good.getData(), int(good.getSize()));
        copy->getChildByName("IComponent")->deleteAllTextElements();
        copy->getChildByName("IComponent")->addTextElement(bad->toBase64Encoding());
        juce::MemoryBlock hostState;
        juce::AudioProcessor::copyXmlToBinary(*copy, hostState);
        c->setStateInformation(hostState.getData(), int(hostState.getSize()));
        pump();
        juce::Thread::sleep(50);
        pump();
        EXPECT_EQ(savedXml(*c), goodXml);
    }
    const juce::MemoryBlock notEngine = withChunk(*c, "<ZEQ4><Savrin Name=\"Savrin\" Mix=\"0.9\"/></ZEQ4>");
    c->setStateInformation(notEngine.getData(), int(notEngine.getSize()));
    pump();
    juce::Thread::sleep(50);
    pump();
    EXPECT_EQ(savedXml(*c), goodXml);
}
