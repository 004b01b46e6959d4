// The Savrin editor window on a plug-in object: sizes and backgrounds, the greying of sections and
// stages by their switches, the category pictures, the file control (name, arrows, menu, the
// user's own file), the texture mode switch, the host's parameter lookup and snapshots.

#include "products/Savrin/editor/SavrinEditor.h"
#include "TapeEditorSuite.h"
#include "products/Savrin/SavrinProduct.h"
#include "products/Savrin/editor/CustomNoiseSampleMenu.h"
#include "products/Savrin/editor/SampleStagePanels.h"
#include "products/Savrin/editor/SavrinLookAndFeel.h"
#include "products/Savrin/editor/SavrinPluginUI.h"

#include "engine/savrin/SavrinProcessor.h"
#include "products/tapeeditor/ModulePresetDisplay.h"
#include "products/tapeeditor/TapeResponseDisplay.h"
#include "products/tapeeditor/TapeSections.h"
#include "ui/displays/Footer.h"
#include "ui/displays/ImageDisplay.h"
#include "ui/displays/ScrollCurve.h"
#include "ui/resources/DisplayScale.h"
#include "ui/resources/ResourceLoading.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/FileChooserRunner.h"
#include "ui/widgets/ParamButton.h"
#include "ui/widgets/ParamLabel.h"
#include "ui/widgets/ParamSlider.h"
#include "ui/widgets/Slider.h"
#include "utils/files/VFSHolder.h"
#include "utils/prefs/Preferences.h"
#include "utils/xml/Streams.h"

#include "support/ImageSnapshots.h"
#include "support/MenuProbe.h"
#include "support/MessageLoop.h"
#include "support/TempFolder.h"
#include "support/WindowManagerAtoms.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include <unistd.h>

using namespace zeq;
using P = zeq::SavrinParam;
using zeqtest::pumpUntil;

namespace
{

// Both end in a slash, so tests can append "Folder/File.wav" directly.
const std::string noise = "$Resource/resource/noise/";
const std::string fir = "$Resource/resource/fir/";

// Answers the file chooser in place of the user.
class ChooserProbe : public FileChooserRunner
{
public:
    // Only stores the request and the callback. Nothing is answered until the test calls done,
    // which gives the editor the same gap a real asynchronous chooser would.
    void choose(const FileChooserRequest& request, Done d) override
    {
        asked = request;
        done = std::move(d);
    }

    FileChooserRequest asked;
    Done done;

private:
    // Declared last, so the probe is registered only while asked and done exist: they are built
    // before it and destroyed after it.
    ScopedFileChooserRunner scope{*this};
};

// The shared base supplies the plug-in, its processor, the ui pointer, open() and id(). What is
// added here are short routes to Savrin's two sample stages and to the paths they control.
class SavrinEditorWindow : public zeqtest::TapeEditorTest<SavrinProcessor, savrinProduct, SavrinPluginUI, P>
{
protected:
    // The user's own files are on the host's drives.
    SavrinEditorWindow() : TapeEditorTest(true) {}

    // The click arrives through the message loop.
    static void click(juce::Button& b)
    {
        b.triggerClick();
        zeqtest::pumpFor(40);
    }

    // These accessors go through ui, so a test must call open() first and must not use them after
    // ui.reset().
    SavrinEditor& panel() const { return *ui->getKnobPanel(); }
    TextureUI& texture() const { return *panel().getTexturePanel(); }
    SpeakerUI& speaker() const { return *panel().getSpeakerPanel(); }

    // Converted to std::string so that gtest can compare the path with a literal and print it on
    // failure.
    std::string samplePath() const { return processor->getSamplePath().toStdString(); }
    std::string speakerPath() const { return processor->getSpeakerPath().toStdString(); }
};

} // namespace

// Its menus highlight in the product's green.
TEST_F(SavrinEditorWindow, TheLookAndFeelHighlightsMenusInTheProductGreen)
{
    open();
    EXPECT_EQ(getSavrinLnF().findColour(juce::PopupMenu::highlightedBackgroundColourId),
              juce::Colour(0xff2d8246));
}

