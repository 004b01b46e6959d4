// How the image button and the slider draw themselves and where their bubble and edit box go.

#include "WidgetTestSupport.h"

#include "ui/lookandfeel/ZeqLookAndFeel.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/Slider.h"

#include <gtest/gtest.h>

using namespace zeq;
using namespace zeq::widgettest;

namespace
{

// Draws a strip whose frame number can be read back from a pixel: frame f is filled with red f, so
// red 2 means frame 2. This works for up to 256 frames; beyond that the cast to uint8 wraps round.
juce::Image strip(int frames, int size, bool vertical)
{
    juce::Image image(juce::Image::ARGB, vertical ? size : size * frames, vertical ? size * frames : size,
                      true);
    juce::Graphics g(image);
    for (int f = 0; f < frames; ++f)
    {
        g.setColour(juce::Colour(static_cast<juce::uint8>(f), 0x40, 0x80));
        g.fillRect(vertical ? juce::Rectangle<int>(0, f * size, size, size)
                            : juce::Rectangle<int>(f * size, 0, size, size));
    }
    return image;
}

// Calls paint() directly on a transparent image of the slider's size. Pixels the slider leaves
// alone keep alpha 0, and child components are not drawn. The slider needs a size before this is
// called.
juce::Image paintSlider(juce::Slider& s)
{
    juce::Image image(juce::Image::ARGB, s.getWidth(), s.getHeight(), true);
    juce::Graphics g(image);
    s.paint(g);
    return image;
}

// The Gui is a fixture member, so it exists before each test body runs and outlives the widgets
// declared there.
class WidgetPainting : public ::testing::Test
{
protected:
    Gui gui;
};

} // namespace

TEST_F(WidgetPainting, OverlayWhileActive)
{
    juce::Image picture(juce::Image::ARGB, 10, 10, true);
    picture.clear(picture.getBounds(), juce::Colours::black);
    struct Case
    {
        bool toggles, on, down, overlay;
    };
    // A momentary button only while pressed, a toggling one while on.
    const Case cases[] = {{false, false, false, false}, {false, false, true, true},
                          {false, true, false, false},  {true, true, false, true},
                          {true, false, true, false},   {true, false, false, false}};
    for (const auto& c : cases)
    {
        PaintableButton b;
        b.setClickingTogglesState(c.toggles);
        b.setToggleState(c.on, juce::dontSendNotification);
        b.setImage(String("nowhere.png"), juce::Colours::white);
        EXPECT_EQ(b.getImageMode(), Button::overlayImage);
        EXPECT_EQ(b.getWidth(), 0); // a missing picture sizes the button to nothing
        b.setToggleImages(picture, picture);
        // Set again so that the check does not depend on the mode that setToggleImages() leaves
        // behind.
        b.setImageMode(Button::overlayImage);
        const auto image = b.paint(false, c.down);
        // The same black picture serves both states and the overlay colour is white, so a red
        // value above 100 can come only from the overlay.
        EXPECT_EQ(image.getPixelAt(5, 5).getRed() > 100, c.overlay)
            << "toggles " << c.toggles << " on " << c.on << " down " << c.down;
    }
}

