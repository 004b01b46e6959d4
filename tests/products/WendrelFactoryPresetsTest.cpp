// The factory presets Wendrel's archive holds, run through the shared factory-preset suite.

#include "TapeFactoryPresetSuite.h"
#include "TapePresetRig.h"

#include <string>
#include <vector>

namespace
{

// Each entry is a folder, a slash and the preset's name, with no file extension. There are four
// numbered folders of eight presets each, and the entries run alphabetically within a folder, so a
// new preset belongs at its sorted place.
const std::vector<std::string> modulePresetNames = {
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

// Unlike the module presets these are bare names without a folder part, also in alphabetical
// order.
const std::vector<std::string> tapePresetNames = {
    "Broadcast Cart", "Cassette Deck",    "Clean Mastering",  "Dictaphone", "Half Speed",
    "Hot Saturation", "Studio Reference", "Vintage Portable", "Worn Reel",
};

// Passed to the shared suite as a type, never as an object, so everything in it is static or a
// type alias.
struct WendrelPresets
{
    using Plugin = zeq::WendrelPlugin;
    using Fixture = zeqtest::TapePresetTest;
    static const std::vector<std::string>& modulePresets() { return modulePresetNames; }
    static const std::vector<std::string>& tapePresets() { return tapePresetNames; }
    // Scope and error pointer go through unchanged, and the loader's own result comes back.
    static bool load(zeq::Element& element, const zeq::Path& file, zeq::PresetScope scope, zeq::String* error)
    {
        return zeq::loadPresetFile(element, file, scope, error);
    }
    static constexpr double distinctInKind = 0.0;
    static constexpr double distinctAcrossKinds = 0.0;
};

} // namespace

// The suite's tests are written once against a type parameter, and this line creates them for
// Wendrel; the first argument prefixes their names and must differ from other instantiations
// linked into the same program.
INSTANTIATE_TYPED_TEST_SUITE_P(Wendrel, TapeFactoryPresets, WendrelPresets);
