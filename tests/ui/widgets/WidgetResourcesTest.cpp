// Buttons and knobs with pictures and drawables from the resource volume.

#include "../resources/ResourceTestArchive.h"
#include "WidgetTestSupport.h"

#include "ui/resources/DisplayScale.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/Slider.h"

#include <gtest/gtest.h>

using namespace zeq;
using namespace zeq::widgettest;

namespace
{

// The image cache and the display scale source are global and outlast a test. Clearing the cache
// on both sides and resetting the source afterwards keeps a picture or a scale of one test from
// reaching the next. releaseUnusedImages() drops only pictures nobody holds, which works here
// because the widgets are locals of the test body and are gone before TearDown() runs.
class WidgetResources : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resourcetest::mountTestArchive();
        juce::ImageCache::releaseUnusedImages();
    }
    void TearDown() override
    {
        DisplayScale::setSource({});
        juce::ImageCache::releaseUnusedImages();
        resourcetest::unmountAll();
    }

    Gui gui;
};

} // namespace

TEST_F(WidgetResources, PicturesSizeTheButtonInLogicalPixels)
{
    DisplayScale::setSource([] { return 2.0; });
    PaintableButton b;
    b.setImage(String("resource/assets/b_ab-a-off.png"), juce::Colours::white);
    // The 8 x 4 "@2x" variant counts as 4 x 2.
    EXPECT_EQ(b.getBounds(), juce::Rectangle<int>(0, 0, 4, 2));
    EXPECT_EQ(b.paint(false, false).getPixelAt(1, 1), juce::Colours::blue);

    // The largest of the pictures a path setter loaded; a missing one counts as nothing.
    DisplayScale::setSource([] { return 1.0; });
    // The width falls from 4 to 3, so the size is taken afresh from the new pictures and does not
    // merely grow.
    b.setToggleImages(String("resource/assets/plain.png"), String("resource/assets/missing.png"));
    EXPECT_EQ(b.getBounds(), juce::Rectangle<int>(0, 0, 3, 3));
    juce::ImageCache::releaseUnusedImages(); // the "@2x" picture, now that nothing holds it
    b.setPressedImages(String("resource/assets/plain.png"), String("resource/assets/sub/inner.png"),
                       String("resource/assets/b_ab-a-off.png"), String("resource/assets/plain.png"));
    EXPECT_EQ(b.getImageMode(), Button::pressedImages);
    // plain.png alone gives 3 x 3, as checked above, so the extra column comes from one of the
    // other two pictures.
    EXPECT_EQ(b.getBounds(), juce::Rectangle<int>(0, 0, 4, 3));
    // Off pressed shows the third picture; on shows the second.
    EXPECT_EQ(b.paint(false, true).getPixelAt(1, 1), juce::Colours::red);
    b.setToggleState(true, juce::dontSendNotification);
    EXPECT_EQ(b.paint(false, false).getPixelAt(2, 1), juce::Colours::white);
}

TEST_F(WidgetResources, DrawablesInTheirColours)
{
    PaintableButton b;
    Button::DrawableStyle style;
    style.normalPath = String("resource/assets/icon.svg");
    style.normalColour = juce::Colours::red;
    style.hasOnColour = true;
    style.onColour = juce::Colours::lime;
    style.width = 20;
    style.height = 20;
    b.setDrawables(style, false);
    EXPECT_EQ(b.getImageMode(), Button::drawablesOnly);
    EXPECT_EQ(b.getBounds(), juce::Rectangle<int>(0, 0, 20, 20));
    ASSERT_NE(b.getNormalDrawable(), nullptr);
    // Only the normal path was set, yet the on and over drawables must exist too: they are made
    // from the normal picture, with their own colour where the style has one.
    ASSERT_NE(b.getOnDrawable(), nullptr);
    ASSERT_NE(b.getOverDrawable(), nullptr);

    EXPECT_EQ(b.paint(false, false).getPixelAt(10, 10), juce::Colours::red);
    EXPECT_EQ(b.paint(true, false).getPixelAt(10, 10), juce::Colours::red); // no over colour: the normal one
    // Pressing shows the on drawable although the toggle state is still off.
    EXPECT_EQ(b.paint(false, true).getPixelAt(10, 10), juce::Colours::lime);
    b.setEnabled(false);
    // A disabled button is drawn at about a quarter of full opacity, 64 of 255; the tolerance of 2
    // allows for rounding.
    EXPECT_NEAR(b.paint(false, false).getPixelAt(10, 10).getAlpha(), 64, 2);
    b.setEnabled(true);

    style.hasOverColour = true;
    style.overColour = juce::Colours::blue;
    // BorderSize takes the top first, so the drawable is left with the rows 10 to 19 of the 20.
    // The pixel is therefore read at y = 15, in the middle of that area, and not at its edge.
    style.border = juce::BorderSize<int>(10, 0, 0, 0);
    b.setDrawables(style, true);
    EXPECT_EQ(b.getImageMode(), Button::drawablesWithBackground);
    const auto image = b.paint(true, false);
    EXPECT_EQ(image.getPixelAt(10, 15), juce::Colours::blue);
    // A missing drawable draws nothing.
    style.normalPath = String("resource/assets/broken.svg");
    // The drawable from the earlier call must not survive a path that fails to load. This mode has
    // no background either, so the pixel stays fully transparent.
    b.setDrawables(style, false);
    EXPECT_EQ(b.getNormalDrawable(), nullptr);
    EXPECT_EQ(b.paint(false, false).getPixelAt(10, 10).getAlpha(), 0);
}

TEST_F(WidgetResources, KnobStripsAndDrawablesByPath)
{
    zeq::Slider s(juce::Slider::LinearHorizontal, false);
    s.setKnobImage(String("resource/assets/missing.png"), 4);
    EXPECT_EQ(s.getKnobStyle(), Slider::lookAndFeelKnob); // ignored
    // No frame count is given here; the square 3 x 3 picture then counts as a single frame.
    s.setKnobImage(String("resource/assets/plain.png"));
    EXPECT_EQ(s.getKnobStyle(), Slider::filmStrip);
    EXPECT_EQ(s.getFrameCount(), 1);
    EXPECT_EQ(s.getBounds(), juce::Rectangle<int>(0, 0, 3, 3));

    s.setKnobDrawables(String("resource/assets/icon.svg"), String(""));
    EXPECT_EQ(s.getKnobStyle(), Slider::drawableKnob);
    s.setSize(20, 20);
    juce::Image image(juce::Image::ARGB, 20, 20, true);
    {
        juce::Graphics g(image);
        s.paint(g);
    }
    // The black square, rotated about the centre, covers the middle.
    EXPECT_EQ(image.getPixelAt(10, 10).getAlpha(), 255);
    s.resetKnobStyle();
    EXPECT_EQ(s.getKnobStyle(), Slider::lookAndFeelKnob);
}
