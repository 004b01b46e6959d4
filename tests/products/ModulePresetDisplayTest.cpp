// The preset bars on a Wendrel plug-in: the menu with its ids and ticks, loading and saving
// through the file dialogs, stepping, the name with its modified mark, the layout, and pictures
// of the bars over the Wendrel background.

#include "TapePresetRig.h"

#include "products/Wendrel/editor/WendrelLookAndFeel.h"
#include "products/tapeeditor/ABToolBar.h"
#include "products/tapeeditor/ModulePresetDisplay.h"
#include "products/tapeeditor/PresetFolders.h"
#include "ui/resources/DisplayScale.h"
#include "ui/resources/ResourceLoading.h"
#include "ui/widgets/FileChooserRunner.h"

#include "../ui/widgets/WidgetTestSupport.h"
#include "support/ImageSnapshots.h"
#include "support/MenuProbe.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace zeq;
using P = zeq::WendrelParam;
using zeqtest::MenuProbe;
using zeqtest::TapePresetTest;

namespace
{

// Answers file dialogs in tests: records each request and gives the result later.
struct FileDialogProbe : FileChooserRunner
{
    // Registers the probe as the runner through the scope member. Members are built in declaration
    // order, so the request list and the callback exist before the scope refers to this object,
    // and the scope is gone again before they are destroyed.
    FileDialogProbe() : scope(*this) {}
    void choose(const FileChooserRequest& r, Done d) override
    {
        requests.push_back(r);
        // Holds one callback only. A second request before an answer replaces the first one's
        // callback, which then never runs, while both requests stay in the list.
        done = std::move(d);
    }
    void answer(const juce::File& f)
    {
        // Takes the callback out of the member before running it. A callback that opens another
        // dialog stores its new one without it being cleared afterwards, and a second answer to
        // the same request does nothing.
        Done d = std::move(done);
        done = nullptr;
        if (d)
            d(f);
    }
    std::vector<FileChooserRequest> requests;
    Done done;
    // Keep this the last member: it is destroyed first, while the list and the callback are still
    // there.
    ScopedFileChooserRunner scope;
};

// Fixture with a small preset tree on disk: three factory presets in "01 Classic" and "02 Jet"
// plus "Jet 10", and one user preset. Menu answers come from one probe and file dialog answers
// from the other, so nothing waits for a user. The tests check the processor's parameters and
// properties as well as the bars' own labels.
class PresetDisplayTest : public TapePresetTest
{
protected:
    void SetUp() override
    {
        TapePresetTest::SetUp();
        // These three share one Mix value, so the tests tell them apart by the stored path. "Jet
        // 2" and "Jet 10" differ between number order and plain text order, where "Jet 10" would
        // come first.
        for (const char* f : {"factory/01 Classic/Classic Drive.fxps", "factory/01 Classic/Wide.fxps",
                              "factory/02 Jet/Jet 2.fxps"})
            writePreset(f, {{"Mix", "0.5"}});
        // The only preset here that holds Speed, so a Speed of 0.5 shows that this one was really
        // applied and not just named.
        writePreset("factory/02 Jet/Jet 10.fxps", {{"Mix", "0.25"}, {"Speed", "0.5"}});
        // Its Mix differs from both factory values, which tells a load of the user's preset from
        // one that left a factory preset in place.
        writePreset("user/Mine.fxps", {{"Mix", "0.75"}});
    }

    // The user folder can be replaced by one that SetUp does not write, to test how the bar copes
    // with a folder that is not there yet.
    std::unique_ptr<ModulePresetDisplay> moduleDisplay(const char* user = "user/")
    {
        return std::make_unique<ModulePresetDisplay>(*plugin.engineProxy, Path("/Wendrel"), path("factory"),
                                                     path(user), String(".fxps"), String(presetPathProperty),
                                                     0);
    }
    std::unique_ptr<TapeModulePresetDisplay> tapeDisplay()
    {
        // Takes no property name, unlike the module bar: this bar keeps its path under a property
        // of its own, so both can work on the same processor side by side.
        return std::make_unique<TapeModulePresetDisplay>(*plugin.engineProxy, Path("/Wendrel"),
                                                         path("factory"), path("user/"), String(".fxps"));
    }