TEST_F(SavrinEditorWindow, SwitchesGreyTheirStages)
{
    open();
    // The strip's sections are the shared suite's; these are Savrin's stages.
    struct Case
    {
        P parameter;
        juce::Component* stage;
    };
    for (const Case& c : {Case{P::ApplyTexture, panel().getTexturePanel()},
                          Case{P::ApplySpeaker, panel().getSpeakerPanel()}})
    {
        // Off comes first, so the second pass is a real change. At off the alpha is stored as a
        // byte, 127 or 128 of 255, which reads back as about 0.498 or 0.502 and so lies within the
        // tolerance of 0.01 around 0.5.
        for (bool on : {false, true})
        {
            SCOPED_TRACE(std::to_string(int(c.parameter)) + (on ? " on" : " off"));
            // The switch is set on the processor and not through its button. The stage follows
            // once messages run, so the test waits for the state instead of reading it at once.
            processor->setBoolParameter(id(c.parameter), on);
            ASSERT_TRUE(pumpUntil([&] { return c.stage->isEnabled() == on; }));
            // Alpha is kept as a byte.
            EXPECT_NEAR(c.stage->getAlpha(), on ? 1.0f : 0.5f, 0.01f);
        }
    }

    // A greyed stage takes no input: its arrows and its name do nothing.
    processor->setBoolParameter(id(P::ApplySpeaker), false);
    // The calls below prove something only when the stage is already disabled, so the wait is
    // fatal if it runs out.
    ASSERT_TRUE(pumpUntil([&] { return !speaker().isEnabled(); }));
    zeqtest::MenuProbe menus;
    const std::string before = speakerPath();
    // Called directly on the file menu, past the arrow buttons, so the refusal has to come from
    // the menu itself and not just from a button that ignores clicks.
    speaker().getFileMenu()->step(false);
    speaker().getFileMenu()->showFileMenu();
    EXPECT_EQ(speakerPath(), before);
    EXPECT_TRUE(menus.isEmpty());
}

TEST_F(SavrinEditorWindow, CategoryPicturesFollowThePathWhoeverSetsIt)
{
    open();
    // The defaults: a machine texture and a speaker.
    ASSERT_TRUE(
        pumpUntil([&] { return texture().getCategoryImageName().toJuce().contains("b_noise-device.png"); }));
    EXPECT_TRUE(speaker().getCategoryImageName().toJuce().contains("b_ir-speakers.png"));

    // No Mine.wav is ever written here. The picture is chosen from the folder name within the
    // path, so it must be right even for a file that does not exist.
    const juce::File own = zeq::test::makeUniqueTempFolder("savrin-own");
    struct Case
    {
        bool speaker;
        std::string path;
        const char* picture;
    };
    // The folder name decides, wherever it stands on the disk: the user's own "Machines" gets the
    // device picture. Case counts, so "machines" falls back to the analogue picture, as does an
    // empty path; the speaker stage falls back to its speakers picture.
    for (const Case& c : {Case{false, noise + "Machines/VHS.wav", "_color/b_noise-device.png"},
                          Case{false, noise + "Creative/Paper.wav", "_color/b_noise-static.png"},
                          Case{false, noise + "Classic/Pink.wav", "_color/b_noise-analog.png"},
                          Case{false, own.getFullPathName().toStdString() + "/Machines/Mine.wav",
                               "_color/b_noise-device.png"},
                          Case{false, own.getFullPathName().toStdString() + "/machines/Mine.wav",
                               "_color/b_noise-analog.png"},
                          Case{false, "", "_color/b_noise-analog.png"},
                          Case{true, fir + "Devices/Radio.wav", "_color/b_ir-devices.png"},
                          Case{true, fir + "Microphones/Old Mic.wav", "_color/b_ir-mics.png"},
                          Case{true, fir + "Speakers/Car AM.wav", "_color/b_ir-speakers.png"},
                          Case{true, "", "_color/b_ir-speakers.png"}})
    {
        SCOPED_TRACE(c.path);
        // The two stages are different classes, so one side is cast to the shared base to give the
        // conditional a common type.
        SampleStagePanel& stage = c.speaker ? static_cast<SampleStagePanel&>(speaker()) : texture();
        if (c.speaker)
            processor->setSpeakerPath(String(c.path));
        else
            processor->setSamplePath(String(c.path));
        const juce::String expected = "$Resource/resource/assets/" + juce::String(c.picture);
        ASSERT_TRUE(pumpUntil([&] { return stage.getCategoryImageName().toJuce() == expected; }));
        const juce::Image shown = stage.getCategoryPicture()->getImage();
        EXPECT_TRUE(shown.isValid());
        // Comparing two juce::Image objects asks whether they share the same pixel data. The stage
        // must therefore show the cached picture itself; an equal copy would fail.
        EXPECT_EQ(shown, loadCachedImage(Path(String::fromJuce(expected)), true));
    }
    own.deleteRecursively();
}

