/*
 * Drives a ParamComboBox bound to parameters of a probe element and checks both directions. A
 * change made on the element has to show up as items and a selected id, and a picked menu row has
 * to come back as a parameter write. Popups and edition panels are captured by probes, so a test
 * reads the captured menu and supplies the answer itself. After an engine write or a menu answer
 * the tests call settle() before they read the result. Item ids start at 1 and count from the
 * lowest value of the parameter, which most of the expected numbers rest on.
 */
#include "WidgetTestSupport.h"

#include "ui/widgets/ParamComboBox.h"

#include "support/MenuProbe.h"

#include <gtest/gtest.h>

using namespace zeq;
using namespace zeq::widgettest;
using zeqtest::MenuProbe;

namespace
{

// Fixture that pairs the shared engine and window set-up with a menu probe, so showPopup() leaves
// a record the test can read and answer.
class ParamComboBoxTest : public WidgetTest
{
protected:
    // The box is bound by path and parameter id, so the path may name an element that does not
    // exist yet, such as "/Later". The bounds matter: the popup test expects the width of 120 and
    // the height of 24 to come back in the menu options.
    std::unique_ptr<ParamComboBox> box(unsigned id, const char* path = "/Fx")
    {
        auto b = std::make_unique<ParamComboBox>(*fx.proxy, Path(path), id);
        b->setBounds(10, 10, 120, 24);
        window.addAndMakeVisible(*b);
        return b;
    }

    // Lists what the combo box itself counts as items. JUCE leaves separator lines out of
    // getNumItems(), so a value turned into a separator is missing here, whereas a "----" kept as
    // an item appears.
    static std::vector<std::string> itemTexts(const juce::ComboBox& b)
    {
        std::vector<std::string> out;
        for (int k = 0; k < b.getNumItems(); ++k)
            out.push_back(b.getItemText(k).toStdString());
        return out;
    }

    MenuProbe menus;
};

} // namespace

TEST_F(ParamComboBoxTest, IntValuesBecomeItems)
{
    auto b = box(i.choice);
    EXPECT_EQ(b->getName(), "ParamComboBox");
    EXPECT_TRUE(b->isEnabled());
    ASSERT_EQ(b->getNumItems(), 5);
    // Ids are one-based because JUCE uses 0 for "nothing selected".
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(b->getItemId(k), k + 1);
    EXPECT_EQ(b->getItemText(0), "-2");
    // The id is the value minus the minimum plus one: 0 - (-2) + 1 = 3.
    EXPECT_EQ(b->getSelectedId(), 3); // value 0

    probe()->setIntParameter(i.choice, 2);
    ASSERT_TRUE(settle());
    EXPECT_EQ(b->getSelectedId(), 5);

    // Bool parameters give two items, an inverted range none.
    auto on = box(i.on);
    ASSERT_EQ(on->getNumItems(), 2);
    EXPECT_EQ(on->getSelectedId(), 1);
    auto inverted = box(i.inverted);
    EXPECT_EQ(inverted->getNumItems(), 0);
}

TEST_F(ParamComboBoxTest, PickingAnItemWritesItInOneGesture)
{
    auto b = box(i.choice);
    // The log is shared by both popups on this box, so the count checked after the dismissal still
    // includes the three events of the first pick.
    Log log(*fx.proxy, probe());
    b->showPopup();
    ASSERT_EQ(menus.shown.size(), 1u);
    const auto& options = menus.last().options;
    EXPECT_EQ(options.getTargetComponent(), b.get());
    // Menu width and row height follow the bounds set in box(), and the row scrolled into view is
    // the selected id.
    EXPECT_EQ(options.getMinimumWidth(), 120);
    EXPECT_EQ(options.getStandardItemHeight(), 24);
    EXPECT_EQ(options.getItemThatMustBeVisible(), 3);
    const auto rows = MenuProbe::rows(menus.last().menu);
    ASSERT_EQ(rows.size(), 5u);
    for (const auto& row : rows)
        EXPECT_EQ(row.ticked, row.id == 3) << row.text;

    // Id 5 maps back to the value 5 - 1 + (-2) = 2.
    menus.answer(5);
    ASSERT_TRUE(settle());
    EXPECT_EQ(probe()->getIntParameter(i.choice), 2);
    const std::string id = std::to_string(i.choice);
    const std::vector<std::string> expected = {"begin " + id, "change " + id, "end " + id};
    EXPECT_EQ(log.events, expected);

    // Dismissing writes nothing.
    b->showPopup();
    // 0 is the result JUCE reports for a menu closed without a choice, so it must not be read as
    // an item.
    menus.answer(0);
    ASSERT_TRUE(settle());
    EXPECT_EQ(log.events.size(), 3u);

    // A bool box writes whether the second item is picked.
    auto on = box(i.on);
    on->showPopup();
    // Id 1 stands for false and id 2 for true.
    menus.answer(2);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(probe()->getBoolParameter(i.on));
}

