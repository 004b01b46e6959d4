// The factory presets Yelmor's archive holds, run through the shared factory-preset suite.

#include "TapeFactoryPresetSuite.h"
#include "YelmorEditorRig.h"
#include "products/Yelmor/editor/YelmorTapeParameterIds.h"

#include <string>
#include <vector>

namespace
{

// Entries are a folder and a preset name joined by a slash, eight in each of the three numbered
// folders.
const std::vector<std::string> modulePresetNames = {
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

// Plain names with no folder part, unlike the module presets above.
const std::vector<std::string> tapePresetNames = {
    "Broadcast Cart", "Cassette Deck",    "Dictaphone",       "Half Speed",
    "Hot Saturation", "Studio Reference", "Vintage Portable", "Worn Reel",
};

// The traits type that the shared suite is instantiated with. It supplies the plug-in and fixture
// types, the expected names, the loader and two limits, so the tests themselves need no Yelmor
// code.
struct YelmorPresets
{
    using Plugin = zeq::YelmorPlugin;
    using Fixture = yelmortest::YelmorEditorTest;
    static const std::vector<std::string>& modulePresets() { return modulePresetNames; }
    static const std::vector<std::string>& tapePresets() { return tapePresetNames; }
    static bool load(zeq::Element& element, const zeq::Path& file, zeq::PresetScope scope, zeq::String* error)
    {
        // A tape preset goes through the chorus's own tape set.
        zeq::PresetDocument preset;
        // The && matters: preset.node is dereferenced once the read has succeeded, and a failed
        // read returns false with the element not yet touched. The version read from the file goes
        // along, since older files need their values converted. The name list at the end keeps
        // parameters outside the tape set as they are.
        return zeq::readPresetFile(file, element.getTypeName(), preset, error) &&
               zeq::applyPresetNode(element, *preset.node, preset.version, file, scope, error,
                                    zeq::yelmorTapePresetParameterNames());
    }
    static constexpr double distinctInKind = 0.0;
    static constexpr double distinctAcrossKinds = 0.1;
};

} // namespace

// The first argument becomes the prefix of the test names, which tells these runs from other
// products' runs of the same suite.
INSTANTIATE_TYPED_TEST_SUITE_P(Yelmor, TapeFactoryPresets, YelmorPresets);
