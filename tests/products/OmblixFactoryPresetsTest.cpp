// Every factory preset of the Omblix archive, listed: each loads into an Omblix instance, renders
// a second of noise with finite output, sounds unlike the defaults and unlike every other preset
// of its kind, at a useful level.

#include "OmblixEditorRig.h"

#include "products/tapeeditor/ModulePresetFile.h"
#include "products/tapeeditor/PresetFolders.h"
#include "support/PresetChecks.h"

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
    "01 Classic Echo/Double Tracker",
    "01 Classic Echo/Dub Space",
    "01 Classic Echo/Four Head Cascade",
    "01 Classic Echo/Long Tail",
    "01 Classic Echo/Ping-Pong Wide",
    "01 Classic Echo/Single Slap",
    "01 Classic Echo/Studio Plate Echo",
    "01 Classic Echo/Warm Repeats",
    "02 Rhythmic and Synced/Dotted Eighth",
    "02 Rhythmic and Synced/Gallop",
    "02 Rhythmic and Synced/Half Time Bounce",
    "02 Rhythmic and Synced/Multiplied Groove",
    "02 Rhythmic and Synced/Quarter Note",
    "02 Rhythmic and Synced/Stereo Clock",
    "02 Rhythmic and Synced/Stutter Heads",
    "02 Rhythmic and Synced/Triplet Steps",
    "03 Lo-Fi and Worn/Broken Transport",
    "03 Lo-Fi and Worn/Demagnetized Reel",
    "03 Lo-Fi and Worn/Dusty Cassette",
    "03 Lo-Fi and Worn/Noise Reduced Tape",
    "03 Lo-Fi and Worn/Radio Echo",
    "03 Lo-Fi and Worn/Saturated Drive",
    "03 Lo-Fi and Worn/Warped Delay",
    "03 Lo-Fi and Worn/Worn Loop",
};

const std::vector<std::string> tapePresets = {
    "Broadcast Cart", "Cassette Deck",  "Clean Studio",     "Dictaphone",
    "Half Speed",     "Hot Saturation", "Vintage Portable", "Worn Reel",
};

// The output must differ from the defaults' by at least this fraction of the defaults' RMS
// (-20 dB): far above what a repeated render of the same settings gives.
constexpr double audibleDifference = 0.1;
// Two presets of a kind share the dry signal; their wet parts must still differ by this much
// (-30 dB), thrice what a repeated render may give.
constexpr double distinctDifference = 0.03;

constexpr int sampleRate = 48000;
constexpr int blockSize = 512;

// One second of stereo noise through a fresh instance, after the preset (none: the defaults).
std::vector<float> render(const std::string* file, PresetScope scope, bool* loaded = nullptr)
{
    OmblixPlugin plugin;
    if (file != nullptr)
    {
        String error;
        const bool ok = loadPresetFile(*plugin.findProcessor(), Path(file->c_str()), scope, &error);
        EXPECT_TRUE(ok) << *file << ": " << error.toStdString();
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

class OmblixFactoryPresets : public zeqtest::OmblixEditorTest
{
};

TEST_F(OmblixFactoryPresets, TheArchiveHoldsTheListedBanks)
{
    EXPECT_EQ(listTree(factoryPresetFolder), modulePresets);
    EXPECT_EQ(listTree(factoryTapePresetFolder), tapePresets);
    std::set<std::string> banks;
    for (const std::string& p : modulePresets)
        banks.insert(p.substr(0, p.find('/')));
    EXPECT_GE(banks.size(), 3u);
    EXPECT_GE(modulePresets.size(), 24u);
    EXPECT_GE(tapePresets.size(), 8u);
}

TEST_F(OmblixFactoryPresets, EachRendersFiniteDistinctAndUnlikeTheDefaults)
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
    {
        std::vector<std::vector<float>> outputs;
        for (const std::string& name : *kind.names)
        {
            SCOPED_TRACE(name);
            const std::string file = std::string(kind.folder) + "/" + name + presetFileExtension;
            bool loaded = false;
            outputs.push_back(render(&file, kind.scope, &loaded));
            const std::vector<float>& out = outputs.back();
            ASSERT_TRUE(loaded);
            EXPECT_TRUE(allFinite(out));
            EXPECT_GT(differenceRms(out, reference) / level, audibleDifference);
            // Useful: neither run away nor faded out (within 12 dB of the defaults).
            EXPECT_LT(rms(out), level * 4.0);
            EXPECT_GT(rms(out), level / 4.0);
        }
        for (std::size_t a = 0; a < outputs.size(); ++a)
            for (std::size_t b = a + 1; b < outputs.size(); ++b)
                EXPECT_GT(differenceRms(outputs[a], outputs[b]) / level, distinctDifference)
                    << (*kind.names)[a] << " and " << (*kind.names)[b];
    }
}

} // namespace