TEST_F(SavrinEditorWindow, NameAndArrowsStepThroughTheFactoryFiles)
{
    open();
    CustomNoiseSampleMenu& menu = *texture().getFileMenu();
    // The next button ends at 102 + 24 = 126, the full width of the control. The name runs from 5
    // to 115 and so reaches 13 pixels under that button.
    EXPECT_EQ(menu.getBounds(), juce::Rectangle<int>(0, 124, 126, 24));
    EXPECT_EQ(menu.getNameLabel()->getBounds(), juce::Rectangle<int>(5, 0, 110, 24));
    EXPECT_EQ(menu.getNextButton()->getBounds(), juce::Rectangle<int>(102, 0, 24, 24));
    ASSERT_TRUE(pumpUntil([&] { return menu.getNameLabel()->getText() == "Tape 1"; }));

    // The path is already new when click() returns, while the name may follow later and is waited
    // for.
    click(*menu.getNextButton());
    EXPECT_EQ(samplePath(), noise + "Machines/Tape 2.wav");
    ASSERT_TRUE(pumpUntil([&] { return menu.getNameLabel()->getText() == "Tape 2"; }));
    click(*menu.getPreviousButton());
    EXPECT_EQ(samplePath(), noise + "Machines/Tape 1.wav");

    // White is the last file of its folder, so the next step crosses into the following folder,
    // Creative, and takes its first file.
    processor->setSamplePath(String(noise + "Classic/White.wav"));
    click(*menu.getNextButton());
    EXPECT_EQ(samplePath(), noise + "Creative/Breathing.wav");
    EXPECT_NE(processor->getTexture(), nullptr);

    // Walkman is the last file of the last folder. The step stops there and does not wrap round to
    // the first.
    processor->setSamplePath(String(noise + "Machines/Walkman.wav"));
    click(*menu.getNextButton());
    EXPECT_EQ(samplePath(), noise + "Machines/Walkman.wav");

    processor->setSamplePath(String());
    ASSERT_TRUE(pumpUntil([&] { return menu.getNameLabel()->getText() == "None"; }));

    // With no file chosen there is no position to step from, so next starts at the first file of
    // the first folder.
    CustomNoiseSampleMenu& speakerMenu = *speaker().getFileMenu();
    processor->setSpeakerPath(String());
    click(*speakerMenu.getNextButton());
    EXPECT_EQ(speakerPath(), fir + "Devices/Dictaphone.wav");
    EXPECT_TRUE(processor->hasSpeakerResponse());
}