    // Flattens a menu into one string per row so that a whole menu compares at once. The parts are
    // two spaces per level, "+" if ticked, the text, then "/" for a submenu, " [header]" for id 0,
    // or the id. A ticked "Jet 10" with id 7 one level down gives "  +Jet 10 7".
    static std::vector<std::string> describe(const juce::PopupMenu& menu)
    {
        std::vector<std::string> out;
        for (const auto& row : MenuProbe::rows(menu))
        {
            if (row.separator)
            {
                out.push_back("--");
                continue;
            }
            std::string text = std::string(size_t(row.depth) * 2, ' ') + (row.ticked ? "+" : "") + row.text;
            // The submenu test comes first, so a folder row is marked as a folder whatever id it
            // carries and is not taken for a header.
            text += row.submenu ? "/" : row.id == 0 ? " [header]" : " " + std::to_string(row.id);
            out.push_back(text);
        }
        return out;
    }

    // Reads the path from the processor's property and not from a bar, so it shows what was stored
    // there. The tests expect it to be empty after the defaults are loaded.
    std::string presetPath() const
    {
        return wendrel()->getProperty(String(presetPathProperty)).value.toStdString();
    }

    // Both probes are members of the fixture, so they outlive the displays, which are locals of
    // the tests, and go before the base fixture's members.
    MenuProbe menus;
    FileDialogProbe dialogs;
};

} // namespace

// Load, Save and Default take ids 1 to 3 and files count on from 4 in menu order, across folders
// and from the factory to the user section. Folders and headers use up no number: "Wide" is 5, the
// folder "02 Jet" has none, and "Jet 2" is 6. The loaded preset is ticked together with the folder
// that holds it.
TEST_F(PresetDisplayTest, MenuIdsTicksAndSections)
{
    auto display = moduleDisplay();
    ASSERT_TRUE(display->loadPreset(path("factory/02 Jet/Jet 10.fxps")));
    display->showPresetMenu();
    ASSERT_EQ(menus.shown.size(), 1u);
    EXPECT_EQ(
        describe(menus.last().menu),
        (std::vector<std::string>{"Load 1", "Save 2", "Factory Presets [header]", "Default 3", "01 Classic/",
                                  "  Classic Drive 4", "  Wide 5", "+02 Jet/", "  Jet 2 6", "  +Jet 10 7",
                                  "User Presets [header]", "Mine 8", "--"}));
    EXPECT_EQ(menus.last().options.getTargetComponent(), &display->getMenuButton());
    EXPECT_EQ(menus.last().options.getStandardItemHeight(), 22);

    // No user presets: no user section; no factory folder: only Load, Save and Default.
    auto empty = std::make_unique<ModulePresetDisplay>(*plugin.engineProxy, Path("/Wendrel"), path("none"),
                                                       path("fresh user/"), String(".fxps"),
                                                       String(presetPathProperty), 0);
    empty->showPresetMenu();
    EXPECT_EQ(describe(menus.last().menu), (std::vector<std::string>{"Load 1", "Save 2", "Default 3", "--"}));
    EXPECT_TRUE(file("fresh user").isDirectory()); // made for the menu

    // No element: no menu.
    auto unbound =
        std::make_unique<ModulePresetDisplay>(*plugin.engineProxy, Path("/Nothing"), path("factory"),
                                              path("user/"), String(".fxps"), String(presetPathProperty), 0);
    // Compares with the count from before, since the two menus shown above are still in the
    // probe's list.
    const size_t shown = menus.shown.size();
    unbound->showPresetMenu();
    EXPECT_EQ(menus.shown.size(), shown);
    // The preset itself exists and loads elsewhere, so the refusal here comes from the path that
    // names no element.
    EXPECT_FALSE(unbound->loadPreset(path("user/Mine.fxps")));
}

