/*
 * Checks a product look-and-feel on top of the engine's: its colour table, fonts, combo box text
 * area, tooltip and bubble. The table and bubble geometry tests call static functions, so they
 * need neither JUCE's GUI runtime nor a mounted archive. The two fixtures differ in the resource
 * state they set before a look-and-feel is built: one mounts the test archive, the other clears it
 * to force the fallback font. Drawing is checked by painting into an image and sampling pixels.
 */
#include "../resources/ResourceTestArchive.h"

#include "ui/lookandfeel/ProductLookAndFeel.h"
#include "ui/resources/ProductFont.h"
#include "ui/resources/ResourceLoading.h"

#include <gtest/gtest.h>

namespace
{

using zeq::ProductLookAndFeel;

// A product's look-and-feel, here in Wendrel's accent, the one of the rows below.
constexpr std::uint32_t wendrelAccent = 0xff785991;

// The colour table comes from a static function, so it can be computed in the initialiser before
// the base class exists.
struct AccentLookAndFeel : ProductLookAndFeel
{
    AccentLookAndFeel() : ProductLookAndFeel(productColourTable(juce::Colour(wendrelAccent))) {}
};

struct Row
{
    std::uint32_t id;
    std::uint32_t argb;
};

// Wendrel's 17 rows in installation order.
const Row wendrelRows[] = {
    {0x01000af0, 0xff3c3c3c}, {0x01000af1, 0x80000000}, {0x01001b00, 0xff3c3c3c}, {0x01001c00, 0xffc8c8c8},
    {0x01000900, 0xff785991}, {0x01000800, 0xffffffff}, {0x01000700, 0xffe6e6e6}, {0x01000600, 0xff424242},
    {0x01000601, 0xff785991}, {0x01000100, 0xff555555}, {0x01000101, 0xff4169e1}, {0x01000103, 0xffffffff},
    {0x01000102, 0xffffffff}, {0x01000b00, 0xff212121}, {0x01000c00, 0x80000000}, {0x01000a00, 0xff6a6a6a},
    {0x01000e00, 0xff555555},
};

class ProductLookAndFeelTest : public ::testing::Test
{
protected:
    // Runs after gui is constructed and before the test body builds its look-and-feel, so the
    // archive is already there when the product font is looked up.
    void SetUp() override { resourcetest::mountTestArchive(); }
    void TearDown() override { resourcetest::unmountAll(); }
    juce::ScopedJuceInitialiser_GUI gui;
};

class ProductLookAndFeelWithoutFont : public ::testing::Test
{
protected:
    void SetUp() override { resourcetest::unmountAll(); }
    juce::ScopedJuceInitialiser_GUI gui;
};

} // namespace

TEST(ProductColourTable, WendrelRowByRow)
{
    const auto table = ProductLookAndFeel::productColourTable(juce::Colour(wendrelAccent));
    // The loop indexes wendrelRows by the table's size, so a mismatch has to stop the test here.
    ASSERT_EQ(table.size(), std::size(wendrelRows));
    for (std::size_t i = 0; i < table.size(); ++i)
    {
        EXPECT_EQ(table[i].id, wendrelRows[i].id) << "row " << i;
        EXPECT_EQ(table[i].argb, wendrelRows[i].argb) << "row " << i << std::hex << " id " << table[i].id;
    }
}

TEST(ProductColourTable, OnlyTheAccentDiffersBetweenProducts)
{
    const auto wendrel = ProductLookAndFeel::productColourTable(juce::Colour(0xff785991));
    const auto omblix = ProductLookAndFeel::productColourTable(juce::Colour(0xff5560a6));
    for (std::size_t i = 0; i < wendrel.size(); ++i)
    {
        const bool accentRow = wendrel[i].id == 0x01000900 || wendrel[i].id == 0x01000601;
        // Works in both directions: an accent row must differ between the two products and any
        // other row must match.
        EXPECT_EQ(wendrel[i].argb == omblix[i].argb, !accentRow) << std::hex << wendrel[i].id;
        if (accentRow)
        {
            EXPECT_EQ(omblix[i].argb, 0xff5560a6u);
        }
    }
}

TEST_F(ProductLookAndFeelTest, InstallsTheProductRowsOverThePalette)
{
    AccentLookAndFeel lnf;
    for (const auto& row : wendrelRows)
        EXPECT_EQ(lnf.findColour(static_cast<int>(row.id)).getARGB(), row.argb) << std::hex << row.id;
    // An engine colour the product leaves alone keeps the palette's value.
    EXPECT_EQ(lnf.findColour(0x01000200).getARGB(), 0xffffffffu);
}

TEST_F(ProductLookAndFeelTest, TheProductFontAtNineteen)
{
    AccentLookAndFeel lnf;
    EXPECT_EQ(lnf.getProductFont().getTypefaceName(), "Lato");
    EXPECT_FLOAT_EQ(lnf.getProductFont().getHeight(), 15.0f);
    EXPECT_FLOAT_EQ(lnf.getDefaultFont().getHeight(), 19.0f);
    EXPECT_EQ(lnf.getDefaultFont().getTypefaceName(), "Lato");
    EXPECT_FLOAT_EQ(lnf.getPopupMenuFont().getHeight(), 19.0f);
    // At 8 pixels high the box is shorter than the font. The engine's own test expects 8.5 for a
    // 10 pixel box, while the product stays at 19.
    juce::ComboBox tiny;
    tiny.setSize(40, 8);
    EXPECT_FLOAT_EQ(lnf.getComboBoxFont(tiny).getHeight(), 19.0f);
    // Engine operations built on the default font follow it.
    EXPECT_FLOAT_EQ(lnf.getSmallFont(40).getHeight(), 12.0f);
    EXPECT_EQ(lnf.getSmallFont(40).getTypefaceName(), "Lato");
    EXPECT_NE(zeq::findTypeface(zeq::productFontPath, 15.0f, true), nullptr);
}

