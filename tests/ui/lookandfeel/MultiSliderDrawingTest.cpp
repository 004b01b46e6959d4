// How the engine look-and-feel draws the multi-value bar slider: bars from the zero level, the
// selected and disabled shades, the outline and the hover label's text.

#include "ui/lookandfeel/MultiSliderBase.h"
#include "ui/lookandfeel/ZeqLookAndFeel.h"

#include "support/ImageSnapshots.h"

#include <gtest/gtest.h>

#include <cstdlib>

using zeq::MultiSliderBase;
using zeq::ZeqLookAndFeel;

namespace
{

// The drawn state alone; the widget's gestures are not needed to draw it.
struct Bars : MultiSliderBase
{
    void setValue(int index, double value, bool) { values.at(static_cast<std::size_t>(index)) = constrain(value); }
    void paint(juce::Graphics& g) override
    {
        if (auto* lnf = dynamic_cast<ZeqLookAndFeel*>(&getLookAndFeel()))
            lnf->drawMultiSlider(g, *this, getWidth(), getHeight());
    }
};

class MultiSliderDrawing : public ::testing::Test
{
protected:
    MultiSliderDrawing()
    {
        slider.setLookAndFeel(&lnf);
        slider.setBounds(0, 0, 100, 100);
        slider.setNumValues(10);
    }
    ~MultiSliderDrawing() override { slider.setLookAndFeel(nullptr); }

    juce::ScopedJuceInitialiser_GUI gui;
    ZeqLookAndFeel lnf;
    Bars slider;
};

juce::Image paintSlider(juce::Component& s)
{
    return zeqtest::renderComponent(s);
}

// Blending on the image may round a step away from the colour arithmetic.
::testing::AssertionResult closeTo(juce::Colour actual, juce::Colour expected)
{
    auto near = [](juce::uint8 a, juce::uint8 b) { return std::abs(int(a) - int(b)) <= 2; };
    if (near(actual.getAlpha(), expected.getAlpha()) && near(actual.getRed(), expected.getRed()) &&
        near(actual.getGreen(), expected.getGreen()) && near(actual.getBlue(), expected.getBlue()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.toDisplayString(true).toStdString() << " instead of "
                                         << expected.toDisplayString(true).toStdString();
}

} // namespace

TEST_F(MultiSliderDrawing, ThePaletteGivesTheColours)
{
    EXPECT_EQ(lnf.findColour(MultiSliderBase::backgroundColourId), juce::Colour(0x00000000));
    EXPECT_EQ(lnf.findColour(MultiSliderBase::barColourId), juce::Colour(0xffeeeeee));
    EXPECT_EQ(lnf.findColour(MultiSliderBase::valueLabelBackgroundColourId), juce::Colours::black);
    EXPECT_EQ(lnf.findColour(MultiSliderBase::valueLabelTextColourId), juce::Colours::white);
}

TEST_F(MultiSliderDrawing, ABarAtZeroShowsALineOnlyWhenTheRangeCrossesZero)
{
    slider.setColour(MultiSliderBase::barColourId, juce::Colours::red);
    slider.setNumValues(2);
    slider.setSize(40, 100);
    slider.setRange({-1.0, 1.0}, 0.0, false);
    auto image = paintSlider(slider);
    // Bar 0 at 0 over -1 ... 1: a line at the zero level (y 50), nothing above or below it.
    EXPECT_GT(image.getPixelAt(10, 50).getRed(), 0x40);
    EXPECT_EQ(image.getPixelAt(10, 30).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(10, 70).getAlpha(), 0);

    slider.setValue(1, 0.5, false);
    image = paintSlider(slider);
    // Bar 1 at 0.5: filled from y 25 down to the zero level.
    EXPECT_EQ(image.getPixelAt(30, 35), juce::Colours::red);
    EXPECT_EQ(image.getPixelAt(30, 20).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(30, 60).getAlpha(), 0);

    // Over 0 ... 1 a bar at 0 shows nothing but its outline.
    slider.setRange({0.0, 1.0}, 0.0, false);
    slider.setValue(1, 0.0, false);
    image = paintSlider(slider);
    for (int y = 2; y < 98; ++y)
        EXPECT_EQ(image.getPixelAt(10, y).getAlpha(), 0) << y;
    // The outline: black at half alpha on the bar's edges.
    EXPECT_TRUE(closeTo(image.getPixelAt(0, 50), juce::Colours::black.withAlpha(0.5f)));
}

TEST_F(MultiSliderDrawing, SelectedAndDisabledBars)
{
    slider.setNumValues(2);
    slider.setSize(40, 100);
    slider.setColour(MultiSliderBase::barColourId, juce::Colours::white);
    slider.setValue(0, 1.0, false);
    slider.setValue(1, 1.0, false);
    slider.setHighlightedIndex(1);
    auto image = paintSlider(slider);
    EXPECT_EQ(image.getPixelAt(10, 50), juce::Colours::white);
    EXPECT_TRUE(closeTo(image.getPixelAt(30, 50), juce::Colours::white.overlaidWith(juce::Colours::black.withAlpha(0.3f))));
    slider.setHighlightedIndex(-1);
    slider.setEnabled(false);
    image = paintSlider(slider);
    EXPECT_TRUE(closeTo(image.getPixelAt(10, 50), juce::Colours::white.withAlpha(0.5f)));
}

TEST_F(MultiSliderDrawing, HoverLabelText)
{
    slider.setValue(2, 0.256, false);
    EXPECT_EQ(ZeqLookAndFeel::multiSliderValueLabel(slider, 2, slider.getValue(2)), "#3 - 0.26");
    EXPECT_EQ(ZeqLookAndFeel::multiSliderValueLabel(slider, 0, 1.0), "#1 - 1.00");
    slider.setRange({-10.0, 10.0}, 0.0, true);
    EXPECT_EQ(ZeqLookAndFeel::multiSliderValueLabel(slider, 2, 7.9), "#3 - 7");
    EXPECT_EQ(ZeqLookAndFeel::multiSliderValueLabel(slider, 9, -7.9), "#10 - -7");
    EXPECT_EQ(ZeqLookAndFeel::multiSliderValueLabel(slider, 4, -0.4), "#5 - 0");
}

