// The tape editor's parameter menu on a Wendrel plug-in: its items, ticks and ids through the
// menu runner, locking, Unlock all, MIDI Learn and Unlearn, and the right click that opens it.

#include "products/tapeeditor/ParameterMenu.h"
#include "products/Wendrel/WendrelProduct.h"
#include "products/tapeeditor/ParameterLocks.h"

#include "engine/elements/Element.h"
#include "engine/proxy/EngineProxy.h"
#include "engine/wendrel/WendrelProcessor.h"
#include "ui/midilearn/SimpleEditionSettingsPanel.h"
#include "ui/widgets/ParamSlider.h"

#include "support/MenuProbe.h"
#include "support/MessageLoop.h"
#include "ui/widgets/WidgetTestSupport.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

using namespace zeq;
using zeqtest::MenuProbe;

namespace
{

// Members are built in this order and destroyed in reverse. JUCE must be up before the plug-in and
// the components, and the menu is built from the plug-in's engineProxy, so plugin has to stay
// above menu. The probe catches each popup, and a test then plays the user through answer().
class ParameterMenuTest : public ::testing::Test
{
protected:
    // The knob needs a parent because the MIDI Learn panel is placed over the window around the
    // widget. The 600 by 400 size feeds the panel bounds checked further down.
    ParameterMenuTest()
    {
        window.setBounds(0, 0, 600, 400);
        window.addAndMakeVisible(knob);
    }

    unsigned id(const char* name) { return processor().getParameterIdByName(name); }
    WendrelProcessor& processor() { return *plugin.findProcessor(); }

    // Leaves the menu pending, so a test can read the rows first and then call menus.answer(). The
    // check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
    // value.
    std::vector<MenuProbe::Row> showFor(unsigned parameterId)
    {
        menu.show(knob, parameterId);
        EXPECT_FALSE(menus.isEmpty());
        return MenuProbe::rows(menus.last().menu);
    }

    // Mode 1 makes the kind of connection the menu's MIDI Unlearn item counts and removes; mode 0
    // makes a modulation connection, which it leaves alone.
    void connect(unsigned parameterId, const char* source, int mode)
    {
        ConnectionRequest r;
        r.parameterIndex = parameterId;
        r.sourceName = String(source);
        r.mode = mode;
        r.ratio = 1.0f;
        processor().addConnection(r, true);
    }

    // Counts one mode at a time, so a test can show that unlearning empties mode 1 and keeps mode
    // 0.
    std::size_t connectionCount(unsigned parameterId, int mode)
    {
        std::vector<String> names;
        processor().getConnections(parameterId, names, mode);
        return names.size();
    }

    juce::ScopedJuceInitialiser_GUI gui;
    WendrelPlugin plugin;
    MenuProbe menus;
    ParameterMenu menu{*plugin.engineProxy, Path("/Wendrel")};
    juce::Component window;
    juce::Component knob;
};

} // namespace

TEST_F(ParameterMenuTest, ItemsIdsAndTicks)
{
    const unsigned mix = id("Mix");
    auto rows = showFor(mix);
    // Fatal, because the loop below indexes four rows.
    ASSERT_EQ(rows.size(), 4u);
    // The state of an untouched parameter: no lock, so no tick, and no MIDI connection, so Unlearn
    // is greyed and names no controller. Ids start at 1 because JUCE reports a dismissed popup as
    // 0.
    const struct
    {
        const char* text;
        int id;
        bool enabled, ticked;
    } expected[] = {{"Locked", 1, true, false},
                    {"Unlock all Parameters", 2, true, false},
                    {"MIDI Learn", 3, true, false},
                    {"MIDI Unlearn", 4, false, false}};
    for (std::size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(rows[i].text, expected[i].text);
        EXPECT_EQ(rows[i].id, expected[i].id);
        EXPECT_EQ(rows[i].enabled, expected[i].enabled) << i;
        EXPECT_EQ(rows[i].ticked, expected[i].ticked) << i;
    }
    EXPECT_EQ(menus.last().options.getStandardItemHeight(), 18);

    // Choosing "Locked" locks; the menu then shows it ticked and choosing it again unlocks.
    int choices = 0;
    // Counts finished choices. It reaches 2 after locking and unlocking and must stay there when
    // the menu is dismissed.
    menu.onChoice = [&]
    {
        ++choices;
    };
    menus.answer(ParameterMenu::LockedItem);
    EXPECT_TRUE(isParameterLocked(processor(), mix));
    EXPECT_EQ(choices, 1);
    // The rows are a copy from the earlier menu, so the menu is opened again to see the new tick.
    rows = showFor(mix);
    EXPECT_TRUE(rows[0].ticked);
    menus.answer(ParameterMenu::LockedItem);
    EXPECT_FALSE(isParameterLocked(processor(), mix));

    // Dismissing changes nothing.
    showFor(mix);
    menus.answer(0);
    EXPECT_FALSE(isParameterLocked(processor(), mix));
    EXPECT_EQ(choices, 2);
}