TEST_F(SavrinEditorWindow, FileMenuListsTheTreeTicksTheCurrentFileAndAppliesTheChoice)
{
    open();
    zeqtest::MenuProbe menus;
    CustomNoiseSampleMenu& menu = *speaker().getFileMenu();
    // A known current file fixes which rows must be ticked: Speaker M and the folder that holds
    // it.
    processor->setSpeakerPath(String(fir + "Speakers/Speaker M.wav"));
    menu.showFileMenu();
    ASSERT_FALSE(menus.isEmpty());
    const auto& options = menus.last().options;
    EXPECT_EQ(options.getMinimumWidth(), 50);
    EXPECT_EQ(options.getMaximumNumColumns(), 3);
    EXPECT_EQ(options.getStandardItemHeight(), 22);
    EXPECT_EQ(options.getTargetComponent(), &menu);

    // Stays 0 if the row is never found. That is checked before the pick, because answering 0
    // would only dismiss the menu.
    int speakerS = 0;
    int ownFile = 0;
    std::vector<std::string> folders;
    int files = 0;
    // The rows come as a flat list with a depth. Folders are the submenu rows, factory files lie
    // at depth 1, and the item for the user's own file is found by its text.
    for (const auto& row : zeqtest::MenuProbe::rows(menus.last().menu))
    {
        if (row.submenu)
        {
            folders.push_back(row.text);
            // A folder is ticked when the current file lies in it, so the tick leads the user down
            // to the file.
            EXPECT_EQ(row.ticked, row.text == "Speakers") << row.text;
        }
        else if (!row.separator && row.depth == 1)
        {
            ++files;
            EXPECT_EQ(row.ticked, row.text == "Speaker M") << row.text;
            if (row.text == "Speaker S")
                speakerS = row.id;
            // A dismissed popup reports 0, so no file may have that id.
            EXPECT_GE(row.id, 2);
        }
        else if (row.text == "Choose a File...")
            ownFile = row.id;
    }
    EXPECT_EQ(folders, (std::vector<std::string>{"Devices", "Microphones", "Speakers"}));
    // 28 files over the three folders. Adding or removing a factory speaker file changes this sum.
    EXPECT_EQ(files, 11 + 8 + 9);
    EXPECT_EQ(ownFile, CustomNoiseSampleMenu::ownFileItemId);

    // Dismissing changes nothing; a pick loads the file.
    menus.answer(0);
    EXPECT_EQ(speakerPath(), fir + "Speakers/Speaker M.wav");
    ASSERT_NE(speakerS, 0);
    menus.answer(speakerS);
    EXPECT_EQ(speakerPath(), fir + "Speakers/Speaker S.wav");
    EXPECT_TRUE(processor->hasSpeakerResponse());

    // A click on the name opens the menu too.
    const std::size_t before = menus.shown.size();
    // The event names the label as its component but is handed to the menu's mouseDown, the way
    // JUCE passes a child's click to a parent that listens to it.
    auto* label = menu.getNameLabel();
    const auto centre = label->getLocalBounds().getCentre().toFloat();
    menu.mouseDown(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), centre,
                                    juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f,
                                    0.0f, 0.0f, 0.0f, label, label, juce::Time::getCurrentTime(), centre,
                                    juce::Time::getCurrentTime(), 1, false));
    EXPECT_EQ(menus.shown.size(), before + 1);
}

TEST_F(SavrinEditorWindow, TheUsersOwnFileIsChosenAsynchronouslyAndOversizedFilesAreRefused)
{
    open();
    zeqtest::MenuProbe menus;
    ChooserProbe chooser;
    CustomNoiseSampleMenu& menu = *texture().getFileMenu();
    const juce::File folder = zeq::test::makeUniqueTempFolder("savrin-user");
    // A copy of a factory texture, written out of the resource volume.
    const juce::File mine = folder.getChildFile("Mine.wav");
    {
        // The factory file lives in the mounted resource volume and has no path on the disk, so
        // its bytes are read through a stream and written out.
        std::unique_ptr<zeq::InputStream> in(Path(noise + "Classic/Pink.wav").createInputStream());
        ASSERT_NE(in, nullptr);
        juce::MemoryBlock bytes(size_t(in->getLength()));
        ASSERT_EQ(in->read(bytes.getData(), int(bytes.getSize())), int(bytes.getSize()));
        ASSERT_TRUE(mine.replaceWithData(bytes.getData(), bytes.getSize()));
    }
    const juce::File huge = folder.getChildFile("Huge.wav");
    ASSERT_TRUE(mine.copyFileTo(huge));
    // Grows the copy to 67,108,865 bytes, one more than 64 MiB. Its beginning is still that of a
    // readable WAV file, so the size alone sets it apart from Mine.wav.
    ASSERT_EQ(::truncate(huge.getFullPathName().toRawUTF8(), 64 * 1024 * 1024 + 1), 0);

    const std::string before = samplePath();
    menu.showFileMenu();
    menus.answer(CustomNoiseSampleMenu::ownFileItemId);
    // Shows that the item opened the chooser, and stops the test before an empty callback could be
    // called.
    ASSERT_TRUE(bool(chooser.done));
    EXPECT_TRUE(chooser.asked.patterns.contains("*.wav"));
    EXPECT_FALSE(chooser.asked.save);
    chooser.done(juce::File()); // cancelled
    EXPECT_EQ(samplePath(), before);

    // Each round opens the menu and picks the item again, which gives the probe a new request and
    // callback to answer.
    menu.showFileMenu();
    menus.answer(CustomNoiseSampleMenu::ownFileItemId);
    chooser.done(huge);
    // A refused file leaves the earlier path in place; the stage is not emptied.
    EXPECT_EQ(samplePath(), before);

    menu.showFileMenu();
    menus.answer(CustomNoiseSampleMenu::ownFileItemId);
    chooser.done(mine);
    // A user's file is kept by its full path on the disk, unlike the factory files with their
    // "$Resource" prefix.
    EXPECT_EQ(samplePath(), mine.getFullPathName().toStdString());
    EXPECT_NE(processor->getTexture(), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return menu.getNameLabel()->getText() == "Mine"; }));
    // From a file of its own the arrows walk its folder: Huge comes before Mine but is refused,
    // so the step goes back to the first factory file.
    click(*menu.getPreviousButton());
    EXPECT_EQ(samplePath(), noise + "Classic/Analog.wav");
    folder.deleteRecursively();
}

