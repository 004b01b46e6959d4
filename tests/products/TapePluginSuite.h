#pragma once

// What every tape product's plug-in object does the same way, as a host drives it in-process: it
// follows its record, a state round trip restores every host parameter and saves the same chunk,
// a mono input feeds both sides of the stereo engine, and rendering with host automation on the
// audio thread allocates nothing; it exports its parameters bound, reports the latency its record
// gives, and takes a state without its processor in its stride. One suite, instantiated per
// product with a description of it:
//   struct Parts
//   {
//       using Plugin = ...;                      // the product's plug-in class
//       static const zeq::TapeProduct& product(); // its product (record, names)
//       // The low-latency switch set by the host reaches the element with the next block.
//       static constexpr bool lowLatencyWaitsForABlock = ...;
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(<Product>, TapePluginParts, Parts);

#include "TapeLatencyFigures.h"
#include "TapeRecordChecks.h"

#include "host/plugin/ExportedPluginParameter.h"
#include "host/plugin/StateChunk.h"
#include "host/tapeproduct/TapeProductPlugin.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/processing/Engine.h"
#include "support/AllocationCounter.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

namespace tapeplugin
{

inline std::string stateText(juce::AudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return zeq::StateChunk::read(block.getData(), block.getSize()).text;
}

// The host index of the parameter exported under name; -1 without one.
inline int hostIndexOf(const zeq::TapeProduct& product, const char* name)
{
    for (int i = 0; i < product.record.hostParameters; ++i)
        if (const char* exported = zeq::tapeExportName(product, static_cast<std::size_t>(i));
            exported != nullptr && std::strcmp(exported, name) == 0)
            return i;
    return -1;
}

// The host index of the parameter of registry id `id`; -1 without one.
inline int hostIndexOfId(zeq::Plugin& p, unsigned id)
{
    for (int i = 0; i < p.getNumExportedParameters(); ++i)
        if (p.getExportedParameter(i)->getParameterId() == id)
            return i;
    return -1;
}

// One block of a tone through the plug-in; every output sample is finite.
inline void render(juce::AudioProcessor& p, int channels, int frames)
{
    juce::AudioBuffer<float> buffer(channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample(c, i, 0.25f * std::sin(0.01f * float(i + 1) * float(c + 1)));
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            ASSERT_TRUE(std::isfinite(buffer.getSample(c, i))) << c << " " << i;
}

inline void prepare(juce::AudioProcessor& p, double rate, int block)
{
    p.setRateAndBufferSizeDetails(rate, block);
    p.prepareToPlay(rate, block);
}

inline void setEveryHostParameter(juce::AudioProcessor& p, int count, std::mt19937& generator)
{
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < count; ++i)
        p.getParameters()[i]->setValue(unit(generator));
}

} // namespace tapeplugin

template <typename Parts> class TapePluginParts : public ::testing::Test
{
protected:
    using Plugin = typename Parts::Plugin;
    static const zeq::TapeProductRecord& record() { return Parts::product().record; }

    juce::ScopedJuceInitialiser_GUI gui;
};

// A fixture of a product's own plug-in tests: JUCE's message thread is this one.
class TapePluginFixture : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};

TYPED_TEST_SUITE_P(TapePluginParts);

TYPED_TEST_P(TapePluginParts, ExportsEveryHostParameterBoundAndStartsUnmodified)
{
    const zeq::TapeProduct& product = TypeParam::product();
    const int count = this->record().hostParameters;
    typename TypeParam::Plugin p;
    ASSERT_EQ(p.getNumExportedParameters(), count);
    ASSERT_EQ(p.getParameters().size(), count);
    for (int i = 0; i < count; ++i)
    {
        EXPECT_TRUE(p.getExportedParameter(i)->isBound()) << i;
        // Hosts shown the registry names see them whole, however little room they offer.
        if (!this->record().hostSeesDisplayNames)
            EXPECT_EQ(p.getParameters()[i]->getName(4),
                      juce::String(zeq::tapeExportName(product, static_cast<std::size_t>(i))))
                << i;
    }
    EXPECT_EQ(p.getName(), juce::String(this->record().name));
    EXPECT_TRUE(std::isinf(p.getTailLengthSeconds()));
    EXPECT_TRUE(p.hasEditor());
    ASSERT_NE(p.findProcessor(), nullptr);
    EXPECT_FALSE(p.engine->isModified());
    EXPECT_FALSE(p.findProcessor()->isModified());

    // A second instance exports the same ids, the type is registered once, and both play.
    typename TypeParam::Plugin q;
    ASSERT_EQ(q.getNumExportedParameters(), count);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(q.getExportedParameter(i)->getParameterId(), p.getExportedParameter(i)->getParameterId())
            << i;
    EXPECT_TRUE(zeq::ElementRegistry::instance().contains(zeq::String(this->record().name)));
    for (typename TypeParam::Plugin* plugin : {&p, &q})
    {
        tapeplugin::prepare(*plugin, 44100.0, 256);
        tapeplugin::render(*plugin, 2, 256);
    }
}

