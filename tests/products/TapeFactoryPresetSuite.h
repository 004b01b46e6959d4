#pragma once

// Every factory preset of a tape product's archive, listed: each loads into an instance of the
// product, renders a second of noise with finite output at a useful level and sounds unlike the
// defaults, and where the product asks, unlike the other presets. One suite, instantiated per
// product with a description of it:
//   struct Presets
//   {
//       using Plugin = ...;   // the product's plug-in
//       using Fixture = ...;  // a test fixture under which its archive is mounted
//       static const std::vector<std::string>& modulePresets();  // listed as the archive holds them
//       static const std::vector<std::string>& tapePresets();
//       static bool load(zeq::Element&, const zeq::Path&, zeq::PresetScope, zeq::String* error);
//       static constexpr double distinctInKind;     // how far apart two presets of a kind sound, or 0
//       static constexpr double distinctAcrossKinds; // how far apart any two presets sound, or 0
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(<Product>, TapeFactoryPresets, Presets);

#include "products/tapeeditor/ModulePresetFile.h"
#include "products/tapeeditor/PresetFolders.h"
#include "support/PresetChecks.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace tapepresets
{

// The output must differ from the defaults' by at least this fraction of the defaults' RMS
// (-20 dB): far above what a repeated render of the same settings gives.
constexpr double audibleDifference = 0.1;

constexpr int sampleRate = 48000;
constexpr int blockSize = 512;

// One second of stereo noise through a fresh instance, after the preset (none: the defaults);
// empty when the preset does not load.
template <typename Presets> std::vector<float> render(const std::string* file, zeq::PresetScope scope)
{
    typename Presets::Plugin plugin;
    if (file != nullptr)
    {
        zeq::String error;
        const bool ok = Presets::load(*plugin.findProcessor(), zeq::Path(file->c_str()), scope, &error);
        EXPECT_TRUE(ok) << *file << ": " << error.toStdString();
        if (!ok)
            return {};
    }
    plugin.setRateAndBufferSizeDetails(sampleRate, blockSize);
    plugin.prepareToPlay(sampleRate, blockSize);
    std::uint32_t seed = 12345;
    auto noise = [&seed]
    {
        seed = seed * 214013u + 2531011u;
        return float((seed >> 16) & 0x7fff) / 32767.0f - 0.5f;
    };
    std::vector<float> out;
    out.reserve(std::size_t(sampleRate) * 2);
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    for (int done = 0; done < sampleRate; done += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample(c, i, noise());
        plugin.processBlock(buffer, midi);
        for (int i = 0; i < blockSize; ++i)
            for (int c = 0; c < 2; ++c)
                out.push_back(buffer.getSample(c, i));
    }
    return out;
}

} // namespace tapepresets

template <typename Presets> class TapeFactoryPresets : public Presets::Fixture
{
};

TYPED_TEST_SUITE_P(TapeFactoryPresets);

TYPED_TEST_P(TapeFactoryPresets, TheArchiveHoldsTheListedBanks)
{
    const auto& modulePresets = TypeParam::modulePresets();
    const auto& tapePresets = TypeParam::tapePresets();
    EXPECT_EQ(zeq::test::listTree(zeq::factoryPresetFolder), modulePresets);
    EXPECT_EQ(zeq::test::listTree(zeq::factoryTapePresetFolder), tapePresets);
    std::set<std::string> banks;
    for (const std::string& p : modulePresets)
        banks.insert(p.substr(0, p.find('/')));
    EXPECT_GE(banks.size(), 3u);
    EXPECT_GE(modulePresets.size(), 24u);
    EXPECT_GE(tapePresets.size(), 8u);
}

TYPED_TEST_P(TapeFactoryPresets, EachRendersFiniteAndUnlikeTheDefaults)
{
    using zeq::test::differenceRms;
    using zeq::test::rms;
    const std::vector<float> reference = tapepresets::render<TypeParam>(nullptr, zeq::PresetScope::Module);
    ASSERT_TRUE(zeq::test::allFinite(reference));
    const double level = rms(reference);
    ASSERT_GT(level, 0.01);
    // The measure itself: the same settings twice come out the same.
    EXPECT_LT(differenceRms(tapepresets::render<TypeParam>(nullptr, zeq::PresetScope::Module), reference) /
                  level,
              tapepresets::audibleDifference / 10.0);

    struct Kind
    {
        const char* folder;
        const std::vector<std::string>* names;
        zeq::PresetScope scope;
    };
    struct Output
    {
        std::string name;
        std::vector<float> samples;
    };
    std::vector<Output> all;
    for (const Kind& kind :
         {Kind{zeq::factoryPresetFolder, &TypeParam::modulePresets(), zeq::PresetScope::Module},
          Kind{zeq::factoryTapePresetFolder, &TypeParam::tapePresets(), zeq::PresetScope::Tape}})
    {
        const std::size_t first = all.size();
        for (const std::string& name : *kind.names)
        {
            SCOPED_TRACE(name);
            const std::string file = std::string(kind.folder) + "/" + name + zeq::presetFileExtension;
            std::vector<float> out = tapepresets::render<TypeParam>(&file, kind.scope);
            ASSERT_FALSE(out.empty());
            EXPECT_TRUE(zeq::test::allFinite(out));
            const double difference = differenceRms(out, reference) / level;
            EXPECT_GT(difference, tapepresets::audibleDifference);
            // Useful: neither run away nor faded out (within 12 dB of the defaults).
            EXPECT_LT(rms(out), level * 4.0);
            EXPECT_GT(rms(out), level / 4.0);
            std::printf("%-40s difference %6.1f dB, level %6.1f dB\n", name.c_str(),
                        20.0 * std::log10(difference), 20.0 * std::log10(rms(out)));
            all.push_back({name, std::move(out)});
        }
        // Two presets of a kind share the dry signal; where the product asks, their wet parts
        // still differ by this much.
        if (TypeParam::distinctInKind > 0.0)
        {
            for (std::size_t a = first; a < all.size(); ++a)
                for (std::size_t b = a + 1; b < all.size(); ++b)
                    EXPECT_GT(differenceRms(all[a].samples, all[b].samples) / level,
                              TypeParam::distinctInKind)
                        << all[a].name << " and " << all[b].name;
        }
    }
    if (TypeParam::distinctAcrossKinds > 0.0)
    {
        for (std::size_t a = 0; a < all.size(); ++a)
            for (std::size_t b = a + 1; b < all.size(); ++b)
                EXPECT_GT(differenceRms(all[a].samples, all[b].samples) / level,
                          TypeParam::distinctAcrossKinds)
                    << all[a].name << " and " << all[b].name;
    }
}

REGISTER_TYPED_TEST_SUITE_P(TapeFactoryPresets, TheArchiveHoldsTheListedBanks,
                            EachRendersFiniteAndUnlikeTheDefaults);