TEST_F(WidgetPainting, ImageStripsAndSizes)
{
    PaintableButton b;
    // Logical sizes: a picture marked as twice the resolution counts half.
    juce::Image twice = strip(3, 20, true);
    // The strip is 20 x 60 pixels; at a scale factor of 2 the button is expected to be 10 x 30.
    twice.getProperties()->set("__ScaleFactor", 2);
    b.setThreeStateImages(twice, twice, twice);
    EXPECT_EQ(b.getImageMode(), Button::threeStateImages);
    EXPECT_EQ(b.getBounds(), juce::Rectangle<int>(0, 0, 10, 30));

    const int offsets[] = {0, 20, 40};
    b.setImageStrip(String("nowhere.png"), offsets, 3);
    EXPECT_EQ(b.getImageMode(), Button::threeFrameStrip);
    EXPECT_EQ(b.getFrameOffsets().size(), 3u);
    // The overload without offsets must also discard the three stored by the call above, or the
    // new strip would be cut at the old positions.
    b.setImageStrip(String("nowhere.png"), 4);
    EXPECT_EQ(b.getImageMode(), Button::fourFrameStrip);
    EXPECT_TRUE(b.getFrameOffsets().empty());

    b.setText(String("Load"));
    EXPECT_EQ(b.getImageMode(), Button::textImage);
    EXPECT_EQ(b.getButtonText(), "Load");
    Button titled("Save", "Saves it");
    EXPECT_EQ(titled.getImageMode(), Button::textImage);
    EXPECT_EQ(titled.getTooltip(), "Saves it");
    EXPECT_FALSE(titled.getWantsKeyboardFocus());
    Button plain;
    EXPECT_EQ(plain.getImageMode(), Button::lookAndFeelToggle);

    juce::Path triangle;
    // The triangle covers the points whose x + y is below 20: (3, 3) adds up to 6 and hits, (18,
    // 18) adds up to 36 and misses although it lies within the bounds.
    triangle.addTriangle(0.0f, 0.0f, 20.0f, 0.0f, 0.0f, 20.0f);
    plain.setSize(20, 20);
    plain.setHitTestPath(triangle);
    EXPECT_TRUE(plain.hitTest(3, 3));
    EXPECT_FALSE(plain.hitTest(18, 18));
}