TYPED_TEST_P(TapePluginParts, LatencyFollowsRateAndLowLatencyMode)
{
    const zeq::TapeProductRecord& record = this->record();
    const bool switched = record.latency != zeq::TapeLatencyRule::none;
    using Plugin = typename TypeParam::Plugin;
    const auto lowLatencyIndex = [](Plugin& p)
    {
        const int index = tapeplugin::hostIndexOfId(p, TypeParam::product().lowLatencyParameterId());
        EXPECT_GE(index, 0);
        return index;
    };
    {
        Plugin fresh;
        EXPECT_EQ(fresh.getLatencySamples(), 0);
    }
    for (const double rate : taperecord::latencyRates)
    {
        Plugin p;
        tapeplugin::prepare(p, rate, 512);
        zeqtest::pumpPending();
        EXPECT_EQ(p.getLatencySamples(), taperecord::latencyOf(record, rate, false)) << rate;
        if (!switched)
            continue;
        // Switched from the host, the latency follows on the message thread without a prepare.
        const int index = lowLatencyIndex(p);
        ASSERT_GE(index, 0);
        p.getParameters()[index]->setValueNotifyingHost(1.0f);
        if (TypeParam::lowLatencyWaitsForABlock)
            tapeplugin::render(p, 2, 64);
        zeqtest::pumpPending();
        EXPECT_EQ(p.getLatencySamples(), taperecord::latencyOf(record, rate, true)) << rate;
    }
    {
        // Prepared again at another rate, it reports that rate's.
        Plugin p;
        tapeplugin::prepare(p, 44100.0, 512);
        tapeplugin::prepare(p, 48000.0, 512);
        zeqtest::pumpPending();
        EXPECT_EQ(p.getLatencySamples(), taperecord::latencyOf(record, 48000.0, false));
    }
    if (!switched)
        return;
    // Before the first prepare the switch changes nothing, set by the host or on the element.
    Plugin unprepared;
    const int index = lowLatencyIndex(unprepared);
    ASSERT_GE(index, 0);
    unprepared.getParameters()[index]->setValueNotifyingHost(1.0f);
    zeqtest::pumpPending();
    EXPECT_EQ(unprepared.getLatencySamples(), 0);
    unprepared.findProcessor()->setBoolParameter(TypeParam::product().lowLatencyParameterId(), true);
    zeqtest::pumpPending();
    EXPECT_EQ(unprepared.getLatencySamples(), 0);
}

// A state that holds an engine without the product's processor leaves the latency as it was
// (a new rate included), plays, takes host values and saves.
TYPED_TEST_P(TapePluginParts, AStateWithoutItsProcessorIsHarmless)
{
    typename TypeParam::Plugin p;
    tapeplugin::prepare(p, 44100.0, 256);
    const std::string text = "<ZEQ4><Engine Name=\"Engine\"/></ZEQ4>";
    p.setStateInformation(text.data(), int(text.size()));
    EXPECT_EQ(p.findProcessor(), nullptr);
    const int latency = taperecord::latencyOf(this->record(), 44100.0, false);
    EXPECT_EQ(p.getLatencySamples(), latency);
    p.prepareToPlay(48000.0, 256);
    EXPECT_EQ(p.getLatencySamples(), latency);
    tapeplugin::render(p, 2, 256);
    const int mix = tapeplugin::hostIndexOf(TypeParam::product(), "Mix");
    ASSERT_GE(mix, 0);
    p.getParameters()[mix]->setValueNotifyingHost(0.5f);
    tapeplugin::render(p, 2, 256);
    EXPECT_FALSE(tapeplugin::stateText(p).empty());
}

