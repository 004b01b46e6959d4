/*
 * Pins down the engine look-and-feel's 144-row colour palette, its size and font rules, and the
 * pixels its drawing functions leave. expectedTable is the common reference: it is compared with
 * the static table row by row, again from several threads, and with the colours a new instance
 * reports. Drawing tests paint through a Graphics into a transparent blankImage, and isBlank,
 * paintedArea, expectNear or single pixels judge the result. The fixture keeps JUCE's GUI runtime
 * alive for the tests that create components.
 */
#include "ui/lookandfeel/ZeqLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>
#include <vector>

namespace
{

using zeq::ZeqLookAndFeel;

struct ExpectedColour
{
    std::uint32_t id;
    std::uint32_t argb;
};

// The palette in installation order.
const ExpectedColour expectedTable[] = {
    {0x01000100, 0xffeeeeee}, {0x01000101, 0xffa1a1a1}, {0x01000103, 0xff000000}, {0x01000102, 0xff000000},
    {0x01004011, 0xffeeeeee}, {0x01004012, 0xffa1a1a1}, {0x01000d00, 0xffeeeeee}, {0x01000c00, 0xb2333333},
    {0x01000b00, 0xffeeeeee}, {0x01000a00, 0xff000000}, {0x01006501, 0xff000000}, {0x01000200, 0xffffffff},
    {0x01000201, 0xff000000}, {0x01000202, 0xff000000}, {0x01000203, 0xffffffff}, {0x01000204, 0xff000000},
    {0x01000205, 0x00000000}, {0x01000206, 0xb2333333}, {0x01000207, 0x38000000}, {0x01000280, 0x00000000},
    {0x01000281, 0xff000000}, {0x01000282, 0x00000000}, {0x01000300, 0x00000000}, {0x01000400, 0xffffffff},
    {0x01000501, 0x3f000000}, {0x01000500, 0x0f000000}, {0x01000700, 0xffffffff}, {0x01000600, 0xff000000},
    {0x01000601, 0xff000000}, {0x01000800, 0xffffffff}, {0x01000900, 0x995d5d5d}, {0x01002800, 0xffffffff},
    {0x01002810, 0xb2333333}, {0x01002820, 0xff000000}, {0x01001200, 0x00000000}, {0x01001300, 0xffeeeeee},
    {0x01001310, 0x7fffffff}, {0x01001311, 0x7feeeeee}, {0x01001312, 0x66000000}, {0x01001400, 0xff000000},
    {0x01001500, 0xffffffff}, {0x01001600, 0x40ededed}, {0x01001700, 0xb2333333}, {0x20015000, 0x00000000},
    {0x20015001, 0xffeeeeee}, {0x20015002, 0x80000000}, {0x20015003, 0xff000000}, {0x20015004, 0xffffffff},
    {0x01001b00, 0xffeeeebb}, {0x01001c00, 0xff000000}, {0x01001c10, 0x4c000000}, {0x01005003, 0x3f000000},
    {0x01005004, 0x7f000000}, {0x01005005, 0xff000000}, {0x20002000, 0x33000000}, {0x20002001, 0xffc4c8cc},
    {0x20002002, 0x33d4d4d4}, {0x20002003, 0xffd9dde2}, {0x20002004, 0x80000000}, {0x20002005, 0x80000000},
    {0x20002006, 0x807f7f7f}, {0x20002007, 0xff808080}, {0x20002008, 0x80808080}, {0x20002009, 0xffff0000},
    {0x2000200a, 0xff000000}, {0x2000200b, 0xffffa500}, {0x20003000, 0xffc5c5c5}, {0x20003001, 0xffd6d6d6},
    {0x20003002, 0xff000000}, {0x20003003, 0xff000000}, {0x20009000, 0xffa2a2a2}, {0x20009001, 0xff3b3b3b},
    {0x20009002, 0xffffffff}, {0x20003100, 0xffeeeeee}, {0x20003101, 0xffa1a1a1}, {0x20003102, 0xff000000},
    {0x20003103, 0xffffffff}, {0x20003104, 0xff808080}, {0x20005000, 0xff808080}, {0x20005001, 0xff808080},
    {0x20005002, 0xff0476ff}, {0x20005003, 0xff000080}, {0x20005004, 0x7fffffff}, {0x2000500a, 0x7fffffff},
    {0x20005005, 0x4c00ffff}, {0x20005006, 0xffffffff}, {0x20005007, 0xff000000}, {0x20005008, 0x4c00ffff},
    {0x20005009, 0xff3efefe}, {0x20013000, 0xff000000}, {0x20013001, 0x00ffffff}, {0x20013002, 0x99000000},
    {0x20014000, 0xff000000}, {0x20014001, 0xff000000}, {0x20014002, 0xffffffff}, {0x20014003, 0xb2000000},
    {0x20006000, 0xd9000000}, {0x20006001, 0x00000000}, {0x20006002, 0x99ffffff}, {0x20006003, 0xe6ffffff},
    {0x20006004, 0xff00008b}, {0x20006005, 0xe67f7f7f}, {0x20006006, 0xe6ffffff}, {0x20006007, 0x00000000},
    {0x20006008, 0xe6ffffff}, {0x20006009, 0xffffffff}, {0x2000600a, 0xff000000}, {0x2000600b, 0xff4169e1},
    {0x20017000, 0xff000000}, {0x20017001, 0xffdddddd}, {0x20017002, 0xffffffff}, {0x20017003, 0xff008000},
    {0x20017004, 0xffff0000}, {0x20017005, 0x1affffff}, {0x20017006, 0xffffffff}, {0x20008000, 0xff0000ff},
    {0x20004000, 0x99000000}, {0x20004001, 0xffffffff}, {0x20016002, 0xff202020}, {0x20016001, 0x7fffffff},
    {0x20016000, 0x3fffffff}, {0x20012000, 0x40000000}, {0x20012001, 0xffffa500}, {0x30000001, 0xff000000},
    {0x30000002, 0xff111111}, {0x20003105, 0x00ffffff}, {0x20003106, 0x00ffffff}, {0x20018000, 0xffffa500},
    {0x20019000, 0x1a000000}, {0x20019001, 0x800000ff}, {0x20019002, 0x80d3d3d3}, {0x20020000, 0x4cffffff},
    {0x20020001, 0x22ffffff}, {0x20020002, 0x0affffff}, {0x20021000, 0xff1a1a1a}, {0x20021001, 0xff4169e1},
    {0x20022000, 0xfff00014}, {0x20022001, 0xfff0a014}, {0x20022002, 0xffdcdc14}, {0x20022003, 0xffa0dc14},
    {0x20022004, 0xff28a028}, {0x20022006, 0xff142814}, {0x20022007, 0xff505050}, {0x20022008, 0xff000000},
};

// Look-and-feels are created in the test bodies and not here, so one test's colour changes cannot
// reach the next.
class ZeqLookAndFeelTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juceRuntime;
};

