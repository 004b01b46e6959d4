/*
 * Checks the standalone main window: where it opens, what its menus offer, the strip that warns of
 * muted input, and its resize limits. Each fixture test first sets stored settings and product
 * switches and then calls openWindow(), because the window takes them up as it is built. Changes
 * made later through the plug-in holder reach the window by way of the message loop, so those
 * tests pump it before they look. The placement and layout name tests call static functions and
 * need no window.
 */
#include "StandaloneTestSupport.h"

#include "host/standalone/StandaloneFilterWindow.h"

#include "support/MessageLoop.h"
#include "support/WindowManagerAtoms.h"

#include <gtest/gtest.h>

#include <string>

namespace zeq::standalonetest
{
namespace
{

// The parts of a menu item that the tests compare, copied so that they outlast the temporary menu
// they come from.
struct MenuRow
{
    int id;
    std::string text;
    bool ticked;
};

std::vector<MenuRow> rowsOf(const juce::PopupMenu& menu)
{
    std::vector<MenuRow> rows;
    // The iterator starts in front of the first item, so next() has to succeed before getItem()
    // may be called. It does not descend into sub-menus.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        rows.push_back({item.itemID, item.text.toStdString(), item.isTicked});
    }
    return rows;
}

class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        selectOfflineDevice(*settings.properties);
        // The probe's flag and the product switches are shared by all tests in the process, so
        // they are set to known values before each test and again after it.
        ProbePlugin::editorWithLimits = false;
        setLoadSaveMenu(false);
    }
    void TearDown() override
    {
        // The window is closed before the switches go back, so that it is never alive with values
        // other than those it was opened with.
        window.reset();
        ProbePlugin::editorWithLimits = false;
        setLoadSaveMenu(false);
        setResizableWindow(false);
    }

    // Not part of SetUp(), so that a test can first store positions or a configuration and choose
    // the editor and menu variants.
    void openWindow()
    {
        window = std::make_unique<StandaloneFilterWindow>("StandaloneTest", juce::Colours::black,
                                                          settings.properties.get(), false, juce::String(),
                                                          nullptr, testConfigurations(), false);
    }

    StandaloneFilterWindow::MainContentComponent& content() { return *window->getMainContent(); }

    // Declared first so that the atoms exist before gui starts JUCE. The window comes last and is
    // therefore destroyed before the settings it holds a pointer to.
    struct Atoms
    {
        Atoms() { zeqtest::makeWindowManagerAtoms(); }
    } atoms;
    juce::ScopedJuceInitialiser_GUI gui;
    TestSettings settings;
    std::unique_ptr<StandaloneFilterWindow> window;
};

TEST(WindowPlacement, StoredPositionIsPulledIntoTheUserArea)
{
    const juce::Rectangle<int> area(0, 0, 1920, 1200);
    struct Case
    {
        int x, y, w, h, ex, ey;
    };
    // The position is limited so that the far edges stay inside: 5000 becomes 1920 - 1130 = 790,
    // and 900 becomes 1200 - 700 = 500. Negative values rise to the area's origin. A window larger
    // than the area, 2500 by 1500, is placed at the top left corner instead of at a negative
    // position.
    for (const Case& c : {Case{5000, 100, 1130, 700, 790, 100}, Case{-300, -20, 1130, 700, 0, 0},
                          Case{200, 900, 1130, 700, 200, 500}, Case{10, 10, 2500, 1500, 0, 0}})
    {
        const auto p = StandaloneFilterWindow::clampedPosition(area, c.x, c.y, c.w, c.h);
        EXPECT_EQ(p, juce::Point<int>(c.ex, c.ey)) << c.x << "," << c.y;
    }
    // The odd sizes fix the rounding. The results match halving area and window separately with
    // integers: 1920 / 2 - 1131 / 2 = 960 - 565 = 395, where halving the difference of 789 would
    // give 394. The second case adds the area's origin: 100 + 500 - 150 = 450.
    EXPECT_EQ(StandaloneFilterWindow::centredPosition({0, 0, 1920, 1200}, 1131, 701),
              juce::Point<int>(395, 250));
    EXPECT_EQ(StandaloneFilterWindow::centredPosition({100, 20, 1001, 501}, 300, 200),
              juce::Point<int>(450, 170));
}