TEST_F(ParamComboBoxTest, PathItemsShowTheirLastPartAndATreeOfSubmenus)
{
    // The preset values count from 0, so value 4 is the item with id 5.
    probe()->setIntParameter(i.preset, 4); // "Vintage/Tape/Fast"
    auto b = box(i.preset);
    b->setPathItems(true);
    b->setSeparatorItems(true);
    b->setFormatter(nullptr); // rebuilds the items as path items
    // With path items the "----" value stays in the item list and turns into a line only in the
    // popup. Without them it is no item at all, as SeparatorValuesAndFormatters shows.
    EXPECT_EQ(itemTexts(*b), (std::vector<std::string>{"Warm", "Bright", "----", "Slow", "Fast", "Wide"}));
    EXPECT_EQ(b->getText(), "Fast");

    // This component property overrides the row height, which would otherwise be the box height of
    // 24.
    b->getProperties().set("menuHeight", 20);
    b->showPopup();
    ASSERT_EQ(menus.shown.size(), 1u);
    EXPECT_EQ(menus.last().options.getStandardItemHeight(), 20);
    const auto rows = MenuProbe::rows(menus.last().menu);
    struct Expected
    {
        int depth;
        const char* text;
        int id;
        bool ticked, submenu, separator;
    };
    // Rows come depth first. Submenu headings carry id 0 and are ticked when the selection lies
    // below them, so "Vintage" and "Tape" are ticked for "Fast". Id 3 is missing because that
    // value became the line.
    const Expected expected[] = {
        {0, "Basic", 0, false, true, false},   {1, "Warm", 1, false, false, false},
        {1, "Bright", 2, false, false, false}, {0, "", 0, false, false, true},
        {0, "Vintage", 0, true, true, false},  {1, "Tape", 0, true, true, false},
        {2, "Slow", 4, false, false, false},   {2, "Fast", 5, true, false, false},
        {1, "Wide", 6, false, false, false},
    };
    ASSERT_EQ(rows.size(), std::size(expected));
    for (std::size_t k = 0; k < rows.size(); ++k)
    {
        EXPECT_EQ(rows[k].depth, expected[k].depth) << k;
        EXPECT_EQ(rows[k].text, expected[k].text) << k;
        EXPECT_EQ(rows[k].separator, expected[k].separator) << k;
        // For a separator only the depth, the empty text and the flag are compared.
        if (!rows[k].separator)
        {
            EXPECT_EQ(rows[k].id, expected[k].id) << k;
            EXPECT_EQ(rows[k].ticked, expected[k].ticked) << k;
            EXPECT_EQ(rows[k].submenu, expected[k].submenu) << k;
        }
    }
    // Ids hold across submenus: id 2 is value 1, "Basic/Bright".
    menus.answer(2);
    ASSERT_TRUE(settle());
    EXPECT_EQ(probe()->getIntParameter(i.preset), 1);
}

TEST_F(ParamComboBoxTest, SeparatorValuesAndFormatters)
{
    auto b = box(i.preset);
    b->setSeparatorItems(true);
    b->setFormatter(nullptr);
    // "----" becomes a separator line; the ids of the other values stay.
    EXPECT_EQ(itemTexts(*b), (std::vector<std::string>{"Basic/Warm", "Basic/Bright", "Vintage/Tape/Slow",
                                                       "Vintage/Tape/Fast", "Vintage/Wide"}));
    // The third item is value 3. It keeps id 4 because the separator value used up id 3; closing
    // the gap would make a pick write the wrong value.
    EXPECT_EQ(b->getItemId(2), 4);

    // Returns an empty text for value 2 alone, the value that was the separator above.
    struct Numbered : ParamValueFormatter
    {
        String formatInt(const Element*, int v) override
        {
            return v == 2 ? String("") : String("#%1").argInt(v);
        }
    };
    b->setFormatter(std::make_unique<Numbered>());
    // An empty text adds no item; a formatter's texts are never separators.
    EXPECT_EQ(itemTexts(*b), (std::vector<std::string>{"#0", "#1", "#3", "#4", "#5"}));
}

