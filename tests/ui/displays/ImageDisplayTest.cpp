/*
 * Checks how a picture display sizes itself, paints high-resolution pictures and swaps to a second
 * picture while the pointer is over it. The tests build plain coloured pictures, optionally tagged
 * with a scale factor, and paint the display into an off-screen image to read single pixels.
 * Pointer moves are made by hand and passed straight to mouseMove(), which updates the over state
 * that the next paint uses. The display leaves clicks to whatever lies beneath it, so the swap
 * must work without it being a hit target.
 */
#include "ui/displays/ImageDisplay.h"
#include "ui/resources/ResourceLoading.h"

#include "support/WindowManagerAtoms.h"

#include <gtest/gtest.h>

namespace
{

class ImageDisplayTest : public ::testing::Test
{
protected:
    // As a member ahead of gui, this makes the atoms before JUCE is initialised.
    struct Atoms
    {
        Atoms() { zeqtest::makeWindowManagerAtoms(); }
    } atoms;
    juce::ScopedJuceInitialiser_GUI gui;
};

// Makes a picture of one colour. A scale of 0 leaves the property off altogether, which is the
// case of an ordinary picture whose logical size equals its pixel size.
juce::Image picture(int w, int h, juce::Colour c, int scale = 0)
{
    juce::Image image(juce::Image::ARGB, w, h, true);
    image.clear(image.getBounds(), c);
    if (scale > 0)
        image.getProperties()->set(zeq::scaleFactorProperty, scale);
    return image;
}

// Builds a move event for a screen position by converting it into the target's own coordinates. No
// button, click or drag is set, and the event is handed over directly, so the display need not be
// on the desktop.
juce::MouseEvent moveTo(juce::Component& target, juce::Point<float> screen)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    return juce::MouseEvent(source, target.getLocalPoint(nullptr, screen), juce::ModifierKeys(), 0.0f, 0.0f, 0.0f, 0.0f,
                            0.0f, &target, &target, juce::Time::getCurrentTime(), target.getLocalPoint(nullptr, screen),
                            juce::Time::getCurrentTime(), 0, false);
}

} // namespace

TEST_F(ImageDisplayTest, SizesToTheLogicalSizeOfItsPicture)
{
    // 400 x 200 pixels at a scale factor of 2 give a logical size of 200 x 100.
    zeq::ImageDisplay display(picture(400, 200, juce::Colours::red, 2));
    EXPECT_EQ(display.getWidth(), 200);
    EXPECT_EQ(display.getHeight(), 100);
    display.setImage(picture(400, 200, juce::Colours::red));
    EXPECT_EQ(display.getWidth(), 400);
    EXPECT_EQ(display.getHeight(), 200);
    // A picture that loads nothing keeps the size.
    display.setImage(juce::Image());
    EXPECT_EQ(display.getWidth(), 400);
    // Both flags start as true, so reading false proves that the display set them.
    bool self = true, children = true;
    display.getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self);
    EXPECT_FALSE(children);
    EXPECT_EQ(display.getName(), "ImageDisplay");
}

TEST_F(ImageDisplayTest, HighResolutionPictureFillsItsLogicalSize)
{
    zeq::ImageDisplay display(picture(40, 20, juce::Colours::blue, 2));
    juce::Image shot(juce::Image::ARGB, 20, 10, true);
    {
        juce::Graphics g(shot);
        display.paintEntireComponent(g, false);
    }
    EXPECT_EQ(shot.getPixelAt(0, 0), juce::Colours::blue);
    EXPECT_EQ(shot.getPixelAt(18, 8), juce::Colours::blue);
    // The last corner is checked for near full cover, not for its exact colour, since scaling 40 x
    // 20 down to 20 x 10 may soften the edge.
    EXPECT_GT(shot.getPixelAt(19, 9).getAlpha(), 0xf0);
}

TEST_F(ImageDisplayTest, SwapsPicturesUnderThePointerWithoutTakingClicks)
{
    juce::Component window;
    window.setBounds(100, 100, 200, 200);
    window.setVisible(true);
    zeq::ImageDisplay display(picture(20, 20, juce::Colours::red));
    window.addAndMakeVisible(display);
    display.setTopLeftPosition(10, 10);
    display.setOverImage(picture(20, 20, juce::Colours::green));

    bool hitsBelow = false;
    window.setInterceptsMouseClicks(true, true);
    // The point (15, 15) lies inside the display, which spans 10 to 30 in the window, yet the
    // window itself is hit.
    hitsBelow = window.getComponentAt(15, 15) == &window;
    EXPECT_TRUE(hitsBelow);

    // Paints afresh on each call, so the pixel shows the picture chosen by the latest mouse move.
    auto shot = [&]
    {
        juce::Image image(juce::Image::ARGB, 20, 20, true);
        juce::Graphics g(image);
        display.paintEntireComponent(g, false);
        return image.getPixelAt(5, 5);
    };
    EXPECT_EQ(shot(), juce::Colours::red);
    const auto origin = display.getScreenPosition().toFloat();
    display.mouseMove(moveTo(display, origin + juce::Point<float>(5.0f, 5.0f)));
    EXPECT_TRUE(display.isMouseOverPicture());
    EXPECT_EQ(shot(), juce::Colours::green);
    // The right and bottom edges lie outside.
    display.mouseMove(moveTo(display, origin + juce::Point<float>(20.0f, 5.0f)));
    EXPECT_FALSE(display.isMouseOverPicture());
    // The top left corner counts as inside: a 20 pixel picture covers 0 up to but not including 20
    // in each direction.
    display.mouseMove(moveTo(display, origin));
    EXPECT_TRUE(display.isMouseOverPicture());
}

TEST_F(ImageDisplayTest, AModalComponentReturnsTheNormalPicture)
{
    zeq::ImageDisplay display(picture(20, 20, juce::Colours::red));
    display.setOverImage(picture(20, 20, juce::Colours::green));
    const auto origin = display.getScreenPosition().toFloat();
    display.mouseMove(moveTo(display, origin + juce::Point<float>(2.0f, 2.0f)));
    ASSERT_TRUE(display.isMouseOverPicture());

    juce::Component menu;
    menu.setSize(10, 10);
    menu.addToDesktop(juce::ComponentPeer::windowIsTemporary);
    menu.enterModalState(false);
    // The pointer has not moved, but the display checks for a blocking modal component on a move,
    // so a second event is needed to drop the over state.
    display.mouseMove(moveTo(display, origin + juce::Point<float>(2.0f, 2.0f)));
    EXPECT_FALSE(display.isMouseOverPicture());
    menu.exitModalState(0);
    menu.removeFromDesktop();
}

TEST_F(ImageDisplayTest, NoOverPictureNoSwap)
{
    zeq::ImageDisplay display(picture(20, 20, juce::Colours::red));
    display.setOverImage(picture(20, 20, juce::Colours::green));
    // An invalid image withdraws the over picture, and painting must then fall back to the normal
    // one even with the pointer inside.
    display.setOverImage(juce::Image());
    EXPECT_FALSE(display.getOverImage().isValid());
    const auto origin = display.getScreenPosition().toFloat();
    display.mouseMove(moveTo(display, origin + juce::Point<float>(2.0f, 2.0f)));
    juce::Image image(juce::Image::ARGB, 20, 20, true);
    {
        juce::Graphics g(image);
        display.paintEntireComponent(g, false);
    }
    EXPECT_EQ(image.getPixelAt(5, 5), juce::Colours::red);
}
