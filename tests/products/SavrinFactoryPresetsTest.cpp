// The factory presets Savrin's archive holds, run through the shared factory-preset suite.

#include "TapeFactoryPresetSuite.h"
#include "engine/savrin/SavrinProcessor.h"
#include "products/Savrin/SavrinProduct.h"
#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

namespace
{

// Each entry is a category folder, a slash and the preset's name, eight to a folder. A preset
// added to the archive, renamed or moved to another folder needs the same change here.
const std::vector<std::string> modulePresetNames = {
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

// These names are flat, with no category folder before them.
const std::vector<std::string> tapePresetNames = {
    "Broadcast Cart", "Cassette Deck",    "Dictaphone",       "Half Speed",
    "Hot Saturation", "Studio Reference", "Vintage Portable", "Worn Reel",
};

// An instance of the product mounts its archive.
class SavrinArchive : public ::testing::Test
{
protected:
    // Comes before the plugin so that JUCE is initialised first and shut down last.
    juce::ScopedJuceInitialiser_GUI gui;
    zeq::SavrinPlugin plugin;
};

// Carries the product's types, name lists and loader into the typed suite as static members. The
// suite reaches them at compile time through its type parameter, so no object of this type is
// needed.
struct SavrinPresets
{
    using Plugin = zeq::SavrinPlugin;
    using Fixture = SavrinArchive;
    // Returns a reference to the list above, which lives as long as the program.
    static const std::vector<std::string>& modulePresets() { return modulePresetNames; }
    static const std::vector<std::string>& tapePresets() { return tapePresetNames; }
    // Passes everything through unchanged, the error pointer included, and returns the loader's
    // own verdict.
    static bool load(zeq::Element& element, const zeq::Path& file, zeq::PresetScope scope, zeq::String* error)
    {
        return zeq::loadPresetFile(element, file, scope, error);
    }
    static constexpr double distinctInKind = 0.0;
    static constexpr double distinctAcrossKinds = 0.0;
};

} // namespace

// The tests are defined with the suite; this line creates them for SavrinPresets under the prefix
// "Savrin".
INSTANTIATE_TYPED_TEST_SUITE_P(Savrin, TapeFactoryPresets, SavrinPresets);