TEST_F(WidgetPainting, FilmStripFrames)
{
    zeq::Slider s(juce::Slider::LinearHorizontal, false);
    s.setRange(0.0, 1.0);
    // Setting a strip changes more than the look: the linear slider is expected to become a rotary
    // one and to take the size of a single frame, 6 x 6.
    s.setKnobStrip(strip(129, 6, true));
    EXPECT_EQ(s.getKnobStyle(), Slider::filmStrip);
    EXPECT_EQ(s.getFrameCount(), 129);
    EXPECT_EQ(s.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    EXPECT_EQ(s.getBounds(), juce::Rectangle<int>(0, 0, 6, 6));
    struct Case
    {
        double value;
        int frame;
    };
    // With 129 frames the middle value falls exactly on frame 64, and the maximum must give the
    // last frame, 128, not one past the end. The red value of the painted pixel is the frame
    // number.
    const Case cases[] = {{0.0, 0}, {0.5, 64}, {1.0, 128}};
    for (const auto& c : cases)
    {
        s.setValue(c.value, juce::dontSendNotification);
        EXPECT_EQ(paintSlider(s).getPixelAt(3, 3).getRed(), c.frame) << c.value;
    }

    // Side by side, centred in a larger slider.
    s.setKnobStrip(strip(4, 10, false), 4);
    EXPECT_EQ(s.getStripOrientation(), 0);
    s.setSize(20, 20);
    // On frames 0 to 3 the value 0.6 lies at 0.6 * 3 = 1.8, nearest to frame 2.
    s.setValue(0.6, juce::dontSendNotification);
    const auto image = paintSlider(s);
    EXPECT_EQ(image.getPixelAt(10, 10).getRed(), 2);
    // A 10 x 10 frame centred in 20 x 20 covers 5 to 14 in both directions, so (2, 2) stays
    // transparent. The hit test below uses the same two points.
    EXPECT_EQ(image.getPixelAt(2, 2).getAlpha(), 0);

    // Per-pixel hit testing follows the frame's opaque pixels.
    s.setPerPixelHitTest(true);
    EXPECT_TRUE(s.hitTest(10, 10));
    EXPECT_FALSE(s.hitTest(2, 2));
}

TEST_F(WidgetPainting, GradientBarFillsFromZero)
{
    zeq::Slider s(juce::Slider::LinearHorizontal, false);
    s.setRange(-1.0, 1.0);
    s.setSize(100, 10);
    // Each gradient has the same colour at both ends, so a pixel tells which of the two was drawn
    // there, whatever its position along the bar.
    const juce::ColourGradient value(juce::Colours::red, 0.0f, 0.0f, juce::Colours::red, 1.0f, 0.0f, false);
    const juce::ColourGradient background(juce::Colours::black, 0.0f, 0.0f, juce::Colours::black, 1.0f, 0.0f,
                                          false);
    s.setBarGradients(value, background);
    EXPECT_EQ(s.getKnobStyle(), Slider::gradientBar);

    s.setValue(0.0, juce::dontSendNotification);
    auto image = paintSlider(s);
    // In a range of -1 to 1 the value zero sits at x = 50 of 100. At zero the bar has no length,
    // so the pixels on either side of the middle, 49 and 50, must both show the background.
    for (int x : {5, 49, 50, 95})
        EXPECT_EQ(image.getPixelAt(x, 5), juce::Colours::black) << x;

    // The bar now runs from the middle to the right edge: 45 keeps the background while 55 and 99
    // are filled.
    s.setValue(1.0, juce::dontSendNotification);
    image = paintSlider(s);
    EXPECT_EQ(image.getPixelAt(45, 5), juce::Colours::black);
    EXPECT_EQ(image.getPixelAt(55, 5), juce::Colours::red);
    EXPECT_EQ(image.getPixelAt(99, 5), juce::Colours::red);

    // Vertical bars grow from the bottom.
    s.setSliderStyle(juce::Slider::LinearBarVertical);
    s.setSize(10, 100);
    // Zero is at y = 50 and the minimum at the bottom, so a value of -1 fills the lower half: 70
    // is red and 30 stays black.
    s.setValue(-1.0, juce::dontSendNotification);
    image = paintSlider(s);
    EXPECT_EQ(image.getPixelAt(5, 30), juce::Colours::black);
    EXPECT_EQ(image.getPixelAt(5, 70), juce::Colours::red);
}

TEST_F(WidgetPainting, ThumbOnATrack)
{
    zeq::Slider s(juce::Slider::LinearHorizontal, false);
    s.setRange(0.0, 1.0);
    s.setSize(100, 10);
    juce::Image thumb(juce::Image::ARGB, 10, 10, true);
    thumb.clear(thumb.getBounds(), juce::Colours::white);
    s.setThumbImage(thumb);
    EXPECT_EQ(s.getKnobStyle(), Slider::thumbImage);
    // Kept inside the slider, the 10 pixel thumb spans x 90 to 99 at the maximum and 0 to 9 at the
    // minimum. 95 and 5 are therefore its middle at the two ends, and the end it is not at stays
    // transparent.
    s.setValue(1.0, juce::dontSendNotification);
    auto image = paintSlider(s);
    EXPECT_EQ(image.getPixelAt(95, 5), juce::Colours::white);
    EXPECT_EQ(image.getPixelAt(5, 5).getAlpha(), 0);
    s.setValue(0.0, juce::dontSendNotification);
    image = paintSlider(s);
    EXPECT_EQ(image.getPixelAt(5, 5), juce::Colours::white);
}

TEST_F(WidgetPainting, TheBubbleFollowsThePointer)
{
    juce::Component window;
    window.setBounds(100, 100, 200, 200);
    // JUCE counts a component as showing only when its top-level parent is visible and on the
    // desktop, so the window gets a real peer here and gives it up at the end of the test.
    window.addToDesktop(juce::ComponentPeer::windowIsTemporary);
    window.setVisible(true);
    zeq::Slider s(juce::Slider::RotaryVerticalDrag, true);
    s.setRange(0.0, 10.0, 1.0);
    s.setBounds(50, 50, 40, 40);
    window.addAndMakeVisible(s);

    s.mouseEnter(mouseAt(s, {20.0f, 20.0f}, juce::ModifierKeys()));
    // This pointer is good only while the bubble is up. After mouseExit() the test asks getPopup()
    // again instead of using it.
    auto* bubble = s.getPopup();
    ASSERT_NE(bubble, nullptr);
    EXPECT_TRUE(bubble->isOnDesktop());
    EXPECT_EQ(bubble->getText(), s.getTextFromValue(0.0));
    int w = 0;
    int h = 0;
    bubble->getContentSize(w, h);
    // These two checks repeat the bubble's own size rule, so both places have to change together.
    // The height is cut off, not rounded: a font height of 14 gives 22.4 and thus 22.
    EXPECT_EQ(w, bubble->getFont().getStringWidth(bubble->getText()) + 18);
    EXPECT_EQ(h, static_cast<int>(bubble->getFont().getHeight() * 1.6f));
    // A synchronous notification, because the text is compared on the next line without running
    // the message loop.
    s.setValue(7.0, juce::sendNotificationSync);
    EXPECT_EQ(bubble->getText(), s.getTextFromValue(7.0));
    s.mouseExit(mouseAt(s, {60.0f, 20.0f}, juce::ModifierKeys()));
    EXPECT_EQ(s.getPopup(), nullptr);

    // Pressed, then released after a drag: gone although the pointer is still over the knob.
    s.mouseDown(mouseAt(s, {20.0f, 20.0f}, leftButton()));
    ASSERT_NE(s.getPopup(), nullptr);
    s.mouseDrag(mouseAt(s, {20.0f, 10.0f}, leftButton(), 1, true));
    s.mouseUp(mouseAt(s, {20.0f, 10.0f}, leftButton(), 1, true));
    EXPECT_EQ(s.getPopup(), nullptr);

    // No bubble while disabled or switched off.
    s.setEnabled(false);
    s.mouseEnter(mouseAt(s, {20.0f, 20.0f}, juce::ModifierKeys()));
    EXPECT_EQ(s.getPopup(), nullptr);
    window.removeFromDesktop();
}

TEST_F(WidgetPainting, IncrementButtonsStepTheSlider)
{
    zeq::Slider s(juce::Slider::LinearHorizontal, false);
    s.setRange(0.0, 1.0, 0.25);
    SliderIncrementButton upButton(s, true);
    SliderIncrementButton downButton(s, false);
    upButton.triggerClick();
    upButton.triggerClick();
    // triggerClick() only posts a message, so the steps happen while the loop is pumped. Two steps
    // of the 0.25 interval lead to 0.5; multiples of 0.25 are exact in a double, which makes the
    // comparison with == sound.
    ASSERT_TRUE(pumpUntil([&] { return s.getValue() == 0.5; }));
    downButton.triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return s.getValue() == 0.25; }));
    // The custom step takes the place of the slider's interval. 0.25 - 1.0 would be -0.75, and the
    // range holds the value at 0.
    downButton.setCustomStep(1.0f);
    downButton.triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return s.getValue() == 0.0; }));
}