// The numbers answered are the ids that the menu test lists for the same tree: 5 is "Wide", 6 is
// "Jet 2", 8 is "Mine".
TEST_F(PresetDisplayTest, MenuChoicesLoadPresetsAndDefaults)
{
    auto display = moduleDisplay();
    EXPECT_EQ(display->getNameLabel().getText(), "default");
    display->showPresetMenu();
    menus.answer(6); // 02 Jet/Jet 2
    EXPECT_EQ(presetPath(), path("factory/02 Jet/Jet 2.fxps").toStdString());
    EXPECT_FLOAT_EQ(value(P::Mix), 0.5f);
    EXPECT_EQ(display->getNameLabel().getText(), "Jet 2");

    display->showPresetMenu();
    menus.answer(8); // the user's
    EXPECT_FLOAT_EQ(value(P::Mix), 0.75f);
    EXPECT_EQ(display->getNameLabel().getText(), "Mine");

    display->showPresetMenu();
    menus.answer(0); // dismissed
    EXPECT_FLOAT_EQ(value(P::Mix), 0.75f);
    display->showPresetMenu();
    // The last file has id 8, so 99 lies past the list. It must leave the loaded preset alone,
    // just like a dismissed menu.
    menus.answer(99); // not a file item
    EXPECT_FLOAT_EQ(value(P::Mix), 0.75f);

    display->showPresetMenu();
    menus.answer(3); // Default
    // Mix goes from the 0.75 of "Mine" to 1, so the defaults were applied to the parameters and
    // not only the name reset.
    EXPECT_FLOAT_EQ(value(P::Mix), 1.0f);
    EXPECT_EQ(presetPath(), "");
    EXPECT_EQ(display->getNameLabel().getText(), "default");

    // A file that went away since the menu was made loads nothing.
    display->showPresetMenu();
    // Deleted between showing the menu and answering it, so id 5 still stands for this file. The
    // stored path is empty at this point because Default was chosen, so a load that went through
    // would show.
    ASSERT_TRUE(file("factory/01 Classic/Wide.fxps").deleteFile());
    menus.answer(5);
    EXPECT_EQ(presetPath(), "");
}