// The figures the build and the host tests take from the record are the plug-in's.
TYPED_TEST_P(TapePluginParts, FollowsItsRecord)
{
    taperecord::expectPluginFollowsRecord<typename TypeParam::Plugin>(TypeParam::product());
}

TYPED_TEST_P(TapePluginParts, AStateRoundTripRestoresEveryHostParameter)
{
    const int count = this->record().hostParameters;
    std::mt19937 generator(17);
    typename TypeParam::Plugin a;
    tapeplugin::setEveryHostParameter(a, count, generator);
    const std::string text = tapeplugin::stateText(a);
    const std::string name = this->record().name;
    EXPECT_NE(text.find("<" + name), std::string::npos);
    EXPECT_NE(text.find(name + "Version=\"1\""), std::string::npos);

    typename TypeParam::Plugin b;
    juce::MemoryBlock block;
    a.getStateInformation(block);
    b.setStateInformation(block.getData(), int(block.getSize()));
    // The state keeps values as decimal text: a curved mapping may move the last digits.
    for (int i = 0; i < count; ++i)
        EXPECT_NEAR(b.getParameters()[i]->getValue(), a.getParameters()[i]->getValue(), 1e-5f)
            << zeq::tapeExportName(TypeParam::product(), static_cast<std::size_t>(i));
    EXPECT_FALSE(b.engine->isModified());
    EXPECT_FALSE(b.findProcessor()->isModified());

    // What a restored plug-in saves restores to itself exactly.
    const std::string restored = tapeplugin::stateText(b);
    typename TypeParam::Plugin c;
    c.setStateInformation(restored.data(), int(restored.size()));
    EXPECT_EQ(tapeplugin::stateText(c), restored);
}

TYPED_TEST_P(TapePluginParts, SavedStateRestoresToTheSameChunkFromTheFirstSave)
{
    const int count = this->record().hostParameters;
    std::mt19937 generator(99);
    for (int round = 0; round < 8; ++round)
    {
        SCOPED_TRACE(round);
        typename TypeParam::Plugin a;
        a.setRateAndBufferSizeDetails(48000.0, 256);
        a.prepareToPlay(48000.0, 256);
        tapeplugin::setEveryHostParameter(a, count, generator);
        juce::AudioBuffer<float> buffer(2, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        a.processBlock(buffer, midi); // the host's values reach the element
        juce::MemoryBlock first;
        a.getStateInformation(first);

        typename TypeParam::Plugin b;
        b.setStateInformation(first.getData(), int(first.getSize()));
        juce::MemoryBlock second;
        b.getStateInformation(second);
        EXPECT_TRUE(first == second) << tapeplugin::stateText(a) << "\n" << tapeplugin::stateText(b);
    }
}

TYPED_TEST_P(TapePluginParts, LayoutsAndAMonoInputFeedingBothSides)
{
    typename TypeParam::Plugin p;
    const auto layout = [](const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add(in);
        l.outputBuses.add(out);
        return l;
    };
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    EXPECT_TRUE(p.checkBusesLayoutSupported(layout(mono, mono)));
    EXPECT_TRUE(p.checkBusesLayoutSupported(layout(mono, stereo)));
    EXPECT_TRUE(p.checkBusesLayoutSupported(layout(stereo, stereo)));
    EXPECT_FALSE(p.checkBusesLayoutSupported(layout(stereo, mono)));

    ASSERT_TRUE(p.setBusesLayout(layout(mono, stereo)));
    p.setRateAndBufferSizeDetails(48000.0, 512);
    p.prepareToPlay(48000.0, 512);
    juce::MidiBuffer midi;
    long phase = 0;
    // Whatever the host leaves in the second channel is replaced by the input.
    const auto block = [&]
    {
        juce::AudioBuffer<float> buffer(2, 512);
        for (int i = 0; i < 512; ++i, ++phase)
        {
            buffer.setSample(0, i, 0.5f * std::sin(0.05f * float(phase)));
            buffer.setSample(1, i, 123.0f);
        }
        p.processBlock(buffer, midi);
        return buffer;
    };

    // With the defaults both sides carry the input, each through its own half of the machine.
    double left = 0.0, right = 0.0;
    for (int b = 0; b < 20; ++b)
    {
        const juce::AudioBuffer<float> out = block();
        for (int i = 0; i < 512; ++i)
        {
            ASSERT_TRUE(std::isfinite(out.getSample(0, i)));
            ASSERT_TRUE(std::isfinite(out.getSample(1, i)));
            left += std::abs(out.getSample(0, i));
            right += std::abs(out.getSample(1, i));
        }
    }
    EXPECT_GT(left, 1.0);
    EXPECT_GT(right, 1.0);
    EXPECT_NEAR(left / right, 1.0, 0.5);

    // Dry only, both sides are the one input, sample for sample.
    const int mix = tapeplugin::hostIndexOf(TypeParam::product(), "Mix");
    ASSERT_GE(mix, 0);
    p.getParameters()[mix]->setValue(0.0f);
    for (int b = 0; b < 100; ++b)
    {
        const juce::AudioBuffer<float> out = block();
        if (b < 99)
            continue;
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ(out.getSample(1, i), out.getSample(0, i)) << i;
    }
}

TYPED_TEST_P(TapePluginParts, RenderingWithHostAutomationAllocatesNothing)
{
    if (!zeqtest::AllocationCounter::available())
        GTEST_SKIP() << "needs a sanitizer's allocation hooks";
    const int count = this->record().hostParameters;
    typename TypeParam::Plugin p;
    p.setRateAndBufferSizeDetails(48000.0, 512);
    p.prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize(256);
    std::mt19937 generator(5);
    const auto render = [&]
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample(c, i, 0.25f * std::sin(0.01f * float(i + c)));
        // As a host does on its audio thread: every parameter, then the block.
        tapeplugin::setEveryHostParameter(p, count, generator);
        midi.clear();
        p.processBlock(buffer, midi);
    };
    for (int block = 0; block < 20; ++block) // warm up: first-use work of the render path
        render();
    zeqtest::AllocationCounter::clear();
    {
        zeqtest::AllocationCounter::Scope counting;
        for (int block = 0; block < 50; ++block)
            render();
    }
    EXPECT_EQ(zeqtest::AllocationCounter::count(), 0);
}