TEST_F(ParamComboBoxTest, BindingComesAndGoesWithTheElement)
{
    auto b = box(i.choice, "/Later");
    b->setVisibleWhenUnbound(false);
    EXPECT_FALSE(b->isEnabled());
    EXPECT_FALSE(b->isVisible());
    // Binding happens within this call, so the checks below need no settle().
    fx.addProbe("Later");
    EXPECT_TRUE(b->isEnabled());
    EXPECT_TRUE(b->isVisible());
    EXPECT_EQ(b->getNumItems(), 5);
    fx.removeProbe("Later");
    EXPECT_EQ(b->getNumItems(), 0);
    EXPECT_FALSE(b->isEnabled());
    EXPECT_FALSE(b->isVisible());

    auto c = box(i.choice);
    // The box has to find the new element through its path, since the element it was bound to goes
    // with the old engine.
    ProbeElement* fresh = fx.replaceEngine(0.0f);
    fresh->setIntParameter(i.choice, -1);
    ASSERT_TRUE(settle());
    EXPECT_EQ(c->getElement(), fresh);
    // -1 - (-2) + 1 = 2.
    EXPECT_EQ(c->getSelectedId(), 2);

    // A String parameter is shown, not listed.
    auto text = box(i.label);
    EXPECT_TRUE(text->isEnabled());
    EXPECT_EQ(text->getNumItems(), 0);
    EXPECT_EQ(text->getText(), "none");
    // A float parameter is no combo box's.
    auto gain = box(i.gain);
    EXPECT_FALSE(gain->isEnabled());
}

TEST_F(ParamComboBoxTest, ExternalMenusKeysAndTheRightClick)
{
    PanelProbe panels;
    auto b = box(i.choice);
    b->setExternalMenu(true);
    // With an external menu the box holds no items, and they are rebuilt once it is switched off.
    EXPECT_EQ(b->getNumItems(), 0);
    b->mouseDown(mouseAt(*b, {5.0f, 5.0f}, leftButton()));
    b->mouseUp(mouseAt(*b, {5.0f, 5.0f}, leftButton()));
    // JUCE opens a combo box popup from a posted message, so an empty record means something only
    // after the messages have run.
    ASSERT_TRUE(settle());
    EXPECT_TRUE(menus.isEmpty());
    b->setExternalMenu(false);
    EXPECT_EQ(b->getNumItems(), 5);

    EXPECT_FALSE(b->keyPressed(juce::KeyPress(juce::KeyPress::downKey)));
    EXPECT_EQ(b->getSelectedId(), 3);
    // Arrow keys are refused and leave the selection alone until this is switched on.
    b->setKeyboardEnabled(true);
    EXPECT_TRUE(b->keyPressed(juce::KeyPress(juce::KeyPress::downKey)));

    // Alt with the right button asks for the modulation form of the panel.
    b->mouseDown(mouseAt(*b, {5.0f, 5.0f}, rightButton(juce::ModifierKeys::altModifier)));
    b->mouseUp(mouseAt(*b, {5.0f, 5.0f}, rightButton(juce::ModifierKeys::altModifier)));
    ASSERT_EQ(panels.requests.size(), 1u);
    EXPECT_EQ(panels.requests[0].mode, EditionPanelMode::midiModulation);
    b->mouseDown(mouseAt(*b, {5.0f, 5.0f}, rightButton()));
    b->mouseUp(mouseAt(*b, {5.0f, 5.0f}, rightButton()));
    EXPECT_EQ(panels.requests.size(), 1u); // one panel at a time

    auto text = box(i.label);
    text->mouseDown(mouseAt(*text, {5.0f, 5.0f}, rightButton()));
    text->mouseUp(mouseAt(*text, {5.0f, 5.0f}, rightButton()));
    EXPECT_EQ(panels.requests.size(), 1u);
}

TEST_F(ParamComboBoxTest, APictureReplacesTheBox)
{
    auto b = box(i.choice);
    // The picture is smaller than the 120 by 24 box, so orange pixels near opposite corners show
    // that it is stretched over the whole area.
    juce::Image picture(juce::Image::ARGB, 12, 6, true);
    picture.clear(picture.getBounds(), juce::Colours::orange);
    b->setImage(picture);
    juce::Image image(juce::Image::ARGB, 120, 24, true);
    {
        juce::Graphics g(image);
        b->paintEntireComponent(g, false);
    }
    for (const auto& p : {juce::Point<int>(1, 1), juce::Point<int>(60, 12), juce::Point<int>(118, 22)})
        EXPECT_EQ(image.getPixelAt(p.x, p.y), juce::Colours::orange) << p.x << "," << p.y;
}