TEST_F(WidgetPainting, LookAndFeelFacesAndTheValueLabel)
{
    ZeqLookAndFeel lnf;
    PaintableButton b;
    b.setLookAndFeel(&lnf);
    b.setSize(20, 20);
    b.setToggleState(true, juce::dontSendNotification);
    const auto ticked = b.paint(false, false);
    b.setToggleState(false, juce::dontSendNotification);
    const auto unticked = b.paint(false, false);
    // One differing pixel is enough, so the test does not depend on how the look-and-feel draws
    // its tick box.
    bool differs = false;
    for (int y = 0; y < 20 && !differs; ++y)
        for (int x = 0; x < 20 && !differs; ++x)
            differs = ticked.getPixelAt(x, y) != unticked.getPixelAt(x, y);
    EXPECT_TRUE(differs); // the tick box of the look-and-feel
    b.setLookAndFeel(nullptr);

    zeq::Slider s(juce::Slider::LinearHorizontal, true);
    s.setRange(0.0, 10.0, 1.0);
    s.setValue(4.0, juce::dontSendNotification);
    s.setSize(50, 20);
    // The slider was built with its bubble enabled; showing the value as a label must switch that
    // off. The label also has to pick up the value 4, which was set earlier without a
    // notification.
    s.showValueAsLabel();
    EXPECT_FALSE(s.isPopupEnabled());
    ASSERT_NE(s.getValueLabel(), nullptr);
    EXPECT_EQ(s.getValueLabel()->getText(), "4");
    EXPECT_EQ(s.getValueLabel()->getBounds(), s.getLocalBounds());
    s.setValue(6.0, juce::sendNotificationSync);
    EXPECT_EQ(s.getValueLabel()->getText(), "6");
    // The label must follow later size changes, not just take the size at the moment it was
    // created.
    s.setSize(80, 30);
    EXPECT_EQ(s.getValueLabel()->getBounds(), s.getLocalBounds());
}