TEST_F(PresetDisplayTest, SaveAndLoadThroughTheFileDialogs)
{
    // SetUp writes nothing into this folder. The check further down that it is a directory
    // therefore shows that the bar made it before asking where to save.
    auto display = moduleDisplay("new user/");
    wendrel()->setFloatParameter(id(P::Feedback), 0.4f);
    // The modified state has to be set first, or the later checks that a cancelled save keeps it
    // and a finished one clears it would prove nothing.
    ASSERT_TRUE(wendrel()->isModified());
    display->showPresetMenu();
    // This dialog is never answered. The next save request replaces its callback in the probe, so
    // only the later one is told of the cancel.
    menus.answer(2);
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].title, "Save Preset as...");
    EXPECT_EQ(dialogs.requests[0].patterns, "*.fxps");
    EXPECT_TRUE(dialogs.requests[0].save);
    EXPECT_EQ(dialogs.requests[0].initialLocation, file("new user"));
    EXPECT_TRUE(file("new user").isDirectory());
    // Optional, so that a callback that never ran can be told from one that reported false.
    std::optional<bool> saved;
    // Cancelled: nothing happens.
    display->savePresetAs([&](bool ok) { saved = ok; });
    // An empty file stands for a cancelled dialog. The callback still runs, with false, so a
    // caller is not left waiting.
    dialogs.answer(juce::File());
    ASSERT_TRUE(saved.has_value());
    EXPECT_FALSE(*saved);
    EXPECT_TRUE(wendrel()->isModified());

    // Saved without the extension: it is appended.
    display->savePresetAs([&](bool ok) { saved = ok; });
    dialogs.answer(file("new user/My Flange"));
    EXPECT_TRUE(*saved);
    EXPECT_TRUE(file("new user/My Flange.fxps").existsAsFile());
    EXPECT_EQ(presetPath(), path("new user/My Flange.fxps").toStdString());
    EXPECT_EQ(wendrel()->getProperty(String(presetPathProperty)).persistent, 1);
    EXPECT_FALSE(wendrel()->isModified());
    EXPECT_EQ(display->getNameLabel().getText(), "My Flange");
    // An extension in other letters is kept.
    EXPECT_TRUE(display->savePresetTo(file("new user/Loud.FXPS")));
    EXPECT_TRUE(file("new user/Loud.FXPS").existsAsFile());
    // A place that cannot be written changes nothing.
    writeText("a file", "x");
    // "a file" is a plain file, so no folder of that name can hold the preset and the save fails
    // whatever the user's permissions are.
    EXPECT_FALSE(display->savePresetTo(file("a file/x.fxps")));
    EXPECT_FALSE(display->lastError().isEmpty());
    // The path is still that of the last save that worked; a failed one must not replace it.
    EXPECT_EQ(presetPath(), path("new user/Loud.FXPS").toStdString());

    // Loading.
    wendrel()->setFloatParameter(id(P::Feedback), 0.0f);
    std::optional<bool> loaded;
    display->loadPresetFromFile([&](bool ok) { loaded = ok; });
    EXPECT_EQ(dialogs.requests.back().title, "Load Preset");
    EXPECT_EQ(dialogs.requests.back().patterns, "*.fxps");
    EXPECT_FALSE(dialogs.requests.back().save);
    dialogs.answer(file("new user/My Flange.fxps"));
    EXPECT_TRUE(*loaded);
    EXPECT_FLOAT_EQ(value(P::Feedback), 0.4f);
    // A file that is no preset is refused, with the reason kept and told to the user.
    std::vector<std::string> told;
    // Counts the reasons told to the user. One entry after the bad file, and still one after the
    // dismissed dialog, separates a refusal from a cancel, although both report false to the
    // callback.
    display->onLoadRefused = [&](const String& reason)
    {
        told.push_back(reason.toStdString());
    };
    writeText("junk.fxps", "not a preset");
    display->loadPresetFromFile([&](bool ok) { loaded = ok; });
    dialogs.answer(file("junk.fxps"));
    EXPECT_FALSE(*loaded);
    EXPECT_FALSE(display->lastError().isEmpty());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], display->lastError().toStdString());
    // A dismissed dialog is no refusal.
    display->loadPresetFromFile([&](bool ok) { loaded = ok; });
    dialogs.answer(juce::File());
    EXPECT_FALSE(*loaded);
    EXPECT_EQ(told.size(), 1u);
    // Neither the refused file nor the dismissed dialog changed the stored path.
    EXPECT_EQ(presetPath(), path("new user/My Flange.fxps").toStdString());
}

TEST_F(PresetDisplayTest, TapeBarSavesWithoutClearingTheMark)
{
    auto tape = tapeDisplay();
    wendrel()->setFloatParameter(id(P::Speed), 0.8f);
    // Saved without an extension, as a user might type it; the path checked next has it appended.
    ASSERT_TRUE(tape->savePresetTo(file("user/Slow")));
    EXPECT_EQ(wendrel()->getProperty(String(tapePresetPathProperty)).value.toStdString(),
              path("user/Slow.fxps").toStdString());
    // The tape bar must not write the module bar's property, or the module bar would show a tape
    // preset's name as its own.
    EXPECT_FALSE(wendrel()->hasProperty(String(presetPathProperty)));
    // The tape preset covers only some of the parameters, so saving it does not count as saving
    // the module and the modified state stays.
    EXPECT_TRUE(wendrel()->isModified());
    EXPECT_EQ(tape->getNameLabel().getText(), "Slow");

    // Changes one parameter that belongs to the tape preset and one that does not. The load then
    // has to bring Speed back to 0.8 and leave Mix at 0.3, and loading the defaults keeps to the
    // same division.
    wendrel()->setFloatParameter(id(P::Speed), 1.0f);
    wendrel()->setFloatParameter(id(P::Mix), 0.3f);
    ASSERT_TRUE(tape->loadPreset(path("user/Slow.fxps")));
    EXPECT_FLOAT_EQ(value(P::Speed), 0.8f);
    EXPECT_FLOAT_EQ(value(P::Mix), 0.3f); // not a tape parameter
    ASSERT_TRUE(tape->loadDefaults());
    EXPECT_FLOAT_EQ(value(P::Speed), 1.0f);
    EXPECT_FLOAT_EQ(value(P::Mix), 0.3f);
    EXPECT_EQ(tape->getNameLabel().getText(), "default");
}