juce::Image blankImage(int w, int h)
{
    // The true argument clears the pixels to transparent, which isBlank and paintedArea rely on.
    // The software image type keeps the bitmap in ordinary memory instead of leaving the choice to
    // the platform's native type.
    juce::Image image(juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    return image;
}

bool isBlank(const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() != 0)
                return false;
    return true;
}

// Bounds of every pixel that is not fully transparent.
juce::Rectangle<int> paintedArea(const juce::Image& image)
{
    // The extremes start inverted, with the minima past the image and the maxima at -1, so the
    // first painted pixel sets all four. A maximum still at -1 means nothing was painted. The
    // extremes are inclusive, hence the + 1: a single pixel at (3, 4) gives x0 = x1 = 3 and a
    // width of 1.
    int x0 = image.getWidth(), y0 = image.getHeight(), x1 = -1, y1 = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() != 0)
            {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    return x1 < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

// Compares channel by channel and lets each be off by tolerance. Blending can move a channel by a
// step or two, and so can the premultiplied storage of ARGB images, which loses precision at
// partial alpha. The text in what names the spot in the failure message.
void expectNear(juce::Colour actual, std::uint32_t expected, int tolerance, const char* what)
{
    const juce::Colour e(expected);
    EXPECT_NEAR(actual.getAlpha(), e.getAlpha(), tolerance) << what;
    EXPECT_NEAR(actual.getRed(), e.getRed(), tolerance) << what;
    EXPECT_NEAR(actual.getGreen(), e.getGreen(), tolerance) << what;
    EXPECT_NEAR(actual.getBlue(), e.getBlue(), tolerance) << what;
}

TEST(ZeqLookAndFeelColourTable, MatchesThePaletteInOrder)
{
    const auto& table = ZeqLookAndFeel::colourTable();
    // Both size checks are fatal because the loop indexes expectedTable by the other table's size.
    // The fixed 144 also catches a row added to or removed from both tables at once.
    ASSERT_EQ(table.size(), std::size(expectedTable));
    ASSERT_EQ(table.size(), 144u);
    for (std::size_t i = 0; i < table.size(); ++i)
    {
        EXPECT_EQ(table[i].id, expectedTable[i].id) << "row " << i;
        EXPECT_EQ(table[i].argb, expectedTable[i].argb) << "row " << i << std::hex << " id 0x" << table[i].id;
    }

    // A repeated id would shrink the set. It matters because installing a second row with the same
    // id would overwrite the first one's colour.
    std::set<std::uint32_t> ids;
    for (const auto& entry : table)
        ids.insert(entry.id);
    EXPECT_EQ(ids.size(), table.size());
    EXPECT_EQ(ids.count(0x20022005u), 0u);
}

TEST(ZeqLookAndFeelColourTable, BuiltOnceAndKept)
{
    // An unchanged address after two constructions shows that making instances does not build the
    // table anew elsewhere.
    const auto* first = &ZeqLookAndFeel::colourTable();
    ZeqLookAndFeel a;
    ZeqLookAndFeel b;
    EXPECT_EQ(first, &ZeqLookAndFeel::colourTable());
}

TEST(ZeqLookAndFeelConcurrent, TableBuiltOnceAcrossThreads)
{
    constexpr int threadCount = 8;
    // The vectors get their full size before a thread starts and are not resized, so each thread
    // can write its own slot without a lock.
    std::vector<const ZeqLookAndFeel::ColourTable*> seen(threadCount, nullptr);
    std::vector<int> mismatches(threadCount, 0);
    std::vector<std::thread> threads;
    // The lambda captures t by value; by reference the threads would see the loop counter after it
    // has moved on.
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back(
            [&, t]
            {
                const auto& table = ZeqLookAndFeel::colourTable();
                seen[t] = &table;
                for (std::size_t i = 0; i < table.size(); ++i)
                    if (table[i].id != expectedTable[i].id || table[i].argb != expectedTable[i].argb)
                        ++mismatches[t];
            });
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < threadCount; ++t)
    {
        EXPECT_EQ(seen[t], seen[0]);
        EXPECT_EQ(mismatches[t], 0);
    }
}

