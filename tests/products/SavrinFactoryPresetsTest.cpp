// Every factory preset of the Savrin archive, listed: each loads into a Savrin instance, renders
// a second of noise with finite output and sounds unlike the defaults.

#include "products/Savrin/SavrinProduct.h"

#include "engine/savrin/SavrinProcessor.h"
#include "products/tapeeditor/ModulePresetFile.h"
#include "products/tapeeditor/PresetFolders.h"

#include "support/PresetChecks.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

using namespace zeq;

namespace
{

using zeq::test::allFinite;
using zeq::test::differenceRms;
using zeq::test::listTree;
using zeq::test::rms;

const std::vector<std::string> modulePresets = {
    "01 Warm Tape/Console Glue",
    "01 Warm Tape/Gentle Warmth",
    "01 Warm Tape/Half Speed Master",
    "01 Warm Tape/Hot Push",
    "01 Warm Tape/Soft Saturation",
    "01 Warm Tape/Studio Reel",
    "01 Warm Tape/Tape Bus",
    "01 Warm Tape/Wide Reel",
    "02 Lo-Fi Devices/Cassette Walkman",
    "02 Lo-Fi Devices/Dictaphone",
    "02 Lo-Fi Devices/Old Radio",
    "02 Lo-Fi Devices/Phone Call",
    "02 Lo-Fi Devices/Television Set",
    "02 Lo-Fi Devices/Toy Speaker",
    "02 Lo-Fi Devices/VHS Tracking",
    "02 Lo-Fi Devices/Vinyl Night",
    "03 Textures and Rooms/Bass Amp",
    "03 Textures and Rooms/Breathing Tape",
    "03 Textures and Rooms/Car Stereo",
    "03 Textures and Rooms/Dusty Attic",
    "03 Textures and Rooms/Paper Rustle",
    "03 Textures and Rooms/Pink Floor",
    "03 Textures and Rooms/Rain Sand",
    "03 Textures and Rooms/Velvet Haze",
};

const std::vector<std::string> tapePresets = {
    "Broadcast Cart", "Cassette Deck",    "Dictaphone",       "Half Speed",
    "Hot Saturation", "Studio Reference", "Vintage Portable", "Worn Reel",
};

// The output must differ from the defaults' by at least this fraction of the defaults' RMS
// (-20 dB): far above what a repeated render of the same settings gives.
constexpr double audibleDifference = 0.1;

constexpr int sampleRate = 48000;
constexpr int blockSize = 512;

// One second of stereo noise through a fresh instance, after the preset (none: the defaults).
std::vector<float> render(const char* preset, PresetScope scope, bool* loaded = nullptr)
{
    SavrinPlugin plugin;
    if (preset != nullptr)
    {
        String error;
        const bool ok = loadPresetFile(*plugin.findProcessor(), Path(preset), scope, &error);
        EXPECT_TRUE(ok) << preset << ": " << error.toStdString();
        if (loaded != nullptr)
            *loaded = ok;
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
    out.reserve(size_t(sampleRate) * 2);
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

class SavrinFactoryPresets : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    SavrinPlugin plugin; // mounts the product's archive
};

} // namespace

TEST_F(SavrinFactoryPresets, TheArchiveHoldsTheListedBanks)
{
    EXPECT_EQ(listTree(factoryPresetFolder), modulePresets);
    EXPECT_EQ(listTree(factoryTapePresetFolder), tapePresets);
    std::set<std::string> banks;
    for (const std::string& p : modulePresets)
        banks.insert(p.substr(0, p.find('/')));
    EXPECT_GE(banks.size(), 3u);
    EXPECT_GE(modulePresets.size(), 24u);
    EXPECT_GE(tapePresets.size(), 8u);
    EXPECT_EQ(modulePresets.front(), "01 Warm Tape/Console Glue");
}

TEST_F(SavrinFactoryPresets, EachRendersFiniteAndUnlikeTheDefaults)
{
    const std::vector<float> reference = render(nullptr, PresetScope::Module);
    ASSERT_TRUE(allFinite(reference));
    const double level = rms(reference);
    ASSERT_GT(level, 0.01);
    // The measure itself: the same settings twice come out the same.
    EXPECT_LT(differenceRms(render(nullptr, PresetScope::Module), reference) / level,
              audibleDifference / 10.0);

    struct Kind
    {
        const char* folder;
        const std::vector<std::string>* names;
        PresetScope scope;
    };
    for (const Kind& kind : {Kind{factoryPresetFolder, &modulePresets, PresetScope::Module},
                             Kind{factoryTapePresetFolder, &tapePresets, PresetScope::Tape}})
        for (const std::string& name : *kind.names)
        {
            const std::string file = std::string(kind.folder) + "/" + name + presetFileExtension;
            bool loaded = false;
            const std::vector<float> out = render(file.c_str(), kind.scope, &loaded);
            ASSERT_TRUE(loaded) << name;
            EXPECT_TRUE(allFinite(out)) << name;
            const double difference = differenceRms(out, reference) / level;
            EXPECT_GT(difference, audibleDifference) << name;
            // Useful: neither run away nor faded out (within 12 dB of the defaults).
            EXPECT_LT(rms(out), level * 4.0) << name;
            EXPECT_GT(rms(out), level / 4.0) << name;
            std::printf("%-40s difference %6.1f dB, level %6.1f dB\n", name.c_str(),
                        20.0 * std::log10(difference), 20.0 * std::log10(rms(out)));
        }
}