TEST_F(PresetDisplayTest, PreviousAndNextStepWithoutWrapping)
{
    // The steps call the click handler directly, so they work although the arrow buttons are
    // hidden while the mouse is away.
    auto display = moduleDisplay();
    auto next = [&]
    {
        display->buttonClicked(&display->getNextButton());
    };
    auto previous = [&]
    {
        display->buttonClicked(&display->getPreviousButton());
    };
    previous(); // no preset yet: the first factory preset, whichever button
    EXPECT_EQ(presetPath(), path("factory/01 Classic/Classic Drive.fxps").toStdString());
    previous();
    EXPECT_EQ(presetPath(), path("factory/01 Classic/Classic Drive.fxps").toStdString());
    // The steps run through the folders as one list in menu order, so "Wide", the last of its
    // folder, is followed by the first file of the next, and "Jet 2" comes before "Jet 10".
    for (const char* expected :
         {"factory/01 Classic/Wide.fxps", "factory/02 Jet/Jet 2.fxps", "factory/02 Jet/Jet 10.fxps"})
    {
        next();
        EXPECT_EQ(presetPath(), path(expected).toStdString());
    }
    EXPECT_FLOAT_EQ(value(P::Speed), 0.5f);
    next(); // the last one: stays
    EXPECT_EQ(presetPath(), path("factory/02 Jet/Jet 10.fxps").toStdString());
    previous();
    EXPECT_EQ(presetPath(), path("factory/02 Jet/Jet 2.fxps").toStdString());

    // Inside the user tree the steps stay there.
    ASSERT_TRUE(display->loadPreset(path("user/Mine.fxps")));
    // The user tree holds a single preset, so a step that left it for the factory tree would show
    // up as another path.
    next();
    EXPECT_EQ(presetPath(), path("user/Mine.fxps").toStdString());
}

TEST_F(PresetDisplayTest, NameShowsTheModifiedMarkOfTheModuleBarOnly)
{
    auto display = moduleDisplay();
    auto tape = tapeDisplay();
    ASSERT_TRUE(display->loadPreset(path("user/Mine.fxps")));
    EXPECT_EQ(display->getNameLabel().getShownText(), "Mine");
    wendrel()->setFloatParameter(id(P::Drive), 5.0f);
    // The mark follows the parameter change through the message loop, not within the call, so the
    // label has to be waited for before its text is checked.
    ASSERT_TRUE(zeqtest::pumpUntil([&] { return display->getNameLabel().isModifiedMarkShown(); }));
    EXPECT_EQ(display->getNameLabel().getShownText(), "Mine*");
    // Loading through the tape bar leaves the module's modified state alone: the module bar keeps
    // its star while the tape bar shows the new name without one.
    ASSERT_TRUE(tape->loadPreset(path("factory/02 Jet/Jet 2.fxps")));
    EXPECT_EQ(tape->getNameLabel().getShownText(), "Jet 2"); // never a mark
    EXPECT_EQ(display->getNameLabel().getShownText(), "Mine*");
    // Loading the same preset again must still apply it and clear the mark, even though the path
    // does not change.
    ASSERT_TRUE(display->loadPreset(path("user/Mine.fxps")));
    ASSERT_TRUE(zeqtest::pumpUntil([&] { return !display->getNameLabel().isModifiedMarkShown(); }));
    EXPECT_EQ(display->getNameLabel().getShownText(), "Mine");
    EXPECT_EQ(tape->getNameLabel().getText(), "default"); // the module preset dropped the tape name
}