TEST(WindowMenus, ChannelSetNamesByLayoutCode)
{
    // Codes without a name, such as 9, 11 and negative ones, give an empty string.
    const std::vector<std::pair<int, std::string>> names = {
        {0, "Empty"}, {1, "Mono"}, {2, "Stereo"}, {3, "LRC"},   {4, "Quad"},  {5, "5.0"},
        {6, "5.1"},   {7, "6.1"},  {8, "7.1"},    {12, "10.2"}, {13, "LCRS"}, {14, "B-Format"},
        {9, ""},      {11, ""},    {15, ""},      {-1, ""}};
    for (const auto& [code, name] : names)
        EXPECT_EQ(StandaloneFilterWindow::channelSetName(code).toStdString(), name) << code;
    // A layout code is not always a channel count: 13 and 14 both stand for four channels, while 8
    // means eight.
    EXPECT_EQ(StandaloneFilterWindow::channelsOfLayoutCode(13), 4);
    EXPECT_EQ(StandaloneFilterWindow::channelsOfLayoutCode(14), 4);
    EXPECT_EQ(StandaloneFilterWindow::channelsOfLayoutCode(8), 8);
}

TEST_F(WindowTest, StoredPositionOffTheDisplayOpensAtItsEdge)
{
    settings.properties->setValue("windowX", 5000);
    settings.properties->setValue("windowY", 100);
    openWindow();
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(window->getWidth(), 1130);
    // The stored x of 5000 lies beyond the display, so the right edges must meet. The stored y
    // already fits and is kept.
    EXPECT_EQ(window->getX(), display->userArea.getRight() - window->getWidth());
    EXPECT_EQ(window->getY(), 100);
}

TEST_F(WindowTest, NoStoredPositionOpensCentredAndClosingStoresThePosition)
{
    // One negative coordinate is enough to count as no stored position: the usable y of 300 is
    // dropped as well, and the window is centred rather than pulled to the edge.
    settings.properties->setValue("windowX", -100);
    settings.properties->setValue("windowY", 300);
    openWindow();
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_EQ(window->getPosition(),
              StandaloneFilterWindow::centredPosition(area, window->getWidth(), window->getHeight()));
    window->setTopLeftPosition(40, 50);
    // The position is stored when the window is destroyed, so the settings are read after this.
    window.reset();
    EXPECT_EQ(settings.properties->getIntValue("windowX"), 40);
    EXPECT_EQ(settings.properties->getIntValue("windowY"), 50);
}

TEST_F(WindowTest, MenusNameTheLayoutsAndTickTheOneInUse)
{
    openWindow();
    EXPECT_EQ(window->getMenuBarNames(), juce::StringArray({"File", "Configuration"}));
    const auto file = rowsOf(window->getMenuForIndex(0, "File"));
    ASSERT_EQ(file.size(), 1u);
    EXPECT_EQ(file[0].id, 1);
    EXPECT_EQ(file[0].text, "Audio and MIDI Settings...");
    // An index past the two menus gives an empty menu.
    EXPECT_TRUE(rowsOf(window->getMenuForIndex(2, {})).empty());

    auto configuration = rowsOf(window->getMenuForIndex(1, "Configuration"));
    const std::vector<std::string> texts = {"Stereo / Stereo", "Mono / Mono", "Mono / Stereo",
                                            "Stereo / Mono", "Stereo"};
    ASSERT_EQ(configuration.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i)
    {
        EXPECT_EQ(configuration[i].text, texts[i]);
        // Item ids are the configuration index plus one, since JUCE menus use 0 for nothing
        // chosen. Id 3 below therefore selects index 2.
        EXPECT_EQ(configuration[i].id, int(i) + 1);
        EXPECT_EQ(configuration[i].ticked, i == 0) << i;
    }

    window->menuItemSelected(3, 1); // mono in, stereo out
    configuration = rowsOf(window->getMenuForIndex(1, "Configuration"));
    for (size_t i = 0; i < configuration.size(); ++i)
        EXPECT_EQ(configuration[i].ticked, i == 2) << i;
    // The fifth entry has no inputs, which is why its text names the output side only.
    window->menuItemSelected(5, 1); // no inputs
    configuration = rowsOf(window->getMenuForIndex(1, "Configuration"));
    EXPECT_TRUE(configuration[4].ticked);
    EXPECT_FALSE(configuration[2].ticked);
}

