/*
 * Exercises the engine look-and-feel's drawing and layout for tooltips, tabs, table headers,
 * property rows, trees, file and list rows, panels and the on-screen keyboard. Tooltip placement
 * and the font fallback are static rules, called without a fixture; the rest share the PanelsTest
 * look-and-feel. Drawing tests paint into a cleared ARGB image and read single pixels or the
 * bounds of what was painted. Test colours are set on the look-and-feel or on the component,
 * depending on where the drawing function looks them up.
 */
#include "ui/lookandfeel/KeyboardComponent.h"
#include "ui/lookandfeel/ZeqLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{

using zeq::ZeqLookAndFeel;

class PanelsTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    ZeqLookAndFeel lnf;
};

// Grows a box around the pixels of within that have any alpha and returns it in image coordinates,
// not relative to within. With nothing painted the result is an empty rectangle, which callers
// test with isEmpty().
juce::Rectangle<int> inked(const juce::Image& image, juce::Rectangle<int> within)
{
    juce::Rectangle<int> area;
    bool any = false;
    for (int y = within.getY(); y < within.getBottom(); ++y)
        for (int x = within.getX(); x < within.getRight(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > 0)
            {
                const juce::Rectangle<int> px(x, y, 1, 1);
                area = any ? area.getUnion(px) : px;
                any = true;
            }
    return area;
}

} // namespace

