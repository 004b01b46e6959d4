// The Yelmor window's preset bars: the module bar in the tool bar and the tape bar of the knob
// panel, with the chorus's own tape set (the wow stays: it is the chorus depth and rate).

#include "YelmorEditorRig.h"

#include "products/Yelmor/editor/YelmorEditor.h"
#include "products/Yelmor/editor/YelmorTapeParameterIds.h"
#include "products/tapeeditor/ABToolBar.h"
#include "products/tapeeditor/ModulePresetDisplay.h"
#include "products/tapeeditor/ParameterLocks.h"

#include "support/TempFolder.h"

#include <map>

using namespace zeq;
using P = zeq::YelmorParam;

namespace
{

// Adds a temporary folder for preset files to the Yelmor rig. The folder is made when a test first
// needs it, so tests that write nothing leave nothing to remove.
class YelmorEditorPresets : public yelmortest::YelmorEditorTest
{
protected:
    void TearDown() override
    {
        // A default-constructed juce::File does not exist, so this is skipped when no folder was
        // made.
        if (folder.exists())
            folder.deleteRecursively();
        // The override hides the rig's own TearDown, which has to be called for the window and
        // plug-in to be cleared away.
        yelmortest::YelmorEditorTest::TearDown();
    }

    // A tape preset file holding the attributes given, with the version attribute unless < 0.
    Path writePreset(const std::map<std::string, std::string>& attributes, int version)
    {
        if (!folder.exists())
            folder = zeq::test::makeUniqueTempFolder("yelmor-presets");
        // The XML is put together as plain text and values go in unescaped, so they must not hold
        // quotes, ampersands or angle brackets. A test passes numbers as strings.
        juce::String text("<ModulePreset>\n    <Yelmor Name=\"Yelmor\"");
        for (const auto& [name, value] : attributes)
            text << " " << name << "=\"" << value << "\"";
        // A negative version leaves the attribute out, while 0 writes it. The loader has to cope
        // with both forms.
        if (version >= 0)
            text << " YelmorVersion=\"" << version << "\"";
        text << "/>\n</ModulePreset>\n";
        // The counter rises before use, giving "Tape 1.fxps", "Tape 2.fxps" and so on. A test that
        // writes several presets therefore loads a new path each time.
        const juce::File file = folder.getChildFile("Tape " + juce::String(++files) + ".fxps");
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(file.replaceWithText(text));
        return Path(String::fromJuce(file.getFullPathName()));
    }

    float value(P p) const { return processor->getFloatParameter(id(p)); }