TEST_F(WindowTest, FileMenuOffersLoadAndSaveWhenTheProductAsks)
{
    setLoadSaveMenu(true);
    openWindow();
    const auto file = rowsOf(window->getMenuForIndex(0, "File"));
    ASSERT_EQ(file.size(), 3u);
    // The ids are 1, 3 and 4, so an id must not be taken for a row position.
    EXPECT_EQ(file[1].id, 3);
    EXPECT_EQ(file[1].text, "Load");
    EXPECT_EQ(file[2].id, 4);
    EXPECT_EQ(file[2].text, "Save");
}

TEST_F(WindowTest, MutedInputShowsTheStripAboveTheEditor)
{
    openWindow();
    auto& c = content();
    auto* editor = c.getEditor();
    ASSERT_NE(editor, nullptr);
    // Muted from the start: the strip is shown and the editor sits below it.
    EXPECT_TRUE(c.isShowingNotification());
    EXPECT_TRUE(c.getNotificationArea().isVisible());
    EXPECT_EQ(c.getHeight(), 656 + 30);
    EXPECT_EQ(c.getNotificationArea().getBounds(), juce::Rectangle<int>(0, 0, 1130, 30));
    // The editor keeps its full height of 656 and moves down by the strip's 30, which makes the
    // content 686 high.
    EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 30, 1130, 656));

    // Setting the value does not change the layout at once; the strip follows when the message
    // loop delivers the change.
    window->getPluginHolder()->shouldMuteInput = false;
    ASSERT_TRUE(zeqtest::pumpUntil([&] { return !c.isShowingNotification(); }));
    EXPECT_FALSE(c.getNotificationArea().isVisible());
    EXPECT_EQ(c.getHeight(), 656);
    EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, 1130, 656));

    window->getPluginHolder()->shouldMuteInput = true;
    ASSERT_TRUE(zeqtest::pumpUntil([&] { return c.isShowingNotification(); }));
    EXPECT_EQ(c.getHeight(), 686);
    EXPECT_EQ(editor->getY(), 30);
}

TEST_F(WindowTest, StripPaintsItsColoursAndTheSettingsButtonOpensTheDialog)
{
    openWindow();
    auto& strip = content().getNotificationArea();
    // Painting into an image makes the colours readable without a screen. Row 29 is the last row
    // of the strip and has a different colour from row 2 inside it.
    juce::Image image(juce::Image::ARGB, strip.getWidth(), strip.getHeight(), true);
    {
        juce::Graphics g(image);
        strip.paintEntireComponent(g, false);
    }
    EXPECT_EQ(image.getPixelAt(2, 29).getARGB(), 0xffb8860bu);
    EXPECT_EQ(image.getPixelAt(2, 2).getARGB(), 0xfffafad2u);
    // The button lies 5 from the right edge, at x = 1055, and its height of 20 leaves 5 above and
    // below in the strip of 30.
    EXPECT_EQ(content().getSettingsButton().getBounds(), juce::Rectangle<int>(1130 - 5 - 70, 5, 70, 20));

    // triggerClick() acts later, through the message loop, and the dialog is a desktop window of
    // its own. The test therefore searches the desktop's components each time the loop is pumped.
    content().getSettingsButton().triggerClick();
    juce::DialogWindow* dialog = nullptr;
    ASSERT_TRUE(zeqtest::pumpUntil(
        [&]
        {
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                if (auto* d = dynamic_cast<juce::DialogWindow*>(juce::Desktop::getInstance().getComponent(i)))
                    dialog = d;
            return dialog != nullptr;
        }));
    EXPECT_EQ(dialog->getName(), "Audio/MIDI Settings");
    auto* tabs = dynamic_cast<juce::TabbedComponent*>(dialog->getContentComponent());
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->getTabNames(), juce::StringArray({"Device", "Routing"}));
    EXPECT_EQ(tabs->getTabBackgroundColour(0).getARGB(), 0xff333333u);
    EXPECT_EQ(tabs->getTabBackgroundColour(1).getARGB(), 0xff555555u);
    // Cancelling only asks the dialog to close; the pumping lets that finish before the fixture
    // destroys the main window.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    zeqtest::pumpFor(50);
}

