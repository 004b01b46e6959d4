// The factory presets Omblix's archive holds, run through the shared factory-preset suite.

#include "OmblixEditorRig.h"
#include "TapeFactoryPresetSuite.h"

#include <string>
#include <vector>

namespace
{

// Each entry is a folder and a preset name joined by a slash: three folders with eight presets
// each, in alphabetical order. The strings have to match the archive's names letter for letter,
// the folder's number included.
const std::vector<std::string> modulePresetNames = {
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

// These names have no folder in front, unlike the module presets.
const std::vector<std::string> tapePresetNames = {
    "Broadcast Cart", "Cassette Deck",  "Clean Studio",     "Dictaphone",
    "Half Speed",     "Hot Saturation", "Vintage Portable", "Worn Reel",
};

// Tells the shared suite what is particular to Omblix. The suite receives the type and no object,
// so everything here is a nested type or a static member.
struct OmblixPresets
{
    using Plugin = zeq::OmblixPlugin;
    using Fixture = zeqtest::OmblixEditorTest;
    static const std::vector<std::string>& modulePresets() { return modulePresetNames; }
    static const std::vector<std::string>& tapePresets() { return tapePresetNames; }
    // Passes its arguments on unchanged, so the result and the error text are those of
    // loadPresetFile.
    static bool load(zeq::Element& element, const zeq::Path& file, zeq::PresetScope scope, zeq::String* error)
    {
        return zeq::loadPresetFile(element, file, scope, error);
    }
    static constexpr double distinctInKind = 0.03;
    static constexpr double distinctAcrossKinds = 0.0;
};

} // namespace

// Runs the suite's tests with OmblixPresets as their type, under names that begin with Omblix.
INSTANTIATE_TYPED_TEST_SUITE_P(Omblix, TapeFactoryPresets, OmblixPresets);