// A host's "reset to default" leaves the sound as a fresh instance has it: every host parameter's
// reported default is the value a fresh instance holds, before and after an engine replacement.
TYPED_TEST_P(TapePluginParts, ReportsTheValuesOfAFreshInstanceAsItsDefaults)
{
    const int count = this->record().hostParameters;
    typename TypeParam::Plugin fresh;
    const auto expectDefaultsOf = [&](juce::AudioProcessor& p, const char* when)
    {
        for (int i = 0; i < count; ++i)
            EXPECT_NEAR(p.getParameters()[i]->getDefaultValue(), fresh.getParameters()[i]->getValue(), 1e-6f)
                << zeq::tapeExportName(TypeParam::product(), static_cast<std::size_t>(i)) << " " << when;
    };
    expectDefaultsOf(fresh, "fresh");
    // Restored from another's state, with other values: the defaults stay. (The tempo switch
    // stays: it maps the rates and times it syncs to notes.)
    typename TypeParam::Plugin other, restored;
    std::mt19937 generator(3);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < count; ++i)
        if (std::strcmp(zeq::tapeExportName(TypeParam::product(), static_cast<std::size_t>(i)), "SyncToHost") != 0)
            other.getParameters()[i]->setValue(unit(generator));
    juce::MemoryBlock block;
    other.getStateInformation(block);
    restored.setStateInformation(block.getData(), int(block.getSize()));
    expectDefaultsOf(restored, "restored");
    // A host resetting every parameter to its default has a fresh instance's values.
    for (int i = 0; i < count; ++i)
        restored.getParameters()[i]->setValueNotifyingHost(restored.getParameters()[i]->getDefaultValue());
    for (int i = 0; i < count; ++i)
        EXPECT_NEAR(restored.getParameters()[i]->getValue(), fresh.getParameters()[i]->getValue(), 1e-6f)
            << zeq::tapeExportName(TypeParam::product(), static_cast<std::size_t>(i)) << " reset";
}

REGISTER_TYPED_TEST_SUITE_P(TapePluginParts, ExportsEveryHostParameterBoundAndStartsUnmodified,
                            LatencyFollowsRateAndLowLatencyMode, AStateWithoutItsProcessorIsHarmless,
                            FollowsItsRecord, ReportsTheValuesOfAFreshInstanceAsItsDefaults,
                            AStateRoundTripRestoresEveryHostParameter,
                            SavedStateRestoresToTheSameChunkFromTheFirstSave,
                            LayoutsAndAMonoInputFeedingBothSides,
                            RenderingWithHostAutomationAllocatesNothing);