TEST_F(WindowTest, EditorLimitsBecomeTheWindowsResizeLimits)
{
    // Has to be set before the window is opened, because the editor is created along with it.
    ProbePlugin::editorWithLimits = true;
    openWindow();
    auto& c = content();
    const auto border = window->getContentComponentBorder();
    auto* constrainer = window->getConstrainer();
    ASSERT_NE(constrainer, nullptr);
    // Strip shown (muted at start): 30 more in height.
    EXPECT_EQ(constrainer->getMinimumWidth(), 400 + border.getLeftAndRight());
    EXPECT_EQ(constrainer->getMaximumWidth(), 2000 + border.getLeftAndRight());
    EXPECT_EQ(constrainer->getMinimumHeight(), 300 + border.getTopAndBottom() + 30);
    EXPECT_EQ(constrainer->getMaximumHeight(), 1500 + border.getTopAndBottom() + 30);

    // Hiding the strip must take its 30 back out of both height limits, or the editor could be
    // given a size outside its own limits.
    window->getPluginHolder()->shouldMuteInput = false;
    ASSERT_TRUE(zeqtest::pumpUntil([&] { return !c.isShowingNotification(); }));
    EXPECT_EQ(constrainer->getMinimumHeight(), 300 + border.getTopAndBottom());
    EXPECT_EQ(constrainer->getMaximumHeight(), 1500 + border.getTopAndBottom());
    EXPECT_GT(border.getTop(), 0); // the menu bar
}

TEST_F(WindowTest, ResizableWindowKeepsTheEditorsMinimumPlusItsFrame)
{
    setResizableWindow(true);
    ProbePlugin::editorWithLimits = true;
    openWindow();
    window->setVisible(true);
    window->parentHierarchyChanged();
    EXPECT_TRUE(window->isResizable());
    auto* forward = dynamic_cast<ComponentBoundsConstrainerFwd*>(window->getConstrainer());
    ASSERT_NE(forward, nullptr);
    // JUCE calls resizeStart() as a drag begins. The test does the same before it reads the
    // limits.
    forward->resizeStart();
    const auto content = window->getContentComponentBorder();
    const auto border = window->getBorderThickness();
    // Two frames are added to the editor's minimum here, the content border and the window's own
    // border, and no strip height.
    EXPECT_EQ(forward->getMinimumWidth(), 400 + content.getLeftAndRight() + border.getLeftAndRight());
    EXPECT_EQ(forward->getMinimumHeight(), 300 + content.getTopAndBottom() + border.getTopAndBottom());
    // A user's resize below that is held at it.
    auto bounds = window->getBounds().withSize(100, 100);
    // The last four flags name the edges being dragged: top, left, bottom, right. This is a drag
    // of the bottom right corner, and checkBounds() corrects bounds in place.
    forward->checkBounds(bounds, window->getBounds(), {0, 0, 4000, 4000}, false, false, true, true);
    EXPECT_EQ(bounds.getWidth(), forward->getMinimumWidth());
    EXPECT_EQ(bounds.getHeight(), forward->getMinimumHeight());
}

TEST_F(WindowTest, NoFeedbackLoopKeepsTheStripHidden)
{
    // The stored value is the index counted from 0, so 4 is the fifth menu entry. Without inputs
    // there is no loop from output to input, hence no strip and only the editor's height of 656.
    settings.properties->setValue("defaultChannelConfiguration", 4); // no inputs
    openWindow();
    EXPECT_EQ(window->getPluginHolder()->getSelectedConfiguration(), 4);
    EXPECT_EQ(window->getPluginHolder()->processor->getTotalNumInputChannels(), 0);
    EXPECT_FALSE(window->getPluginHolder()->processorHasPotentialFeedbackLoop);
    EXPECT_FALSE(content().isShowingNotification());
    EXPECT_EQ(content().getHeight(), 656);
}

} // namespace
} // namespace zeq::standalonetest