TEST_F(SavrinEditorWindow, TextureModeSwitchShowsOnForBeforeTheTape)
{
    open();
    ParamButton& mode = *texture().getModeSwitch();
    // The switch shows the reverse of the value: 1 reads as off and 0 as on. Starting from 1 makes
    // the click a change to 0.
    processor->setIntParameter(id(P::SampleMode), 1);
    ASSERT_TRUE(pumpUntil([&] { return !mode.getToggleState(); }));
    click(mode);
    EXPECT_EQ(processor->getIntParameter(id(P::SampleMode)), 0);
    EXPECT_TRUE(mode.getToggleState());
    EXPECT_EQ(mode.getTooltip(), "Process texture before or after tape");
}

TEST_F(SavrinEditorWindow, HostParameterUnderTheMouse)
{
    SavrinPluginUI& window = open();
    // The result is an index into the host's parameter list, or -1 where the component belongs to
    // no host parameter. The fixed numbers, 39 here and 31 for the mode switch, pin the order of
    // that list, so a parameter inserted before them shifts both.
    EXPECT_EQ(window.getControlParameterIndex(*panel().getAmountKnob()), 39);
    EXPECT_EQ(window.getControlParameterIndex(*panel().getLeftReel()), -1);
    EXPECT_EQ(window.getControlParameterIndex(*panel().getTexturePanel()), -1);
    // A child of a parameter widget answers for it; the path parameters are not the host's.
    EXPECT_EQ(window.getControlParameterIndex(*texture().getFileMenu()->getNameLabel()), -1);
    EXPECT_EQ(window.getControlParameterIndex(*texture().getModeSwitch()), 31);
}

TEST_F(SavrinEditorWindow, SnapshotsOfEachSize)
{
    for (bool expanded : {false, true})
    {
        // Set before open(), since the window takes its size from this preference when it is made.
        Preferences::instance()->setBool(String("ui.expanded"), expanded);
        SavrinPluginUI& window = open();
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        // Feeds 40 blocks of 512 samples of a sine. The phase runs on from block to block through
        // i * 512 + s, so there is no jump at the block edges; one cycle takes about 109 samples.
        for (int i = 0; i < 40; ++i)
        {
            for (int c = 0; c < 2; ++c)
                for (int s = 0; s < 512; ++s)
                    buffer.setSample(c, s, 0.4f * std::sin(float(i * 512 + s) * 0.0576f));
            plugin->processBlock(buffer, midi);
            // Runs messages after every fourth block, ten times in all, so that the displays can
            // take up the signal before the picture is made.
            if (i % 4 == 0)
                zeqtest::pumpFor(25);
        }
        const juce::Image image = zeqtest::renderComponent(window);
        EXPECT_EQ(image.getHeight(), expanded ? 656 : 435);
        ASSERT_TRUE(zeqtest::writeSnapshot(image, juce::File(ZEQ_SNAPSHOT_DIR),
                                           expanded ? "savrin_editor_max.png" : "savrin_editor_min.png"));

        // The background with the controls over it, not the plain grey fill.
        EXPECT_FALSE(zeqtest::mostlyTheGreyFill(image));
        // Closes the window so that the next pass builds a new one with the other preference.
        ui.reset();
    }
}