TEST(TooltipPlacement, FlipsPastTheMiddleAndStaysInside)
{
    const juce::Rectangle<int> area(0, 0, 1000, 800);
    struct Case
    {
        juce::Point<int> mouse;
        juce::Rectangle<int> expected;
    };
    // Each axis decides by itself which half of the area the pointer is in. At x 100 the tooltip
    // starts 24 further right, at 124; at x 900 it ends 12 before the pointer, so it starts at 900
    // - 12 - 200 = 688. Vertically the gap is 6 both ways: 100 + 6 = 106, and 700 - 6 - 40 = 654.
    const Case cases[] = {
        {{100, 100}, {124, 106, 200, 40}}, // top left: right of and below the pointer
        {{900, 700}, {688, 654, 200, 40}}, // bottom right: above and to the left
        {{990, 100}, {778, 106, 200, 40}},
        {{10, 790}, {34, 744, 200, 40}},
        {{990, 5}, {778, 11, 200, 40}},
        {{600, 799}, {388, 753, 200, 40}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZeqLookAndFeel::placeTooltip(200, 40, c.mouse, area), c.expected) << c.mouse.toString();
    // A tooltip wider than the area is pulled back to its left edge.
    EXPECT_EQ(ZeqLookAndFeel::placeTooltip(300, 40, {100, 100}, {0, 0, 250, 200}).getX(), 0);
}

TEST(ListTextFallback, NonLatinTextUsesTheDefaultFace)
{
    // The en dash is code point 8211, far above 591, and still keeps the normal face, so it is an
    // exception to the limit. The space after its bytes also ends the hex escape; without it the E
    // of Echo would be read as another hex digit.
    const std::pair<const char*, bool> cases[] = {
        {"Tape Echo", false},
        {"Tape \xe2\x80\x93 Echo", false},          // en dash, U+2013
        {"\xd0\x9b\xd0\xb5\xd0\xbd\xd1\x82\xd0\xb0", true}, // Cyrillic
        {"\xe5\xa3\xb0", true},                      // CJK
        {"\xc8\x80", false},                         // U+0200, below 591
    };
    for (const auto& [text, fallback] : cases)
        EXPECT_EQ(ZeqLookAndFeel::needsFallbackTypeface(juce::String::fromUTF8(text)), fallback) << text;
}

TEST_F(PanelsTest, TopTabsReachOnePixelIntoTheContent)
{
    juce::TabbedButtonBar bar(juce::TabbedButtonBar::TabsAtTop);
    bar.setLookAndFeel(&lnf);
    bar.setBounds(0, 0, 300, 24);
    bar.addTab("Tape", juce::Colours::grey, -1);
    auto* tab = bar.getTabButton(0);
    ASSERT_NE(tab, nullptr);
    juce::Path shape;
    lnf.createTabButtonShape(*tab, shape, false, false);
    const auto area = tab->getActiveArea();
    EXPECT_FLOAT_EQ(shape.getBounds().getBottom(), static_cast<float>(area.getHeight() + 1));
    EXPECT_FLOAT_EQ(shape.getBounds().getY(), 0.0f);

    // The same button takes its new side from the bar: with tabs at the bottom the content lies
    // above, so the extra pixel moves to y -1.
    bar.setOrientation(juce::TabbedButtonBar::TabsAtBottom);
    lnf.createTabButtonShape(*tab, shape, false, false);
    EXPECT_FLOAT_EQ(shape.getBounds().getY(), -1.0f);
    EXPECT_EQ(lnf.getTabButtonOverlap(24), 7);
    EXPECT_EQ(lnf.getTabButtonBestWidth(*tab, 24),
              21 + juce::Font(0.6f * 24.0f).getStringWidth("Tape"));
    bar.setLookAndFeel(nullptr);
}

TEST_F(PanelsTest, SortedHeaderColumnShowsATriangleAtTheRight)
{
    juce::TableHeaderComponent header;
    juce::Image image(juce::Image::ARGB, 100, 20, true);
    {
        juce::Graphics g(image);
        lnf.drawTableHeaderColumn(g, header, "Name", 1, 100, 20, false, false,
                                  juce::TableHeaderComponent::sortedForwards);
    }
    // l = 10, m = 100 - 4 - 12.5: the triangle spans x 83.5 ... 93.5, pointing up.
    const auto black = [&](int x, int y) { return image.getPixelAt(x, y).getARGB() == 0xff000000u; };
    // The triangle's centre is at x 88.5. Pointing up, it is narrow at the top, so a point near
    // its left edge at y 8 is still clear.
    EXPECT_TRUE(black(88, 12));
    EXPECT_FALSE(black(84, 8));
    EXPECT_FALSE(black(50, 10));
    // The name starts 2 pixels in.
    const auto text = inked(image, {0, 0, 80, 20});
    EXPECT_GE(text.getX(), 2);
    EXPECT_LE(text.getX(), 4);
}

TEST_F(PanelsTest, DisabledPropertyLabelAtSixtyPercent)
{
    struct Property : juce::PropertyComponent
    {
        Property() : juce::PropertyComponent("Depth", 25) {}
        void refresh() override {}
    } property;
    property.setSize(200, 25);
    EXPECT_EQ(lnf.getPropertyComponentContentPosition(property), juce::Rectangle<int>(85, 1, 115, 23));

    auto darkest = [&](bool enabled)
    {
        property.setEnabled(enabled);
        juce::Image image(juce::Image::ARGB, 200, 25, true);
        {
            juce::Graphics g(image);
            lnf.drawPropertyComponentLabel(g, 200, 25, property);
        }
        int alpha = 0;
        for (int y = 0; y < 25; ++y)
            for (int x = 0; x < 85; ++x)
                alpha = std::max(alpha, static_cast<int>(image.getPixelAt(x, y).getAlpha()));
        return alpha;
    };
    const int on = darkest(true);
    const int off = darkest(false);
    // Without this check two empty labels would pass, because 0 is 60% of 0.
    EXPECT_GT(on, 200);
    EXPECT_NEAR(off, 0.6 * on, 4);
}

TEST_F(PanelsTest, TreeTrianglePointsRightClosedAndDownOpen)
{
    lnf.setColour(ZeqLookAndFeel::treeTriangleColourId, juce::Colours::red);
    auto draw = [&](bool open)
    {
        juce::Image image(juce::Image::ARGB, 20, 20, true);
        juce::Graphics g(image);
        lnf.drawTreeviewPlusMinusBox(g, {0.0f, 0.0f, 20.0f, 20.0f}, juce::Colours::blue, open, true);
        return image;
    };
    const auto closed = draw(false);
    // The sample points of the closed and open cases mirror each other across the diagonal: (7,
    // 10) with (10, 7) in the body of the triangle, (13, 6) with (6, 13) beside its tip. Red shows
    // that the look-and-feel's colour wins over the blue argument.
    EXPECT_EQ(closed.getPixelAt(7, 10).getARGB(), 0xffff0000u);
    EXPECT_EQ(closed.getPixelAt(13, 6).getAlpha(), 0);
    const auto open = draw(true);
    EXPECT_EQ(open.getPixelAt(10, 7).getARGB(), 0xffff0000u);
    EXPECT_EQ(open.getPixelAt(6, 13).getAlpha(), 0);
}

TEST_F(PanelsTest, FileRowShowsSizeAndDateOnlyWhenWide)
{
    auto rightInk = [&](int width)
    {
        juce::Image image(juce::Image::ARGB, 600, 20, true);
        {
            juce::Graphics g(image);
            lnf.drawFileRow(g, width, 20, "take.wav", nullptr, "1.2 MB", "2024-01-01", false, false);
        }
        // Looks for ink in the right 30% of the row, from x 315 for a width of 450, where the
        // short file name does not reach.
        return !inked(image, {juce::roundToInt(0.7f * width), 0, width - juce::roundToInt(0.7f * width), 20}).isEmpty();
    };
    EXPECT_FALSE(rightInk(450));
    EXPECT_TRUE(rightInk(451));
}

TEST_F(PanelsTest, ListRowArrowForItemsWithChildren)
{
    struct Item : zeq::ListItem
    {
        bool children;
        int drawnWidth = 0;
        explicit Item(bool c) : children(c) {}
        void draw(juce::Graphics&, int width, int, bool) override { drawnWidth = width; }
        bool hasChildren() const override { return children; }
    };
    Item folder(true), file(false);
    std::vector<zeq::ListItem*> items{&folder, &file};
    juce::Component list;
    list.setColour(ZeqLookAndFeel::listArrowColourId, juce::Colours::red);
    auto draw = [&](int index)
    {
        juce::Image image(juce::Image::ARGB, 200, 20, true);
        juce::Graphics g(image);
        lnf.drawListItemRow(list, &items, index, g, 200, 20, false);
        return image;
    };
    EXPECT_EQ(draw(0).getPixelAt(186, 10).getARGB(), 0xffff0000u);
    // The folder is given 20 pixels less than the row, which leaves the right end free for the
    // arrow sampled at x 186.
    EXPECT_EQ(folder.drawnWidth, 180);
    EXPECT_EQ(draw(1).getPixelAt(186, 10).getAlpha(), 0);
    // An index past the end draws nothing and calls nothing.
    file.drawnWidth = 0;
    EXPECT_TRUE(inked(draw(5), {0, 0, 200, 20}).isEmpty());
    // A null item list has to be survived too. The temporary Graphics lives until the end of this
    // statement.
    lnf.drawListItemRow(list, nullptr, 0, *std::make_unique<juce::Graphics>(juce::Image(juce::Image::ARGB, 4, 4, true)),
                        4, 4, true);
}

TEST_F(PanelsTest, KeyColours)
{
    juce::MidiKeyboardState state;
    zeq::KeyboardComponent keyboard(state, juce::MidiKeyboardComponent::horizontalKeyboard);
    keyboard.setColour(juce::MidiKeyboardComponent::blackNoteColourId, juce::Colours::black);

    EXPECT_EQ(keyboard.getNoteColour(60), juce::Colours::white);
    EXPECT_EQ(keyboard.getNoteColour(61), juce::Colours::black);

    keyboard.setDimUnmappedKeys(true);
    EXPECT_EQ(keyboard.getNoteColour(60), juce::Colours::white.overlaidWith(juce::Colours::black.withAlpha(0.5f)));
    keyboard.setKeyMapped(60, true);
    EXPECT_EQ(keyboard.getNoteColour(60), juce::Colours::white);

    keyboard.setUseKeyColours(true);
    keyboard.setKeyColour(62, juce::Colour(0x800000ff));
    // Key 62 is unmapped while dimming is on, yet it is not dimmed: a key with its own colour
    // escapes that step.
    EXPECT_EQ(keyboard.getNoteColour(62), juce::Colours::white.overlaidWith(juce::Colour(0x800000ff)));

    keyboard.setShowHighlightedKey(true);
    keyboard.setKeyColour(64, juce::Colours::green);
    keyboard.setHighlightedKey(64, true);
    EXPECT_EQ(keyboard.getNoteColour(64), juce::Colour(0xffff0000));
    keyboard.setHighlightedKey(65, false);
    keyboard.setHighlightedKey(67, true);
    // One key at a time carries the highlight, so marking 67 gives 64 its own green back. On 67
    // the dimming lies over the red.
    EXPECT_EQ(keyboard.getNoteColour(64), juce::Colours::green);
    // The mark moved; an unmapped, untinted key is still dimmed after it.
    EXPECT_EQ(keyboard.getNoteColour(67),
              juce::Colour(0xffff0000).overlaidWith(juce::Colours::black.withAlpha(0.5f)));
    keyboard.clearKeyColours();
    EXPECT_FALSE(keyboard.getKeyColourRecord(64).set);
}

TEST_F(PanelsTest, OnlyCKeysCarryTheirName)
{
    juce::MidiKeyboardState state;
    zeq::KeyboardComponent keyboard(state, juce::MidiKeyboardComponent::horizontalKeyboard);
    EXPECT_TRUE(lnf.getKeyboardWhiteNoteText(keyboard, 60).isNotEmpty());
    EXPECT_TRUE(lnf.getKeyboardWhiteNoteText(keyboard, 62).isEmpty());
    // Both keys are a C, so the differing texts show that the name includes the octave.
    EXPECT_NE(lnf.getKeyboardWhiteNoteText(keyboard, 60), lnf.getKeyboardWhiteNoteText(keyboard, 72));
}

TEST_F(PanelsTest, PanelFillsUseTheComponentsColours)
{
    juce::Component c;
    c.setSize(20, 20);
    c.setColour(ZeqLookAndFeel::flatPanelColourId, juce::Colours::red);
    c.setColour(ZeqLookAndFeel::roundedBoxColourId, juce::Colours::blue);
    juce::Image image(juce::Image::ARGB, 20, 20, true);
    {
        juce::Graphics g(image);
        lnf.fillFlatPanel(g, c, 0, 20, 20);
    }
    EXPECT_EQ(image.getPixelAt(0, 0).getARGB(), 0xffff0000u);
    // The red fill covered the corner, so it has to go before the rounded box is checked for a
    // clear one.
    image.clear(image.getBounds());
    {
        juce::Graphics g(image);
        lnf.fillRoundedBox(g, c);
    }
    EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 0); // rounded corner
    EXPECT_EQ(image.getPixelAt(10, 10).getARGB(), 0xff0000ffu);
}

TEST_F(PanelsTest, NoExtraWidgetFromTheEngineLookAndFeel)
{
    // The caller would own a returned widget. The engine's version has none to give, so users of
    // this hook must cope with null.
    std::unique_ptr<juce::Component> extra(lnf.createParamExtraWidget());
    EXPECT_EQ(extra, nullptr);
}