TEST_F(ProductLookAndFeelWithoutFont, FallsBackToTheDefaultFace)
{
    AccentLookAndFeel lnf;
    // With no archive the typeface is the one JUCE picks by default, but the product's height of
    // 19 still applies.
    EXPECT_EQ(lnf.getProductFont().getTypefaceName(), juce::Font(15.0f).getTypefaceName());
    EXPECT_FLOAT_EQ(lnf.getDefaultFont().getHeight(), 19.0f);
}

TEST_F(ProductLookAndFeelTest, ComboTextFillsTheWholeBox)
{
    AccentLookAndFeel lnf;
    juce::ComboBox box;
    box.setSize(119, 24);
    std::unique_ptr<juce::Label> label(lnf.createComboBoxTextBox(box));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->getName().isEmpty());
    EXPECT_TRUE(label->getText().isEmpty());
    EXPECT_EQ(label->getBorderSize(), juce::BorderSize<int>(0));
    lnf.positionComboBoxText(box, *label);
    EXPECT_EQ(label->getBounds(), juce::Rectangle<int>(0, 0, 119, 24));
    EXPECT_FLOAT_EQ(label->getFont().getHeight(), 19.0f);
}

TEST(ProductBubble, ArrowBaseFollowsTheTipDistance)
{
    const juce::Rectangle<float> body(100.0f, 50.0f, 80.0f, 30.0f);
    struct Case
    {
        juce::Point<float> tip;
        float distance;
    };
    // The distance is taken on the side where the tip lies: the body spans x 100 to 180 and y 50
    // to 80, so a tip at y 38 is 12 above and gives a base of 12 * 0.577 = 6.9. The left tip is
    // also 120 below the body, yet its 10 to the left counts. For the inside tip, 5 is the gap
    // from y 60 to the centre at y 65.
    const Case cases[] = {
        {{140.0f, 60.0f}, 5.0f},  // inside
        {{90.0f, 200.0f}, 10.0f}, // left, whatever its height
        {{140.0f, 38.0f}, 12.0f}, // above
        {{200.0f, 60.0f}, 20.0f}, // right
        {{140.0f, 87.0f}, 7.0f},  // below
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(ProductLookAndFeel::bubbleShape(c.tip, body).arrowBaseWidth, 0.57735026f * c.distance)
            << c.tip.toString();

    const auto inside = ProductLookAndFeel::bubbleShape({140.0f, 60.0f}, body);
    EXPECT_NEAR(inside.arrowBaseWidth, 2.9f, 0.05f);
    EXPECT_FLOAT_EQ(inside.cornerSize, 3.0f);

    const auto left = ProductLookAndFeel::bubbleShape({90.0f, 40.0f}, body);
    // The area is the union of body and tip: x runs from 90 to 180 and y from 40 to 80.
    EXPECT_EQ(left.maximumArea, juce::Rectangle<float>(90.0f, 40.0f, 90.0f, 40.0f));
    // A body of zero width is left out, and a 1 x 1 area at the tip takes its place.
    const auto empty = ProductLookAndFeel::bubbleShape({5.0f, 6.0f}, {10.0f, 10.0f, 0.0f, 4.0f});
    EXPECT_EQ(empty.maximumArea, juce::Rectangle<float>(5.0f, 6.0f, 1.0f, 1.0f));
    // Whole pixels of the body decide the corner: 19.9 x 40 counts as 19 x 40.
    EXPECT_FLOAT_EQ(ProductLookAndFeel::bubbleShape({0.0f, 0.0f}, {10.0f, 10.0f, 19.9f, 40.0f}).cornerSize, 2.85f);
}

TEST_F(ProductLookAndFeelTest, TooltipDrawnDarkWithLightText)
{
    AccentLookAndFeel lnf;
    juce::Image image(juce::Image::ARGB, 200, 30, true);
    {
        juce::Graphics g(image);
        lnf.drawTooltip(g, "Sync to host", 200, 30);
    }
    EXPECT_EQ(image.getPixelAt(3, 3).getARGB(), 0xff3c3c3cu);
    // The background's red is 0x3c and the text colour's is 0xc8, so a red above 0xb0 points to a
    // glyph.
    bool text = false;
    for (int x = 0; x < 200; ++x)
        for (int y = 0; y < 30; ++y)
            text = text || image.getPixelAt(x, y).getRed() > 0xb0;
    EXPECT_TRUE(text);
}

TEST_F(ProductLookAndFeelTest, BubbleFillsItsBodyAndArrow)
{
    AccentLookAndFeel lnf;
    struct Bubble : juce::BubbleComponent
    {
        void getContentSize(int& w, int& h) override { w = 60, h = 20; }
        void paintContent(juce::Graphics&, int, int) override {}
    } bubble;
    bubble.setLookAndFeel(&lnf);
    juce::Image image(juce::Image::ARGB, 100, 60, true);
    {
        juce::Graphics g(image);
        // The tip is 15 above the body's top edge at y 20, so the sample at y 12 falls between the
        // two.
        lnf.drawBubble(g, bubble, {50.0f, 5.0f}, {10.0f, 20.0f, 80.0f, 30.0f});
    }
    EXPECT_GT(image.getPixelAt(50, 35).getAlpha(), 200); // body
    EXPECT_GT(image.getPixelAt(50, 12).getAlpha(), 100); // arrow towards the tip
    EXPECT_EQ(image.getPixelAt(5, 5).getAlpha(), 0);     // outside
    bubble.setLookAndFeel(nullptr);
}
