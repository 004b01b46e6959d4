// The envelope editor's context menu answered through a scripted menu runner: its items per
// envelope kind, every result, and the grid settings saved as element properties.

#include "EnvelopeEditorTestSupport.h"

#include "engine/elements/ElementProperty.h"
#include "engine/parameters/TempoSync.h"
#include "engine/elements/ElementXml.h"
#include "engine/processing/ProcessingElement.h"

#include "support/MenuProbe.h"

#include <tinyxml2.h>

#include <string>

namespace zeq::envtest
{
namespace
{

using Row = zeqtest::MenuProbe::Row;

// Returns the first row with this exact text, or null when there is none. The pointer leads into
// the given vector, so it is good only as long as that vector lives.
const Row* find(const std::vector<Row>& rows, const std::string& text)
{
    for (const Row& r : rows)
        if (r.text == text)
            return &r;
    return nullptr;
}

// Opens one editor per test on a known envelope. The probe takes the place of a user: a menu stays
// unanswered until a test calls probe.answer with an item's id, or 0 to dismiss it.
class MenuTest : public EditorTest
{
protected:
    void SetUp() override
    {
        // Times are steps from the previous point, so these five points span 0 + 1 + 1 + 1 + 1 =
        // 4. The zoom test relies on that total, and the loop test on there being three inner
        // points.
        EnvelopeRig::setPoints(*rig.env, {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}, {1.0f, 0.5f, 0.0f},
                                          {1.0f, 0.7f, 0.0f}, {1.0f, 0.0f, 0.0f}});
        view = open();
    }

    // Opens a new menu and returns its rows, submenus included. The menu is left open, so the next
    // probe.answer goes to it; ticks and enabled states have to be read from a fresh call after
    // each answer.
    std::vector<Row> showMenu()
    {
        view->getContent().showContextMenu();
        EXPECT_FALSE(probe.isEmpty());
        return zeqtest::MenuProbe::rows(probe.last().menu);
    }

