// Every factory preset of the Wendrel archive, listed: each loads into a Wendrel instance,
// renders a second of noise with finite output and sounds unlike the defaults.

#include "TapePresetRig.h"

#include "products/tapeeditor/ModulePresetFile.h"
#include "products/tapeeditor/PresetFolders.h"

#include "support/PresetChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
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
    "01 Classic/Classic Drive",
    "01 Classic/Classic Tape Flange",
    "01 Classic/Gentle Sweep",
    "01 Classic/Manual Comb",
    "01 Classic/Studio Doubler",
    "01 Classic/Through Zero",
    "01 Classic/Vintage Reel",
    "01 Classic/Wide Stereo Flange",
    "02 Jet and Sweep/Deep Space",
    "02 Jet and Sweep/Fast Jet",
    "02 Jet and Sweep/Jet Engine",
    "02 Jet and Sweep/Metallic Ring",
    "02 Jet and Sweep/Negative Jet",
    "02 Jet and Sweep/Resonant Sweep",
    "02 Jet and Sweep/Slow Jet",
    "02 Jet and Sweep/Tidal Swing",
    "03 Chorus and Vibrato/Ensemble Width",
    "03 Chorus and Vibrato/Seasick",
    "03 Chorus and Vibrato/Shimmer Chorus",
    "03 Chorus and Vibrato/Slow Chorus",
    "03 Chorus and Vibrato/Tape Chorus",
    "03 Chorus and Vibrato/Tape Vibrato",
    "03 Chorus and Vibrato/Warble",
    "03 Chorus and Vibrato/Wobble Doubler",
    "04 Lo-Fi and Worn/Broken Deck",
    "04 Lo-Fi and Worn/Demagnetized",
    "04 Lo-Fi and Worn/Dusty Attic",
    "04 Lo-Fi and Worn/Lo-Fi Flange",
    "04 Lo-Fi and Worn/Noise Floor",
    "04 Lo-Fi and Worn/Saturated Push",
    "04 Lo-Fi and Worn/Warped Record",
    "04 Lo-Fi and Worn/Worn Cassette",
};

const std::vector<std::string> tapePresets = {
    "Broadcast Cart", "Cassette Deck",    "Clean Mastering",  "Dictaphone", "Half Speed",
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
    WendrelPlugin plugin;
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

class WendrelFactoryPresets : public zeqtest::TapePresetTest
{
};

} // namespace

TEST_F(WendrelFactoryPresets, TheArchiveHoldsTheListedBanks)
{
    EXPECT_EQ(listTree(factoryPresetFolder), modulePresets);
    EXPECT_EQ(listTree(factoryTapePresetFolder), tapePresets);
    std::set<std::string> banks;
    for (const std::string& p : modulePresets)
        banks.insert(p.substr(0, p.find('/')));
    EXPECT_GE(banks.size(), 3u);
    EXPECT_GE(modulePresets.size(), 24u);
    EXPECT_GE(tapePresets.size(), 8u);
    EXPECT_EQ(modulePresets.front(), "01 Classic/Classic Drive");
}

TEST_F(WendrelFactoryPresets, EachRendersFiniteAndUnlikeTheDefaults)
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