    juce::File folder;
    int files = 0;
};

TEST_F(YelmorEditorPresets, BarsWithTheYelmorFoldersAndColours)
{
    YelmorPluginUI& window = open();
    ABToolBar& toolBar = *window.getToolBar();
    EXPECT_EQ(toolBar.getBounds(), juce::Rectangle<int>(0, 0, 1130, 45));
    ModulePresetDisplay& module = toolBar.getPresetDisplay();
    // Compares the end of the path alone, as the beginning depends on the user's home folder. The
    // factory folders lie inside the mounted archive and can be compared whole.
    EXPECT_TRUE(module.getUserFolder().toStdString().ends_with("ZEQ/Yelmor/User Presets/"));
    EXPECT_EQ(module.getFactoryFolder().toStdString(), "$Resource/resource/presets");
    EXPECT_EQ(module.getNameLabel().findColour(juce::Label::textColourId), juce::Colour(0xffb86546));

    TapeModulePresetDisplay& tape = *window.getKnobPanel()->getTapePresetDisplay();
    // The tape bar sits inside the knob panel, so its position is converted to window coordinates
    // first.
    EXPECT_EQ(inWindow(tape), juce::Rectangle<int>(807, 386, 254, 26));
    EXPECT_TRUE(tape.getUserFolder().toStdString().ends_with("ZEQ/Yelmor/Tape User Presets/"));
    EXPECT_EQ(tape.getFactoryFolder().toStdString(), "$Resource/resource/tapepresets");
    EXPECT_EQ(tape.getNameLabel().findColour(juce::Label::textColourId), juce::Colour(0xff424242));
    EXPECT_FLOAT_EQ(tape.getNameLabel().getFont().getHeight(), 19.0f);
    EXPECT_EQ(tape.getNameLabel().getJustificationType(),
              juce::Justification(juce::Justification::centredLeft));
    EXPECT_EQ(tape.getTapeParameterNames().size(), 24u);
}

// The file names tape parameters and chorus, gain and mix parameters alike, all with values unlike
// the current ones. What changes afterwards shows which names the tape bar accepts.
TEST_F(YelmorEditorPresets, ATapePresetSetsTheTapeMachineOnly)
{
    YelmorEditor& panel = *open().getKnobPanel();
    // Every parameter away from its default in the file.
    const Path file = writePreset({{"MagneticHardness", "0.3"},
                                   {"Hysteresis", "0.6"},
                                   {"Speed", "0.4"},
                                   {"FlutterMod", "0.7"},
                                   {"NoiseRate", "42"},
                                   {"LowLatencyMode", "1"},
                                   {"ApplyCompander", "1"},
                                   {"OutputPad", "-6"},
                                   {"WowMod", "0.9"},
                                   {"WowRate", "1.2"},
                                   {"Voices", "3"},
                                   {"Delay", "0.008"},
                                   {"Feedback", "-0.5"},
                                   {"Spread", "0.2"},
                                   {"ApplyFeedbackCompensation", "0"},
                                   {"InputGain", "6"},
                                   {"OutputGain", "-6"},
                                   {"Drive", "12"},
                                   {"Mix", "0.5"},
                                   {"ApplyNoiseGate", "0"}},
                                  1);
    // Thickness is left out of the file, as Spacing is. Unlocked, it would return to its default;
    // the lock has to keep the 0.5 set on the next line.
    setParameterLocked(*processor, id(P::Thickness), true);
    processor->setFloatParameter(id(P::Thickness), 0.5f);
    ASSERT_TRUE(panel.getTapePresetDisplay()->loadPreset(file))
        << panel.getTapePresetDisplay()->lastError().toStdString();

    EXPECT_FLOAT_EQ(value(P::MagneticHardness), 0.3f);
    EXPECT_FLOAT_EQ(value(P::Hysteresis), 0.6f);
    EXPECT_FLOAT_EQ(value(P::Speed), 0.4f);
    EXPECT_FLOAT_EQ(value(P::FlutterMod), 0.7f);
    // The rate and the pad are compared with a small tolerance instead of exactly.
    EXPECT_NEAR(value(P::NoiseRate), 42.0f, 1e-3f);
    EXPECT_NEAR(value(P::OutputPad), -6.0f, 1e-3f);
    EXPECT_TRUE(processor->getBoolParameter(id(P::LowLatencyMode)));
    EXPECT_TRUE(processor->getBoolParameter(id(P::ApplyCompander)));
    // Missing from the file: back to the default; locked: kept.
    EXPECT_FLOAT_EQ(value(P::Spacing), 0.0f);
    EXPECT_FLOAT_EQ(value(P::Thickness), 0.5f);

    // The chorus, the gains, drive, mix and the gate keep their values.
    EXPECT_FLOAT_EQ(value(P::WowMod), 0.1f);
    EXPECT_FLOAT_EQ(value(P::WowRate), 0.1f);
    // The file asks for 3 voices, yet the default of 8 stays. The same holds for the other values
    // in this group, which are the defaults and not those of the file.
    EXPECT_EQ(processor->getIntParameter(id(P::Voices)), 8);
    EXPECT_FLOAT_EQ(value(P::Delay), 0.001f);
    EXPECT_FLOAT_EQ(value(P::Feedback), 0.0f);
    EXPECT_FLOAT_EQ(value(P::Spread), 1.0f);
    EXPECT_TRUE(processor->getBoolParameter(id(P::ApplyFeedbackCompensation)));
    EXPECT_FLOAT_EQ(value(P::InputGain), 0.0f);
    EXPECT_FLOAT_EQ(value(P::OutputGain), 0.0f);
    EXPECT_FLOAT_EQ(value(P::Drive), 0.0f);
    EXPECT_FLOAT_EQ(value(P::Mix), 1.0f);
    EXPECT_TRUE(processor->getBoolParameter(id(P::ApplyNoiseGate)));
    // A successful load also makes the file the bar's current preset.
    EXPECT_EQ(panel.getTapePresetDisplay()->getCurrentPresetPath().toStdString(), file.toStdString());
}

// Files with version 0 or no version hold Hysteresis on an older scale: 0.25 loads as 0.5 and 1
// stays 1, as a square root gives. From version 1 on the number is taken as stored, so 0.25 stays
// 0.25 and 0.7 stays 0.7.
TEST_F(YelmorEditorPresets, AnOlderTapePresetConvertsTheMagneticResistance)
{
    YelmorEditor& panel = *open().getKnobPanel();
    struct Case
    {
        int version; // < 0: no version attribute
        float stored;
        float applied;
    };
    for (const Case& c : {Case{-1, 0.25f, 0.5f}, Case{0, 0.25f, 0.5f}, Case{0, 1.0f, 1.0f},
                          Case{1, 0.25f, 0.25f}, Case{2, 0.7f, 0.7f}})
    {
        // Names the version in a failure message. Two cases share version 0, so the expected value
        // is needed to tell them apart.
        SCOPED_TRACE(c.version);
        const Path file = writePreset({{"Hysteresis", juce::String(c.stored).toStdString()}}, c.version);
        ASSERT_TRUE(panel.getTapePresetDisplay()->loadPreset(file));
        EXPECT_NEAR(value(P::Hysteresis), c.applied, 1e-6f);
    }
}

TEST_F(YelmorEditorPresets, AForeignFileChangesNothing)
{
    YelmorEditor& panel = *open().getKnobPanel();
    if (!folder.exists())
        folder = zeq::test::makeUniqueTempFolder("yelmor-presets");
    // Written by hand because writePreset() puts out a Yelmor element, and here the element has to
    // belong to another product.
    const juce::File file = folder.getChildFile("Other.fxps");
    ASSERT_TRUE(
        file.replaceWithText("<ModulePreset><Wendrel Name=\"Wendrel\" Speed=\"0.2\"/></ModulePreset>"));
    // Differs from the 0.2 in the file, so a load that applied the value before refusing the file
    // would be noticed.
    processor->setFloatParameter(id(P::Speed), 0.9f);
    EXPECT_FALSE(panel.getTapePresetDisplay()->loadPreset(Path(String::fromJuce(file.getFullPathName()))));
    // A refused file has to leave a message for the user as well as return false.
    EXPECT_FALSE(panel.getTapePresetDisplay()->lastError().isEmpty());
    EXPECT_FLOAT_EQ(value(P::Speed), 0.9f);
}

} // namespace