TEST_F(ParameterMenuTest, UnlockAllLeavesOtherLocks)
{
    // Feedback is the one lock here that Unlock all does not cover. The menu is opened on Feedback
    // itself, which shows that the item works on its own set of parameters and not on the one
    // clicked.
    for (const char* name : {"Mix", "InputGain", "OutputGain", "Drive", "ApplyLowLatency", "Feedback"})
        setParameterLocked(processor(), id(name), true);
    showFor(id("Feedback"));
    menus.answer(ParameterMenu::UnlockAllItem);
    for (const char* name : {"Mix", "InputGain", "OutputGain", "Drive", "ApplyLowLatency"})
        EXPECT_FALSE(isParameterLocked(processor(), id(name))) << name;
    EXPECT_TRUE(isParameterLocked(processor(), id("Feedback")));
}

TEST_F(ParameterMenuTest, UnlearnRemovesEveryMidiConnectionOfTheParameter)
{
    const unsigned drive = id("Drive");
    // The item's text takes its number from the first connection, 74, though three are removed.
    // The second source is spelt "@Midi", so the match must not depend on case.
    connect(drive, "@MIDI CC 74", 1);
    connect(drive, "@Midi CC 12", 1);
    connect(drive, "@MIDI CC", 1);   // no number: shown as 0 were it first
    connect(drive, "@MIDI CC 5", 0); // a modulation connection is not the menu's
    auto rows = showFor(drive);
    EXPECT_EQ(rows[3].text, "MIDI Unlearn (CC #74)");
    EXPECT_TRUE(rows[3].enabled);
    menus.answer(ParameterMenu::MidiUnlearnItem);
    EXPECT_EQ(connectionCount(drive, 1), 0u);
    EXPECT_EQ(connectionCount(drive, 0), 1u);

    // Now the source without a number is the only MIDI connection and so the first, which gives CC
    // #0.
    connect(drive, "@MIDI CC", 1);
    rows = showFor(drive);
    EXPECT_EQ(rows[3].text, "MIDI Unlearn (CC #0)");
}

TEST_F(ParameterMenuTest, MidiLearnOpensThePlainPanelOverTheWindow)
{
    showFor(id("Mix"));
    menus.answer(ParameterMenu::MidiLearnItem);
    SimpleEditionSettingsPanel* panel = menu.getOpenPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getParentComponent(), &window);
    EXPECT_TRUE(panel->isCurrentlyModal());
    EXPECT_EQ(panel->getTitleLabel().getText(), "");
    EXPECT_EQ(panel->getRatioSlider(), nullptr);
    EXPECT_EQ(panel->getHostAutomationBox(), nullptr);
    // Centred in the window: (600 - 400) / 2 = 100 across and (400 - 150) / 2 = 125 down.
    EXPECT_EQ(panel->getBounds(), juce::Rectangle<int>(100, 125, 400, 150));
    EXPECT_FALSE(panel->isModulationMode());

    // Closing ends the modal state and the panel goes.
    panel->buttonClicked(&panel->getCloseButton());
    // The panel may go only once messages have run, hence the wait. The local panel pointer must
    // not be used after this.
    ASSERT_TRUE(zeqtest::pumpUntil([&] { return menu.getOpenPanel() == nullptr; }));
}

TEST_F(ParameterMenuTest, RightClickOnAParameterWidgetOpensTheMenu)
{
    ParamSlider slider(*plugin.engineProxy, Path("/Wendrel"), id("OutputGain"),
                       juce::Slider::RotaryVerticalDrag);
    slider.setMidiControlPanelEnabled(false);
    slider.setMidiModulationPanelEnabled(false);
    window.addAndMakeVisible(slider);
    slider.setBounds(10, 10, 40, 40);

    // The result says whether the menu took the click. A left click on a parameter widget and a
    // right click on a plain component are both turned down, and neither may leave a menu behind.
    EXPECT_FALSE(menu.handleMouseDown(widgettest::mouseAt(slider, {5.0f, 5.0f}, widgettest::leftButton())));
    EXPECT_FALSE(menu.handleMouseDown(widgettest::mouseAt(knob, {5.0f, 5.0f}, widgettest::rightButton())));
    EXPECT_TRUE(menus.isEmpty());
    EXPECT_TRUE(menu.handleMouseDown(widgettest::mouseAt(slider, {5.0f, 5.0f}, widgettest::rightButton())));
    ASSERT_EQ(menus.shown.size(), 1u);
    menus.answer(ParameterMenu::LockedItem);
    // The menu was never told an id here, so locking OutputGain shows that it took the parameter
    // from the clicked slider.
    EXPECT_TRUE(isParameterLocked(processor(), id("OutputGain")));
}
