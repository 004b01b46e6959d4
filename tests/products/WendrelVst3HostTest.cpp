// Loads the built "Zeq Wendrel.vst3" through JUCE's VST3 host, as a DAW would.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <pluginterfaces/vst/ivstcomponent.h>

#include "WendrelExportedNames.h"
#include "WendrelSavedStates.h"
#include "support/WendrelAttributeOrder.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace
{
const auto& expectedNames = wendreltest::exportedNames;

void pump()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}

class Vst3Host : public ::testing::Test
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load(double rate = 44100.0, int block = 512)
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile(types, ZEQ_WENDREL_VST3);
        EXPECT_EQ(types.size(), 1);
        if (types.isEmpty())
            return nullptr;
        // Hosts list name and vendor apart: the product's own name, made by "ZEQ".
        EXPECT_EQ(types[0]->name, "Wendrel");
        EXPECT_EQ(types[0]->manufacturerName, "ZEQ");
        EXPECT_EQ(juce::File(types[0]->fileOrIdentifier).getFileName(), "Zeq Wendrel.vst3");
        juce::String error;
        auto instance = format.createInstanceFromDescription(*types[0], rate, block, error);
        EXPECT_NE(instance, nullptr) << error;
        return instance;
    }

    static std::string xmlOf(juce::AudioPluginInstance& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation(block);
        return block.toString().toStdString();
    }

    // The XML of the plug-in's own chunk inside the host's state: "ZEQ4", version and length,
    // then the zlib-compressed text.
    static juce::String savedXml(juce::AudioPluginInstance& p)
    {
        juce::MemoryBlock hostState;
        p.getStateInformation(hostState);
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

    static juce::MemoryBlock stateOf(juce::AudioPluginInstance& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation(block);
        return block;
    }

    // The plug-in applies a state set from outside its message thread a little later (a busy
    // machine running the suite in parallel may take seconds).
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

    static void process(juce::AudioPluginInstance& p, int channels, int frames, int inputChannels)
    {
        juce::AudioBuffer<float> buffer(channels, frames);
        buffer.clear();
        for (int c = 0; c < inputChannels; ++c)
            for (int i = 0; i < frames; ++i)
                buffer.setSample(c, i, 0.25f * std::sin(0.01f * float(i + 1) * float(c + 1)));
        juce::MidiBuffer midi;
        p.processBlock(buffer, midi);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                ASSERT_TRUE(std::isfinite(buffer.getSample(c, i))) << frames << " " << c << " " << i;
    }

    juce::ScopedJuceInitialiser_GUI gui;
};
} // namespace

TEST_F(Vst3Host, SeesFortyFiveParametersInOrder)
{
    auto p = load();
    ASSERT_NE(p, nullptr);
    const auto& params = p->getParameters();
    // The product's 45, then the wrapper's own bypass switch.
    ASSERT_EQ(params.size(), 46);
    for (int i = 0; i < 45; ++i)
        EXPECT_EQ(params[i]->getName(100), juce::String(expectedNames[i])) << i;
    EXPECT_EQ(params[45]->getName(100), "Bypass");
}