TEST_F(PresetDisplayTest, AClickOnTheNameOrTheBarOpensTheMenu)
{
    auto display = moduleDisplay();
    const auto left = widgettest::leftButton();
    // The point lies inside the label, which spans x 75 to 553 and y 16 to 42. The label lets
    // clicks through, so in use such a press reaches the bar itself.
    display->mouseDown(widgettest::mouseAt(*display, {300.0f, 28.0f}, left)); // over the name
    EXPECT_EQ(menus.shown.size(), 1u);
    // Presses on the buttons reach the bar too, but only their clicks act.
    display->mouseDown(widgettest::mouseAt(display->getNextButton(), {4.0f, 4.0f}, left));
    EXPECT_EQ(menus.shown.size(), 1u);
    display->buttonClicked(&display->getMenuButton());
    EXPECT_EQ(menus.shown.size(), 2u);
    // Choosing from the menu runs the highlight update: the arrows stay hidden without the mouse.
    menus.answer(0);
    EXPECT_FALSE(display->getNextButton().isVisible());
    // The highlight update also sets the name's colour, so without the mouse it must be back at
    // the colour a new bar starts with.
    EXPECT_EQ(display->getNameLabel().findColour(juce::Label::textColourId), juce::Colour(0xff785991));
}

TEST_F(PresetDisplayTest, ChildrenNamesTooltipsAndPlaces)
{
    auto display = moduleDisplay();
    auto tape = tapeDisplay();
    EXPECT_EQ(display->getName(), "PresetDisplay");
    EXPECT_EQ(display->getTooltip(), "PresetName: click to load/save presets");
    struct Child
    {
        // A reference into the bar, so the table must not outlive the display.
        zeq::Button& button;
        const char* name;
        const char* tooltip;
        juce::Rectangle<int> module, tape;
    };
    const Child children[] = {
        {display->getMenuButton(), "MenuButton", "Load/Save presets", {0, 16, 35, 26}, {0, 0, 35, 26}},
        {display->getPreviousButton(),
         "PrevButton",
         "Load the previous preset",
         {44, 16, 16, 26},
         {220, 0, 16, 26}},
        {display->getNextButton(), "NextButton", "Load the next preset", {568, 16, 16, 26}, {238, 0, 16, 26}},
    };
    // No bounds were set on the bar before this, so the places checked are those the children have
    // right after construction.
    for (const Child& c : children)
    {
        EXPECT_EQ(c.button.getName(), c.name);
        EXPECT_EQ(c.button.getTooltip(), c.tooltip);
        EXPECT_EQ(c.button.getBounds(), c.module) << c.name;
    }
    EXPECT_FALSE(display->getPreviousButton().isVisible());
    EXPECT_FALSE(display->getNextButton().isVisible());
    EXPECT_EQ(display->getNameLabel().getBounds(), juce::Rectangle<int>(75, 16, 478, 26));
    EXPECT_EQ(tape->getMenuButton().getBounds(), juce::Rectangle<int>(0, 0, 35, 26));
    EXPECT_EQ(tape->getPreviousButton().getBounds(), juce::Rectangle<int>(220, 0, 16, 26));
    EXPECT_EQ(tape->getNextButton().getBounds(), juce::Rectangle<int>(238, 0, 16, 26));
    EXPECT_EQ(tape->getNameLabel().getBounds(), juce::Rectangle<int>(36, 3, 180, 20));
    EXPECT_EQ(display->getNameLabel().findColour(juce::Label::textColourId), juce::Colour(0xff785991));
    EXPECT_EQ(tape->getNameLabel().findColour(juce::Label::textColourId), juce::Colour(0xff424242));
    EXPECT_EQ(display->getNameLabel().getJustificationType(), juce::Justification::centred);
    EXPECT_EQ(tape->getNameLabel().getJustificationType(), juce::Justification::centredLeft);
    // Both start as true, so the false checked below must come from the label. Clicks that pass
    // through it are what let a press on the name open the menu.
    bool clicks = true, childClicks = true;
    display->getNameLabel().getInterceptsMouseClicks(clicks, childClicks);
    EXPECT_FALSE(clicks);
}