TEST_F(ZeqLookAndFeelTest, ConstructionInstallsEveryColour)
{
    ZeqLookAndFeel lnf;
    for (const auto& row : expectedTable)
    {
        // findColour returns black for an unknown id, and many rows are black, so this check tells
        // an installed black from a missing one.
        EXPECT_TRUE(lnf.isColourSpecified(static_cast<int>(row.id)));
        EXPECT_EQ(lnf.findColour(static_cast<int>(row.id)).getARGB(), row.argb) << std::hex << row.id;
    }
    EXPECT_EQ(lnf.findColour(0x20015002).getARGB(), 0x80000000u);
    EXPECT_EQ(lnf.findColour(juce::ComboBox::outlineColourId).getARGB(), 0xb2333333u);
    EXPECT_EQ(lnf.findColour(0x20005004).getARGB(), 0x7fffffffu);
    EXPECT_EQ(lnf.findColour(0x2000500a).getARGB(), 0x7fffffffu);
    EXPECT_EQ(lnf.findColour(0x20006001).getARGB(), 0x00000000u);
    EXPECT_EQ(lnf.findColour(0x20006007).getARGB(), 0x00000000u);
    EXPECT_EQ(lnf.findColour(ZeqLookAndFeel::menuBarColourId).getARGB(), 0xff111111u);
}

TEST_F(ZeqLookAndFeelTest, InstancesAreRecolouredSeparately)
{
    ZeqLookAndFeel a;
    ZeqLookAndFeel b;
    // Red and green go into a alone. b existed before the change and c is built after it, so
    // together they show that neither live instances nor the shared table are touched.
    a.setColour(juce::ComboBox::outlineColourId, juce::Colours::red);
    a.setColour(0x20015002, juce::Colours::green);
    EXPECT_EQ(a.findColour(juce::ComboBox::outlineColourId), juce::Colours::red);
    EXPECT_EQ(b.findColour(juce::ComboBox::outlineColourId).getARGB(), 0xb2333333u);
    EXPECT_EQ(b.findColour(0x20015002).getARGB(), 0x80000000u);

    ZeqLookAndFeel c;
    EXPECT_EQ(c.findColour(0x20015002).getARGB(), 0x80000000u);
}