TEST_F(Vst3Host, ReportsLatency)
{
    struct Case
    {
        double rate;
        bool low;
        int samples;
    };
    for (auto c : {Case{44100.0, false, 2646}, Case{48000.0, false, 2880}, Case{44100.0, true, 441},
                   Case{48000.0, true, 480}})
    {
        auto p = load(c.rate, 512);
        ASSERT_NE(p, nullptr);
        if (c.low)
        {
            p->getParameters()[15]->setValueNotifyingHost(1.0f);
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

TEST_F(Vst3Host, ProcessesStereoAndMonoToStereoBlocks)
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
        for (int frames : {1, 64, 512, 4096})
            process(*p, 2, frames, mono ? 1 : 2);
        p->releaseResources();
    }
    // Stereo in, mono out is refused.
    auto p = load();
    ASSERT_NE(p, nullptr);
    juce::AudioProcessor::BusesLayout bad;
    bad.inputBuses.add(juce::AudioChannelSet::stereo());
    bad.outputBuses.add(juce::AudioChannelSet::mono());
    EXPECT_FALSE(p->checkBusesLayoutSupported(bad));
}

TEST_F(Vst3Host, AutomatesParameters)
{
    auto p = load();
    ASSERT_NE(p, nullptr);
    p->prepareToPlay(44100.0, 512);
    auto* mix = p->getParameters()[29];
    auto* mode = p->getParameters()[34];
    const auto before = stateOf(*p);
    mix->setValueNotifyingHost(0.2f);
    mode->setValueNotifyingHost(1.0f);
    process(*p, 2, 512, 2);
    process(*p, 2, 512, 2);
    EXPECT_NEAR(mix->getValue(), 0.2f, 1e-4);
    EXPECT_NEAR(mode->getValue(), 1.0f, 1e-4);
    EXPECT_FALSE(stateOf(*p) == before);

    // And the audio follows: with the wet signal in the mix the output is not the dry input
    // delayed by the latency (2646 samples, 86 past a whole number of these identical blocks);
    // once Mix has glided to 0 it is exactly that.
    const auto block = [&]
    {
        juce::AudioBuffer<float> buffer(2, 512);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample(c, i, 0.25f * std::sin(0.01f * float(i + 1) * float(c + 1)));
        juce::MidiBuffer midi;
        p->processBlock(buffer, midi);
        return buffer;
    };
    const auto dryError = [](const juce::AudioBuffer<float>& out)
    {
        double worst = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
            {
                const float dry = 0.25f * std::sin(0.01f * float((i - 86 + 512) % 512 + 1) * float(c + 1));
                worst = std::max(worst, double(std::abs(out.getSample(c, i) - dry)));
            }
        return worst;
    };
    for (int i = 0; i < 10; ++i)
        block();
    EXPECT_GT(dryError(block()), 1e-3);
    mix->setValueNotifyingHost(0.0f);
    for (int i = 0; i < 200; ++i)
        block();
    EXPECT_LT(dryError(block()), 1e-6);
}

TEST_F(Vst3Host, StateRoundTripsAndRefusalsKeepIt)
{
    auto a = load();
    ASSERT_NE(a, nullptr);
    a->getParameters()[29]->setValueNotifyingHost(0.3f);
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
    const juce::String notEngine = "<ZEQ4><Wendrel Name=\"Wendrel\" Mix=\"0.9\"/></ZEQ4>";
    for (const auto* block : {&other, &corrupt})
    {
        b->setStateInformation(block->getData(), int(block->getSize()));
        EXPECT_TRUE(waitForState(*b, saved));
    }
    b->setStateInformation(notEngine.toRawUTF8(), int(notEngine.getNumBytesAsUTF8()));
    EXPECT_TRUE(waitForState(*b, saved));
    // The host's copy of the values follows the restored state.
    const float expected = a->getParameters()[29]->getValue();
    for (int i = 0; i < 2000 && std::abs(b->getParameters()[29]->getValue() - expected) > 1e-4f; ++i)
    {
        pump();
        juce::Thread::sleep(5);
    }
    EXPECT_NEAR(b->getParameters()[29]->getValue(), expected, 1e-4);
}

TEST_F(Vst3Host, HandsOutTheNksExtensionObjects)
{
    auto p = load();
    ASSERT_NE(p, nullptr);
    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client(const VST3Client& client) override
        {
            component = static_cast<Steinberg::Vst::IComponent*>(client.getIComponentPtr());
        }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;
    p->getExtensions(visitor);
    auto* component = visitor.component;
    ASSERT_NE(component, nullptr);
    // The interface ids in their registry byte order.
    const Steinberg::TUID nks1 = INLINE_UID(0x4E93AF45, 0xA4904C68, 0xBF41B535, 0x443028AE);
    const Steinberg::TUID metadata = INLINE_UID(0x5F2E1675, 0x46C24B61, 0x87684487, 0x53E4FD07);
    const Steinberg::TUID other = INLINE_UID(0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10);
    for (const auto* iid : {&nks1, &metadata})
    {
        void* obj = nullptr;
        ASSERT_EQ(component->queryInterface(*iid, &obj), Steinberg::kResultOk);
        ASSERT_NE(obj, nullptr);
        auto* unknown = static_cast<Steinberg::FUnknown*>(obj);
        EXPECT_EQ(unknown->addRef(), 2u);
        EXPECT_EQ(unknown->release(), 1u);
        EXPECT_EQ(unknown->release(), 0u);
    }
    void* none = nullptr;
    EXPECT_NE(component->queryInterface(other, &none), Steinberg::kResultOk);
    EXPECT_EQ(none, nullptr);
}

TEST_F(Vst3Host, SavedStateListsTheFlangersAttributesInTheFixedOrder)
{
    auto p = load();
    ASSERT_NE(p, nullptr);
    const auto document = juce::parseXML(savedXml(*p));
    ASSERT_NE(document, nullptr);
    const auto* engine = document->getFirstChildElement();
    ASSERT_NE(engine, nullptr);
    const auto* wendrel = engine->getChildByName("Wendrel");
    ASSERT_NE(wendrel, nullptr);
    std::vector<std::string> names;
    for (int i = 0; i < wendrel->getNumAttributes(); ++i)
        names.push_back(wendrel->getAttributeName(i).toStdString());
    const std::vector<std::string> expected(std::begin(wendreltest::savedAttributeOrder),
                                            std::end(wendreltest::savedAttributeOrder));
    EXPECT_EQ(names, expected);
}

TEST_F(Vst3Host, SavesTheSameTextAsEarlierBuilds)
{
    auto p = load(48000.0, 512);
    ASSERT_NE(p, nullptr);
    p->prepareToPlay(48000.0, 512);
    EXPECT_EQ(savedXml(*p).toStdString(), wendreltest::savedDefaultState);
    for (int i = 0; i < 45; ++i)
        p->getParameters()[i]->setValueNotifyingHost(float((i * 37) % 101) / 100.0f);
    process(*p, 2, 512, 2);
    pump();
    EXPECT_EQ(savedXml(*p).toStdString(), wendreltest::savedAutomatedState);
}