TEST_F(PresetDisplayTest, ProductBarsUseTheArchiveAndTheDocumentsFolder)
{
    auto display = ModulePresetDisplay::forProduct(*plugin.engineProxy, Path("/Wendrel"), "Wendrel");
    auto tape = TapeModulePresetDisplay::forProduct(*plugin.engineProxy, Path("/Wendrel"), "Wendrel");
    EXPECT_EQ(display->getFactoryFolder().toStdString(), "$Resource/resource/presets");
    EXPECT_EQ(tape->getFactoryFolder().toStdString(), "$Resource/resource/tapepresets");
    // The flag picks between the two user folders: false for the module's presets and true for the
    // tape presets.
    EXPECT_EQ(display->getUserFolder(), userPresetFolder("Wendrel", false));
    EXPECT_EQ(tape->getUserFolder(), userPresetFolder("Wendrel", true));
    // Next with nothing loaded: the first factory preset of the archive.
    display->buttonClicked(&display->getNextButton());
    // The stored path keeps its "$Resource" prefix, so it names a place in the archive and not a
    // file on disk.
    EXPECT_EQ(presetPath(), "$Resource/resource/presets/01 Classic/Classic Drive.fxps");
    EXPECT_EQ(display->getNameLabel().getText(), "Classic Drive");
}

TEST_F(PresetDisplayTest, PicturesOverTheWendrelBackground)
{
    // Fixes the scale so that the pictures do not depend on the display of the machine running the
    // test. The last line of the test takes this source away again.
    DisplayScale::setSource([] { return 1.0; });
    WendrelLookAndFeel lnf;
    // JUCE keeps only a pointer to the default look. The inner block destroys the bars first, and
    // the default is reset after it, while this object still exists.
    juce::LookAndFeel::setDefaultLookAndFeel(&lnf);
    {
        ABToolBar bar(*plugin.engineProxy, Path("/Wendrel"), "Wendrel");
        auto tape = TapeModulePresetDisplay::forProduct(*plugin.engineProxy, Path("/Wendrel"), "Wendrel");
        bar.setBounds(0, 0, 1130, 45);
        tape->setBounds(807, 386, 254, 26);
        const juce::Image background =
            loadCachedImage(Path("resource/assets/_flanger/_bkg_lfo_max.png"), true);
        ASSERT_TRUE(background.isValid());
        auto shoot = [&](const char* name, bool hover)
        {
            // A juce::Image shares its pixels when copied, so drawing on the background directly
            // would change the cached picture. The later shot would then start from a painted one,
            // and the comparison below would find no difference.
            juce::Image image = background.createCopy();
            juce::Graphics g(image);
            // The arrows normally show only under the mouse, which a test does not have, so their
            // visibility is set by hand for each shot.
            bar.getPresetDisplay().getPreviousButton().setVisible(hover);
            bar.getPresetDisplay().getNextButton().setVisible(hover);
            bar.paintEntireComponent(g, false);
            // A component paints from its own origin. The bar sits at 0, 0 and needs no shift, but
            // the tape bar has to be moved to its place at 807, 386.
            g.setOrigin(tape->getPosition());
            tape->paintEntireComponent(g, false);
            // The tape bar ends at 386 + 26 = 412, so a height of 420 holds both bars in full.
            const juce::Image top = image.getClippedImage({0, 0, 1130, 420});
            // A failed assertion here leaves only the lambda; the test goes on to the next
            // picture.
            ASSERT_TRUE(zeqtest::writeSnapshot(top, juce::File(ZEQ_SNAPSHOT_DIR), name));
            EXPECT_TRUE(zeqtest::imagesDiffer(top, background.getClippedImage({0, 0, 1130, 420})));
        };
        shoot("preset_bars_default.png", false);
        ASSERT_TRUE(bar.getPresetDisplay().loadPreset(
            Path("$Resource/resource/presets/01 Classic/Classic Drive.fxps")));
        ASSERT_TRUE(tape->loadPreset(Path("$Resource/resource/tapepresets/Studio Reference.fxps")));
        wendrel()->setFloatParameter(id(P::Mix), 0.5f);
        // The mark arrives through the message loop, so it is waited for before the shot that is
        // meant to show it.
        zeqtest::pumpUntil([&] { return bar.getPresetDisplay().getNameLabel().isModifiedMarkShown(); });
        bar.abStep();
        shoot("preset_bars_loaded.png", true);
    }
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    DisplayScale::setSource({});
}
