// Every factory preset of the Yelmor archive, listed: each loads into a Yelmor instance (a tape
// preset through the chorus's tape set), renders a second of noise with finite output, sounds
// unlike the defaults and unlike every other preset.

#include "YelmorEditorRig.h"

#include "products/Yelmor/editor/YelmorTapeParameterIds.h"
#include "products/tapeeditor/ModulePresetFile.h"
#include "products/tapeeditor/PresetFolders.h"
#include "support/PresetChecks.h"

#include <cstdio>
#include <set>
#include <string>

using namespace zeq;

namespace
{

using zeq::test::allFinite;
using zeq::test::differenceRms;
using zeq::test::listTree;
using zeq::test::rms;

const std::vector<std::string> modulePresets = {
    "01 Classic/Classic Tape Chorus",
    "01 Classic/Gentle Doubler",
    "01 Classic/Lush Ensemble",
    "01 Classic/Studio Chorus",
    "01 Classic/Subtle Width",
    "01 Classic/Vintage String Machine",
    "01 Classic/Warm Reel",
    "01 Classic/Wide Stereo",
    "02 Vibrato and Flange/Fast Shimmer",
    "02 Vibrato and Flange/Jet Chorus",
    "02 Vibrato and Flange/Negative Comb",
    "02 Vibrato and Flange/Resonant Chorus",
    "02 Vibrato and Flange/Rotary Wobble",
    "02 Vibrato and Flange/Seasick",
    "02 Vibrato and Flange/Slow Drift",
    "02 Vibrato and Flange/Tape Vibrato",
    "03 Lo-Fi and Worn/Broken Deck",
    "03 Lo-Fi and Worn/Demagnetized",
    "03 Lo-Fi and Worn/Dictaphone Choir",
    "03 Lo-Fi and Worn/Dusty Attic",
    "03 Lo-Fi and Worn/Noisy Ensemble",
    "03 Lo-Fi and Worn/Saturated Chorus",
    "03 Lo-Fi and Worn/Warped Record",
    "03 Lo-Fi and Worn/Worn Cassette",
};

const std::vector<std::string> tapePresets = {
    "Broadcast Cart", "Cassette Deck",    "Dictaphone",       "Half Speed",
    "Hot Saturation", "Studio Reference", "Vintage Portable", "Worn Reel",
};

// A preset's output differs from the defaults' (and from another preset's) by at least this
// fraction of the defaults' RMS (-20 dB).
constexpr double audibleDifference = 0.1;
constexpr int sampleRate = 48000;
constexpr int blockSize = 512;

// One second of stereo noise through a fresh instance, after the preset (none: the defaults).
std::vector<float> render(const std::string* file, PresetScope scope)
{
    YelmorPlugin plugin;
    if (file != nullptr)
    {
        PresetDocument preset;
        String error;
        Element& element = *plugin.findProcessor();
        const bool ok = readPresetFile(Path(file->c_str()), element.getTypeName(), preset, &error) &&
                        applyPresetNode(element, *preset.node, preset.version, Path(file->c_str()), scope,
                                        &error, yelmorTapePresetParameterNames());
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

class YelmorFactoryPresets : public yelmortest::YelmorEditorTest
{
};

} // namespace

TEST_F(YelmorFactoryPresets, TheArchiveHoldsTheListedBanks)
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

TEST_F(YelmorFactoryPresets, EachRendersFiniteAndUnlikeTheDefaultsAndTheOthers)
{
    const std::vector<float> reference = render(nullptr, PresetScope::Module);
    ASSERT_TRUE(allFinite(reference));
    const double level = rms(reference);
    ASSERT_GT(level, 0.01);
    EXPECT_LT(differenceRms(render(nullptr, PresetScope::Module), reference) / level,
              audibleDifference / 10.0);

    struct Kind
    {
        const char* folder;
        const std::vector<std::string>* names;
        PresetScope scope;
    };
    std::vector<std::pair<std::string, std::vector<float>>> outputs;
    for (const Kind& kind : {Kind{factoryPresetFolder, &modulePresets, PresetScope::Module},
                             Kind{factoryTapePresetFolder, &tapePresets, PresetScope::Tape}})
        for (const std::string& name : *kind.names)
        {
            const std::string file = std::string(kind.folder) + "/" + name + presetFileExtension;
            std::vector<float> out = render(&file, kind.scope);
            ASSERT_FALSE(out.empty()) << name;
            EXPECT_TRUE(allFinite(out)) << name;
            const double difference = differenceRms(out, reference) / level;
            EXPECT_GT(difference, audibleDifference) << name;
            // Useful: neither run away nor faded out (within 12 dB of the defaults).
            EXPECT_LT(rms(out), level * 4.0) << name;
            EXPECT_GT(rms(out), level / 4.0) << name;
            std::printf("%-40s difference %6.1f dB, level %6.1f dB\n", name.c_str(),
                        20.0 * std::log10(difference), 20.0 * std::log10(rms(out)));
            outputs.emplace_back(name, std::move(out));
        }
    for (std::size_t a = 0; a < outputs.size(); ++a)
        for (std::size_t b = a + 1; b < outputs.size(); ++b)
            EXPECT_GT(differenceRms(outputs[a].second, outputs[b].second) / level, audibleDifference)
                << outputs[a].first << " and " << outputs[b].first;
}