namespace
{

TEST_F(SavrinEditorWindow, TapePresetBarShowsItsMenuAndNameAndLoadsTheTapeSettingsOnly)
{
    // The bar's position below is that of the expanded window, so the preference has to be set
    // before the window opens.
    Preferences::instance()->setBool(String("ui.expanded"), true);
    SavrinPluginUI& window = open();
    TapeModulePresetDisplay* found = window.getKnobPanel()->getTapePresetDisplay();
    ASSERT_NE(found, nullptr);
    TapeModulePresetDisplay& tape = *found;
    EXPECT_TRUE(tape.isVisible());
    // Measured in the window's own coordinates, so moving any parent of the bar shows up here as
    // well.
    EXPECT_EQ(window.getLocalArea(&tape, tape.getLocalBounds()), juce::Rectangle<int>(807, 386, 254, 26));
    EXPECT_TRUE(tape.getMenuButton().isVisible());
    EXPECT_EQ(tape.getMenuButton().getBounds(), juce::Rectangle<int>(0, 0, 35, 26));
    EXPECT_EQ(tape.getFactoryFolder().toStdString(), "$Resource/resource/tapepresets");
    // The beginning of this path depends on the user's home folder, so only its end is compared.
    EXPECT_TRUE(tape.getUserFolder().toStdString().ends_with("ZEQ/Savrin/Tape User Presets/"))
        << tape.getUserFolder().toStdString();
    EXPECT_EQ(tape.getNameLabel().findColour(juce::Label::textColourId), juce::Colour(0xff424242));
    EXPECT_FLOAT_EQ(tape.getNameLabel().getFont().getHeight(), 19.0f);

    // A factory tape preset sets the tape machine and names itself; the mix and the texture keep
    // their values.
    processor->setFloatParameter(id(P::Mix), 0.4f);
    processor->setFloatParameter(id(P::SampleGain), -6.0f);
    const Path file("$Resource/resource/tapepresets/Worn Reel.fxps");
    ASSERT_TRUE(tape.loadPreset(file)) << tape.lastError().toStdString();
    EXPECT_FLOAT_EQ(processor->getFloatParameter(id(P::Speed)), 1.0f);
    EXPECT_FLOAT_EQ(processor->getFloatParameter(id(P::DegradeDepth)), 0.6f);
    EXPECT_FLOAT_EQ(processor->getFloatParameter(id(P::NoiseMod)), 0.5f);
    EXPECT_FLOAT_EQ(processor->getFloatParameter(id(P::Mix)), 0.4f);
    EXPECT_FLOAT_EQ(processor->getFloatParameter(id(P::SampleGain)), -6.0f);
    EXPECT_EQ(tape.getCurrentPresetPath().toStdString(), file.toStdString());
    // The path is set as soon as the load returns, but the label may follow through the message
    // loop.
    ASSERT_TRUE(pumpUntil([&] { return tape.getNameLabel().getText() == "Worn Reel"; }))
        << tape.getNameLabel().getText();
}

} // namespace

namespace
{

// An array at namespace scope, because it is passed on as a template argument and that needs
// static storage. The small window's background comes first, then the expanded one's.
constexpr const char* savrinBackgrounds[] = {"_bkg_min.png", "_bkg_max.png"};

using SavrinParts = TapeEditorPartsOf<SavrinEditorWindow, SavrinPlugin, SavrinPluginUI, SavrinProcessor,
                                      SavrinParam, true, &getSavrinLnF, savrinBackgrounds>;

} // namespace

// Runs the shared tape editor tests on the Savrin types named in SavrinParts. A change to that
// shared suite is therefore also tested on this editor.
INSTANTIATE_TYPED_TEST_SUITE_P(Savrin, TapeEditorParts, SavrinParts);