    zeqtest::MenuProbe probe;
    std::unique_ptr<MultiEnvelopeView> view;
};

TEST_F(MenuTest, ARightClickOnTheBackgroundShowsTheMenuAsynchronously)
{
    MultiEnvelopeViewContent& c = view->getContent();
    c.mouseDown(mouseEvent(c, {200, 10}, {200, 10}, right()));
    ASSERT_FALSE(probe.isEmpty());
    const auto rows = zeqtest::MenuProbe::rows(probe.last().menu);
    const std::vector<std::string> expected = {"Zoom to Fit", "", "Relative Segment Mode", "", "Add Loop",
                                               "Release looped", "Snap to grid", "Grid"};
    std::vector<std::string> top;
    // Separators become empty strings, so the comparison checks the grouping as well as the order
    // of the items.
    for (const Row& r : rows)
        if (r.depth == 0)
            top.push_back(r.separator ? "" : r.text);
    EXPECT_EQ(top, expected);
    EXPECT_FALSE(find(rows, "Release looped")->enabled);
    EXPECT_FALSE(find(rows, "Grid")->enabled); // not synced
    // The grid offers the entries from index 10 on, with ids index + 6.
    int gridItems = 0;
    for (const Row& r : rows)
        if (r.depth == 1)
        {
            EXPECT_EQ(r.text, tempoSyncValueName(r.id - 6).toStdString());
            // Ids 16 to 35 stand for table indices 10 to 29, which makes the 20 items counted
            // below. The ids 1 to 5 belong to the top-level items.
            EXPECT_GE(r.id, 16);
            EXPECT_LE(r.id, 35);
            ++gridItems;
        }
    EXPECT_EQ(gridItems, 20);
    probe.answer(0); // dismissed: nothing
    EXPECT_FALSE(rig.env->isLooping());
}

TEST_F(MenuTest, AddLoopAndRemoveLoop)
{
    showMenu();
    // Result 3 toggles: it adds a loop when there is none and removes the existing one further
    // down.
    probe.answer(3);
    EXPECT_TRUE(rig.env->isLooping());
    // With points 0 to 4 the new loop runs from point 1 to point 2, and the release step lands on
    // point 3, just behind the loop.
    EXPECT_EQ(rig.env->getLoopStart().value, 1u);
    EXPECT_EQ(rig.env->getLoopEnd().value, 2u);
    ASSERT_TRUE(rig.env->getReleaseStep().valid);
    EXPECT_EQ(rig.env->getReleaseStep().value, 3u);
    auto rows = showMenu();
    ASSERT_NE(find(rows, "Remove Loop"), nullptr);
    EXPECT_TRUE(find(rows, "Release looped")->enabled);
    EXPECT_FALSE(find(rows, "Release looped")->ticked);
    // Release looped turns the release step off and the item is ticked.
    probe.answer(4);
    EXPECT_FALSE(rig.env->getReleaseStep().valid);
    rows = showMenu();
    EXPECT_TRUE(find(rows, "Release looped")->ticked);
    probe.answer(3);
    EXPECT_FALSE(rig.env->isLooping());
}

TEST_F(MenuTest, RelativeSegmentModeAndZoomToFit)
{
    MultiEnvelopeViewContent& c = view->getContent();
    showMenu();
    probe.answer(2);
    EXPECT_EQ(view->getSegmentMode(), 1);
    // The row lives in the temporary vector, which lasts until the end of this statement. The menu
    // opened here is also the one answered on the next line.
    EXPECT_TRUE(find(showMenu(), "Relative Segment Mode")->ticked);
    probe.answer(2);
    EXPECT_EQ(view->getSegmentMode(), 0);

    // Widens the content first, so that Zoom to Fit has something to undo.
    c.mouseWheelMove(mouseEvent(c, {0, 50}, {0, 50}, {}), juce::MouseWheelDetails{0.0f, 2.0f, false, false, false});
    ASSERT_GT(c.getWidth(), 400);
    showMenu();
    probe.answer(1);
    EXPECT_EQ(c.getWidth(), 400);
    // The envelope's length of 4 is spread over 394 of the 400 pixels.
    EXPECT_FLOAT_EQ(c.getTimePerPixel(), 4.0f / 394.0f);
}

TEST_F(MenuTest, SnapToggleAndGridAreSavedReloadedAndWrittenToTheEnvelope)
{
    MultiEnvelopeViewContent& c = view->getContent();
    showMenu();
    probe.answer(5);
    EXPECT_EQ(rig.env->getProperty(String("SnapToGrid")).value.toStdString(), "1");
    EXPECT_TRUE(find(showMenu(), "Snap to grid")->ticked);
    probe.answer(5);
    EXPECT_EQ(rig.env->getProperty(String("SnapToGrid")).value.toStdString(), "0");
    // The fallback is the opposite of the expected value, so a missing setting fails here just
    // like a wrong one.
    EXPECT_FALSE(c.getSnapToGrid().value_or(true));

    // The grid is offered while synced.
    rig.env->setBoolParameter(ProcessingElement::syncToHostId(), true);
    // The flag was set on the envelope, not through the editor, so the editor is given time to
    // follow before its state is read.
    settle();
    ASSERT_TRUE(c.isTempoSynced());
    auto rows = showMenu();
    EXPECT_TRUE(find(rows, "Grid")->enabled);
    // Index 22 has the id 22 + 6 = 28, the only grid row that may be ticked afterwards.
    probe.answer(22 + 6);
    EXPECT_EQ(c.getGridResolution().value_or(-1), 22);
    const ElementProperty saved = rig.env->getProperty(String("GridResolution"));
    EXPECT_EQ(saved.value.toStdString(), "22");
    EXPECT_NE(saved.persistent, 0);
    rows = showMenu();
    for (const Row& r : rows)
        if (r.depth == 1)
            EXPECT_EQ(r.ticked, r.id == 28) << r.text;

    // Saved with the element and read back into a new envelope, whose editor picks them up.
    tinyxml2::XMLDocument doc;
    XmlSaveContext save;
    auto* root = doc.NewElement("Root");
    doc.InsertEndChild(root);
    rig.env->writeXml(*root, save);
    ASSERT_NE(root->FirstChildElement(), nullptr);
    XmlLoadContext load;
    auto* copy = rig.add<MultiEnvelope>("Copy");
    ASSERT_TRUE(copy->readXml(*root->FirstChildElement(), load, 0));
    EXPECT_EQ(copy->getProperty(String("GridResolution")).value.toStdString(), "22");
    // (The copy took the stored name; the editor is bound to it directly.)
    auto other = open("/Env2");
    // Binding by hand replaces the envelope this editor was opened on; the two settings must then
    // come from the copy's properties.
    other->getContent().onElementBound(ElementBinding{Path("/Copy"), copy});
    ASSERT_EQ(other->getContent().getEnvelope(), copy);
    EXPECT_EQ(other->getContent().getGridResolution().value_or(-1), 22);
    EXPECT_FALSE(other->getContent().getSnapToGrid().value_or(true));
}

struct PropertyCase
{
    const char* text;
    int expected; // -1: no resolution
};

// Runs the body below once per PropertyCase, each with the envelope and open editor of MenuTest.
class GridPropertyTest : public MenuTest, public ::testing::WithParamInterface<PropertyCase>
{
};

TEST_P(GridPropertyTest, OnlyIndicesOfTheSyncTableSelectAResolution)
{
    // Written past the menu, straight to the envelope. The editor must show the result at once, as
    // nothing is pumped before the check.
    rig.env->setProperty(String("GridResolution"), ElementProperty(String(GetParam().text), true, 1));
    EXPECT_EQ(view->getContent().getGridResolution().value_or(-1), GetParam().expected);
}

// 0 and 29 are the ends of the accepted range, 30 and -1 lie just outside it. Text that is no
// number counts as 0 and so selects entry 0. Entries below 10 are valid here although the menu
// does not offer them.
INSTANTIATE_TEST_SUITE_P(Values, GridPropertyTest,
                         ::testing::Values(PropertyCase{"0", 0}, PropertyCase{"29", 29}, PropertyCase{"30", -1},
                                           PropertyCase{"-1", -1}, PropertyCase{"abc", 0}, PropertyCase{"12", 12}));

TEST_F(MenuTest, FixedShapesOfferOnlyTheViewAndGridItems)
{
    auto fixed = open("/Dahdsr");
    // This opens the second editor's menu, so the probe's last menu is the one of the fixed shape.
    // The two loop items must be absent, not merely disabled.
    fixed->getContent().showContextMenu();
    std::vector<std::string> top;
    for (const Row& r : zeqtest::MenuProbe::rows(probe.last().menu))
        if (r.depth == 0 && !r.separator)
            top.push_back(r.text);
    EXPECT_EQ(top, (std::vector<std::string>{"Zoom to Fit", "Relative Segment Mode", "Snap to grid", "Grid"}));
}

TEST_F(MenuTest, AnAnswerAfterTheEditorIsGoneDoesNothing)
{
    view->getContent().showContextMenu();
    // The menu is still unanswered when its editor is destroyed. Result 3 would add a loop if it
    // still reached the envelope.
    view.reset();
    probe.answer(3);
    EXPECT_FALSE(rig.env->isLooping());
}

} // namespace
} // namespace zeq::envtest