TEST(ZeqLookAndFeelShapes, CornerSize)
{
    struct Case
    {
        float w, h, expected;
    };
    // The results fit 0.15 times the shorter side, held between 1 and 3: 20 x 10 gives 1.5, 100 x
    // 100 would give 15 and is cut to 3, 4 x 4 would give 0.6 and is raised to 1. An empty box
    // also gets 1.
    const Case cases[] = {{20, 10, 1.5f}, {100, 100, 3.0f}, {4, 4, 1.0f}, {10, 200, 1.5f}, {0, 0, 1.0f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(ZeqLookAndFeel::cornerSizeFor(c.w, c.h), c.expected) << c.w << " x " << c.h;
}

TEST_F(ZeqLookAndFeelTest, BaseColourShading)
{
    ZeqLookAndFeel lnf;
    const juce::Colour colour(0xff4080c0);
    // For this colour the saturation is (192 - 64) / 192 = 0.667, so focus raises it to 0.867 and
    // its absence lowers it to 0.6. Hue and brightness stay as they are.
    const float h = colour.getHue(), s = colour.getSaturation(), v = colour.getBrightness();

    const auto focused = lnf.createBaseColour(colour, true, false, false);
    const auto unfocused = lnf.createBaseColour(colour, false, false, false);
    expectNear(focused, juce::Colour::fromHSV(h, std::min(1.0f, s * 1.3f), v, 1.0f).getARGB(), 1, "focused");
    expectNear(unfocused, juce::Colour::fromHSV(h, s * 0.9f, v, 1.0f).getARGB(), 1, "unfocused");

    // The last flag changes nothing here, while the one before it shifts the colour by
    // contrasting(0.1) after the saturation step.
    EXPECT_EQ(lnf.createBaseColour(colour, true, false, true), focused);
    EXPECT_EQ(lnf.createBaseColour(colour, false, true, false), unfocused.contrasting(0.1f));
    EXPECT_NE(lnf.createBaseColour(colour, false, true, false), unfocused);
}

TEST_F(ZeqLookAndFeelTest, FontsAndSizes)
{
    ZeqLookAndFeel lnf;
    const auto font = lnf.getDefaultFont();
    EXPECT_FLOAT_EQ(font.getHeight(), 15.0f);
    EXPECT_EQ(font.getStyleFlags(), juce::Font::plain);

    // Both small fonts give 0.7 of the height passed in, and the first is seen to stop at 12: 10
    // gives 7, while 100 gives 12 instead of 70.
    EXPECT_FLOAT_EQ(lnf.getSmallFont(10).getHeight(), 7.0f);
    EXPECT_FLOAT_EQ(lnf.getSmallFont(100).getHeight(), 12.0f);
    EXPECT_FLOAT_EQ(lnf.getSmallFontAlt(10).getHeight(), 7.0f);

    juce::ComboBox small, large;
    small.setSize(100, 10);
    large.setSize(100, 40);
    // The combo font fits 0.85 of the box height up to 15, so a height of 40 gives 15 and not 34.
    EXPECT_FLOAT_EQ(lnf.getComboBoxFont(small).getHeight(), 8.5f);
    EXPECT_FLOAT_EQ(lnf.getComboBoxFont(large).getHeight(), 15.0f);

    EXPECT_EQ(lnf.getDefaultScrollbarWidth(), 10);
    EXPECT_EQ(lnf.getPanelItemHeight(), 15);
    EXPECT_EQ(lnf.getMinimumPanelWidth(), 150);
    EXPECT_EQ(lnf.getMinimumPanelHeight(), 300);

    juce::Slider slider;
    slider.setSize(100, 10);
    // The radius is half the shorter side in whole pixels, at most 7: 9 / 2 becomes 4, and 100 / 2
    // is cut from 50 to 7.
    EXPECT_EQ(lnf.getSliderThumbRadius(slider), 5);
    slider.setSize(9, 100);
    EXPECT_EQ(lnf.getSliderThumbRadius(slider), 4);
    slider.setSize(100, 100);
    EXPECT_EQ(lnf.getSliderThumbRadius(slider), 7);
}

// Plays a product that replaces the default font. Its height of 22 differs from the 12 and 15
// expected below, so a derived font that wrongly kept the height would show up.
struct BoldLookAndFeel : ZeqLookAndFeel
{
    juce::Font getDefaultFont() override { return juce::Font(22.0f, juce::Font::bold); }
};

TEST_F(ZeqLookAndFeelTest, ProductFontReachesDerivedFonts)
{
    BoldLookAndFeel lnf;
    juce::ComboBox box;
    box.setSize(100, 40);
    // Style comes from the overridden font and height from the engine's own rule, which needs the
    // engine to call getDefaultFont() virtually.
    EXPECT_TRUE(lnf.getSmallFont(100).isBold());
    EXPECT_FLOAT_EQ(lnf.getSmallFont(100).getHeight(), 12.0f);
    EXPECT_TRUE(lnf.getComboBoxFont(box).isBold());
    EXPECT_FLOAT_EQ(lnf.getComboBoxFont(box).getHeight(), 15.0f);
}

TEST_F(ZeqLookAndFeelTest, CursorForState)
{
    ZeqLookAndFeel lnf;
    const juce::MouseCursor hand(juce::MouseCursor::PointingHandCursor);
    const juce::MouseCursor normal(juce::MouseCursor::NormalCursor);
    EXPECT_TRUE(lnf.getMouseCursorForState(0) == hand);
    EXPECT_TRUE(lnf.getMouseCursorForState(1) == hand);
    EXPECT_TRUE(lnf.getMouseCursorForState(2) == normal);
    EXPECT_TRUE(lnf.getMouseCursorForState(-1) == normal);
}

TEST_F(ZeqLookAndFeelTest, LozengeTooThickDrawsNothing)
{
    struct Case
    {
        float w, h, thickness;
        bool drawn;
    };
    // An outline as thick as the shorter side already counts as too thick: at height 10, thickness
    // 10 draws nothing and 9.5 draws. The second row turns the box round so that the width is the
    // limit.
    const Case cases[] = {{20, 10, 10, false}, {10, 20, 10, false}, {8, 8, 9, false}, {20, 10, 9.5f, true}};
    for (const auto& c : cases)
    {
        auto image = blankImage(40, 40);
        {
            juce::Graphics g(image);
            ZeqLookAndFeel::drawLozenge(g, 5, 5, c.w, c.h, juce::Colours::white, juce::Colours::black,
                                        c.thickness, -1.0f, false, false, false, false);
        }
        EXPECT_EQ(!isBlank(image), c.drawn) << c.w << " x " << c.h << " at " << c.thickness;
    }
}

TEST_F(ZeqLookAndFeelTest, LozengeGradientAndFlatCorners)
{
    auto image = blankImage(40, 40);
    {
        juce::Graphics g(image);
        // The outline is transparent, so the sampled pixels show the fill. Of the four flags the
        // first is set, which squares the two left corners; the radius of 10 is what empties the
        // pixels at the right corners.
        ZeqLookAndFeel::drawLozenge(g, 0, 0, 40, 40, juce::Colour(0xff808080),
                                    juce::Colours::transparentBlack, 0.5f, 10.0f, true, false, false, false);
    }
    // The fill runs from brighter at the top to darker at the bottom.
    EXPECT_GT(image.getPixelAt(20, 2).getBrightness(), image.getPixelAt(20, 37).getBrightness());
    // Corners on the flat left side stay square; the others are rounded.
    EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 255);
    EXPECT_EQ(image.getPixelAt(0, 39).getAlpha(), 255);
    EXPECT_EQ(image.getPixelAt(39, 0).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(39, 39).getAlpha(), 0);
}

// Colour of the ring of a 100 x 100 rotary slider at the given angle (clockwise from the top).
juce::Colour ringPixel(const juce::Image& image, float angle)
{
    // A radius of 46 from the centre (50, 50) runs inside the ring. Since y grows downwards the
    // cosine is subtracted: angle 0 gives (50, 4) and a quarter turn gives (96, 50).
    const float radius = 46.0f;
    return image.getPixelAt(juce::roundToInt(50.0f + radius * std::sin(angle)),
                            juce::roundToInt(50.0f - radius * std::cos(angle)));
}

juce::Image drawRotary(ZeqLookAndFeel& lnf, juce::Slider& slider)
{
    auto image = blankImage(100, 100);
    juce::Graphics g(image);
    // The slider's own angles are passed on, and its value is turned into a position from 0 to 1;
    // for 6 in 2 ... 10 that is (6 - 2) / 8 = 0.5.
    const auto p = slider.getRotaryParameters();
    lnf.drawRotarySlider(g, 0, 0, 100, 100,
                         static_cast<float>(slider.valueToProportionOfLength(slider.getValue())),
                         p.startAngleRadians, p.endAngleRadians, slider);
    return image;
}

TEST_F(ZeqLookAndFeelTest, RotaryValueArcStartsAtTheOrigin)
{
    ZeqLookAndFeel lnf;
    juce::Slider slider(juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    slider.setSize(100, 100);
    slider.setColour(juce::Slider::rotarySliderOutlineColourId, juce::Colour(0xffff0000));
    slider.setColour(juce::Slider::rotarySliderFillColourId, juce::Colour(0xff00ff00));
    const auto p = slider.getRotaryParameters();
    const float start = p.startAngleRadians, end = p.endAngleRadians, mid = 0.5f * (start + end);
    // Arc and track both derive from the outline colour: the arc shows it in full and the track at
    // half brightness. The green fill colour is expected at none of the sampled points.
    const std::uint32_t track = 0xff7f0000, arc = 0xffff0000;

    struct Case
    {
        double min, max, value;
        float angle;
        std::uint32_t expected;
    };
    // The arc starts at zero, or at the end of the range closest to zero if zero lies outside. So
    // -1 ... 1 shows no arc at 0 and fills the right half at 1, 2 ... 10 at 6 fills from the start
    // to the middle, and -10 ... -2 at -6 fills from the middle to the end. The 0.2 radians, about
    // 9 pixels along the ring, keep the samples clear of the arc's ends.
    const Case cases[] = {
        {-1, 1, 0, start + 0.2f, track}, {-1, 1, 0, mid - 0.2f, track},   {-1, 1, 0, mid + 0.2f, track},
        {-1, 1, 0, end - 0.2f, track},   {-1, 1, 1, start + 0.2f, track}, {-1, 1, 1, mid - 0.2f, track},
        {-1, 1, 1, mid + 0.2f, arc},     {-1, 1, 1, end - 0.2f, arc},     {-1, 1, -1, start + 0.2f, arc},
        {-1, 1, -1, mid + 0.2f, track},  {2, 10, 10, start + 0.2f, arc},  {2, 10, 6, start + 0.2f, arc},
        {2, 10, 6, end - 0.2f, track},   {-10, -2, -6, end - 0.2f, arc},  {-10, -2, -6, start + 0.2f, track},
    };
    for (const auto& c : cases)
    {
        // The range goes first because setValue limits the value to the current range: with -1 ...
        // 1 still set, 10 would become 1.
        slider.setRange(c.min, c.max);
        slider.setValue(c.value, juce::dontSendNotification);
        const auto image = drawRotary(lnf, slider);
        expectNear(ringPixel(image, c.angle), c.expected, 2, "ring");
    }
}

TEST_F(ZeqLookAndFeelTest, DisabledRotaryIsGrey)
{
    ZeqLookAndFeel lnf;
    juce::Slider slider(juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    slider.setSize(100, 100);
    slider.setColour(juce::Slider::rotarySliderOutlineColourId, juce::Colour(0xffff0000));
    slider.setRange(2, 10);
    // The value 6 is halfway, so the sample near the start lies on the arc and the one near the
    // end on bare track. Both greys have half alpha, and the red outline colour must not show.
    slider.setValue(6, juce::dontSendNotification);
    slider.setEnabled(false);
    const auto p = slider.getRotaryParameters();

    const auto image = drawRotary(lnf, slider);
    // The value arc is painted over the track.
    expectNear(ringPixel(image, p.startAngleRadians + 0.2f),
               juce::Colour(0x80404040).overlaidWith(juce::Colour(0x80808080)).getARGB(), 2, "arc");
    expectNear(ringPixel(image, p.endAngleRadians - 0.2f), 0x80404040, 2, "track");
}

TEST_F(ZeqLookAndFeelTest, ToggleWithoutTextDrawsCentredTickBoxOnly)
{
    ZeqLookAndFeel lnf;
    struct Case
    {
        int w, h;
    };
    for (const auto& c : {Case{30, 50}, Case{80, 60}, Case{12, 12}})
    {
        juce::ToggleButton button;
        button.setLookAndFeel(&lnf);
        button.setSize(c.w, c.h);
        auto image = blankImage(c.w, c.h);
        {
            juce::Graphics g(image);
            lnf.drawToggleButton(g, button, false, false);
        }
        // The box is two pixels smaller than the shorter side and at most 20: 30 x 50 gives 20 at
        // (5, 15), 12 x 12 gives 10 at (1, 1).
        const int s = std::min(std::min(c.w, c.h) - 2, 20);
        const juce::Rectangle<int> square((c.w - s) / 2, (c.h - s) / 2, s, s);
        const auto painted = paintedArea(image);
        EXPECT_FALSE(painted.isEmpty());
        EXPECT_TRUE(square.expanded(1).contains(painted))
            << painted.toString() << " in " << square.toString();
        EXPECT_LE(painted.getWidth(), 20);
        EXPECT_LE(painted.getHeight(), 20);
        // Vertically centred: the box is as far from the top as from the bottom.
        EXPECT_NEAR(painted.getY(), c.h - painted.getBottom(), 1);
        button.setLookAndFeel(nullptr);
    }
}

TEST_F(ZeqLookAndFeelTest, ToggleWidthFitsText)
{
    ZeqLookAndFeel lnf;
    juce::ToggleButton button("Bypass");
    button.setSize(10, 20);
    lnf.changeToggleButtonWidthToFitText(button);
    EXPECT_EQ(button.getHeight(), 20);
    // The text is measured at 12 pixels and 28 are added; the old width of 10 plays no part and
    // the height is kept.
    EXPECT_EQ(button.getWidth(), juce::Font(12.0f).getStringWidth("Bypass") + 20 + 8);
}

TEST_F(ZeqLookAndFeelTest, ComboArrowOnlyWithButtonArea)
{
    ZeqLookAndFeel lnf;
    juce::ComboBox box;
    box.setLookAndFeel(&lnf);
    box.setSize(100, 20);
    box.setColour(juce::ComboBox::arrowColourId, juce::Colour(0xff00ff00));

    auto hasGreen = [](const juce::Image& image)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt(x, y);
                if (c.getGreen() > 200 && c.getRed() < 100 && c.getBlue() < 100)
                    return true;
            }
        return false;
    };

    struct Case
    {
        int bw, bh;
        bool enabled, arrow;
    };
    // The button area starts at x 80. Losing either dimension or being disabled removes the arrow,
    // while the box itself is still painted, as the last check in the loop shows.
    for (const auto& c : {Case{20, 20, true, true}, Case{0, 20, true, false}, Case{20, 0, true, false},
                          Case{20, 20, false, false}})
    {
        box.setEnabled(c.enabled);
        auto image = blankImage(100, 20);
        {
            juce::Graphics g(image);
            lnf.drawComboBox(g, 100, 20, false, 80, 0, c.bw, c.bh, box);
        }
        EXPECT_EQ(hasGreen(image), c.arrow) << c.bw << " x " << c.bh;
        if (c.arrow)
            expectNear(image.getPixelAt(90, 9), 0xff00ff00, 0, "arrow centre");
        EXPECT_FALSE(isBlank(image));
    }
    box.setLookAndFeel(nullptr);
}

TEST_F(ZeqLookAndFeelTest, TooltipBoundsStayInsideTheParent)
{
    ZeqLookAndFeel lnf;
    const juce::Rectangle<int> area(0, 0, 800, 600);
    const juce::String tip("Gain of the input stage");

    // This pointer is in the right and lower halves, so the box ends 12 left of it and 6 above it,
    // at (778, 584).
    const auto nearCorner = lnf.getTooltipBounds(tip, {790, 590}, area);
    EXPECT_LT(nearCorner.getRight(), 790);
    EXPECT_LT(nearCorner.getBottom(), 590);
    EXPECT_EQ(nearCorner.getRight(), 790 - 12);
    EXPECT_EQ(nearCorner.getBottom(), 590 - 6);
    EXPECT_TRUE(area.contains(nearCorner));

    const auto nearOrigin = lnf.getTooltipBounds(tip, {10, 10}, area);
    EXPECT_EQ(nearOrigin.getPosition(), juce::Point<int>(34, 16));
    EXPECT_EQ(nearOrigin.getWidth(), nearCorner.getWidth());
    EXPECT_EQ(nearOrigin.getHeight(), nearCorner.getHeight());
    EXPECT_GT(nearOrigin.getWidth(), 15);
    EXPECT_GT(nearOrigin.getHeight(), 12);

    // Lines are wrapped at 400 pixels and the box is pushed back inside a small area.
    const auto longTip = lnf.getTooltipBounds(juce::String::repeatedString("word ", 200), {5, 5},
                                              juce::Rectangle<int>(0, 0, 300, 2000));
    // Lines of up to 400 do not fit an area of 300, so the width itself has to shrink and not just
    // the position.
    EXPECT_LE(longTip.getWidth(), 300);
    EXPECT_GE(longTip.getX(), 0);
    EXPECT_LE(longTip.getRight(), 300);
}

TEST_F(ZeqLookAndFeelTest, MenuBarAndPopupBackgrounds)
{
    ZeqLookAndFeel lnf;
    juce::MenuBarComponent bar;
    for (bool enabled : {true, false})
    {
        bar.setEnabled(enabled);
        auto image = blankImage(50, 20);
        {
            juce::Graphics g(image);
            lnf.drawMenuBarBackground(g, 50, 20, false, bar);
        }
        const auto base = juce::Colour(0xff111111);
        const auto middle = image.getPixelAt(25, 10);
        EXPECT_GT(middle.getBrightness(), base.darker(0.1f).getBrightness() - 0.01f);
        EXPECT_LT(middle.getBrightness(), base.brighter(0.1f).getBrightness() + 0.01f);
        if (enabled)
        {
            // Light top edge, dark bottom edge.
            EXPECT_GT(image.getPixelAt(25, 0).getRed(), 0x70);
            // The base red is 0x11, so staying under 0x10 means the bottom row was darkened.
            EXPECT_LT(image.getPixelAt(25, 19).getRed(), 0x10);
        }
        else
        {
            EXPECT_LT(image.getPixelAt(25, 0).getRed(), 0x30);
        }
    }

    auto popup = blankImage(30, 30);
    {
        juce::Graphics g(popup);
        lnf.setColour(juce::PopupMenu::backgroundColourId, juce::Colour(0xff123456));
        lnf.drawPopupMenuBackground(g, 30, 30);
    }
    EXPECT_EQ(popup.getPixelAt(0, 0).getARGB(), 0xff123456u);
    EXPECT_EQ(popup.getPixelAt(29, 29).getARGB(), 0xff123456u);
}

TEST_F(ZeqLookAndFeelTest, ButtonBackgroundHalfAlphaWhenDisabledAndSquareOnConnectedEdges)
{
    ZeqLookAndFeel lnf;
    juce::TextButton button;
    button.setLookAndFeel(&lnf);
    button.setSize(60, 20);
    // With the outline made transparent, the edge pixels show the fill alone.
    button.setColour(juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    const juce::Colour fill(0xff808080);

    auto draw = [&]
    {
        // Each call paints into a new image, so enabled keeps its pixels after the button's state
        // changes and can still be compared below.
        auto image = blankImage(60, 20);
        juce::Graphics g(image);
        lnf.drawButtonBackground(g, button, fill, false, false);
        return image;
    };

    const auto enabled = draw();
    EXPECT_EQ(enabled.getPixelAt(30, 10).getAlpha(), 255);
    button.setEnabled(false);
    const auto disabled = draw();
    EXPECT_NEAR(disabled.getPixelAt(30, 10).getAlpha(), 128, 1);

    // Rounded corners leave the very corner pixel uncovered, a connected edge fills it.
    button.setEnabled(true);
    EXPECT_LT(enabled.getPixelAt(0, 1).getAlpha(), 128);
    button.setConnectedEdges(juce::Button::ConnectedOnLeft);
    const auto connected = draw();
    EXPECT_GT(connected.getPixelAt(0, 1).getAlpha(), 200);
    EXPECT_LT(connected.getPixelAt(59, 1).getAlpha(), 128);
    button.setLookAndFeel(nullptr);
}

TEST_F(ZeqLookAndFeelTest, TooltipAndBubbleColours)
{
    ZeqLookAndFeel lnf;
    auto image = blankImage(200, 40);
    {
        juce::Graphics g(image);
        lnf.drawTooltip(g, "x", 200, 40);
    }
    EXPECT_EQ(image.getPixelAt(5, 5).getARGB(), 0xffeeeebbu);
    // The one-pixel outline: black at 0.3 over the background.
    expectNear(image.getPixelAt(0, 20),
               juce::Colour(0xffeeeebb).overlaidWith(juce::Colour(0x4c000000)).getARGB(), 1, "outline");

    auto bubbleImage = blankImage(40, 40);
    {
        juce::Graphics g(bubbleImage);
        struct Bubble : juce::BubbleComponent
        {
            void getContentSize(int& w, int& h) override { w = h = 10; }
            void paintContent(juce::Graphics&, int, int) override {}
        } bubble;
        // The tip at (0, 0) lies off the corner of the body at (5, 5), so an arrow would cross the
        // pixel at (1, 1). The body is expected in the tooltip background colour at 0.9 alpha,
        // 0xe6 of 0xff.
        lnf.drawBubble(g, bubble, {0.0f, 0.0f}, {5.0f, 5.0f, 30.0f, 30.0f});
    }
    expectNear(bubbleImage.getPixelAt(20, 20), 0xe6eeeebb, 2, "bubble body");
    // No arrow towards the tip.
    EXPECT_EQ(bubbleImage.getPixelAt(1, 1).getAlpha(), 0);
}

TEST_F(ZeqLookAndFeelTest, DropShadowerIsMade)
{
    ZeqLookAndFeel lnf;
    juce::Component component;
    EXPECT_NE(lnf.createDropShadowerForComponent(component), nullptr);
}

} // namespace
