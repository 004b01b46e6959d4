/*
 * Drives a spinner label through key presses, hit tests and mouse drags, and checks three results:
 * the parameter's value, the displayed text and the order of the logged begin, change and end
 * events. Values are read back from the probe right after the input, while the text after a key
 * step is read only once settle() has succeeded. One test binds the label to a path that has no
 * probe yet, so that binding and unbinding can be watched through the text.
 */
#include "WidgetTestSupport.h"

#include "ui/widgets/ParamSpinnerLabel.h"

#include <gtest/gtest.h>

using namespace zeq;
using namespace zeq::widgettest;

namespace
{

using ParamSpinnerLabelTest = WidgetTest;

const juce::KeyPress up(juce::KeyPress::upKey);
const juce::KeyPress down(juce::KeyPress::downKey);

} // namespace

TEST_F(ParamSpinnerLabelTest, ArrowsStepWithinTheRange)
{
    // 10 is the top of the range 0..10, so the up key below has nowhere to go.
    probe()->setIntParameter(i.mode, 10);
    ParamSpinnerLabel spinner(*fx.proxy, Path("/Fx"), i.mode);
    EXPECT_EQ(spinner.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    EXPECT_EQ(spinner.getKnobStyle(), Slider::valueLabel);
    ASSERT_NE(spinner.getValueLabel(), nullptr);
    EXPECT_EQ(spinner.getValueLabel()->getText(), "10");

    // The log starts after the set-up write, so it holds only what the keys cause.
    Log log(*fx.proxy, probe());
    EXPECT_TRUE(spinner.keyPressed(up)); // consumed, beyond the maximum
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(probe()->getIntParameter(i.mode), 10);

    EXPECT_TRUE(spinner.keyPressed(down));
    EXPECT_EQ(probe()->getIntParameter(i.mode), 9);
    const std::string id = std::to_string(i.mode);
    // The exact comparison also shows that the up key at the maximum opened no empty gesture.
    EXPECT_EQ(log.events, (std::vector<std::string>{"begin " + id, "change " + id, "end " + id}));
    ASSERT_TRUE(settle());
    EXPECT_EQ(spinner.getValueLabel()->getText(), "9");

    // Other keys, unbound labels and bool parameters are not consumed.
    EXPECT_FALSE(spinner.keyPressed(juce::KeyPress(juce::KeyPress::leftKey)));
    ParamSpinnerLabel on(*fx.proxy, Path("/Fx"), i.on);
    EXPECT_FALSE(on.keyPressed(up));
    ParamSpinnerLabel unbound(*fx.proxy);
    EXPECT_FALSE(unbound.keyPressed(up));
}

TEST_F(ParamSpinnerLabelTest, FloatStepsByTheDescriptionsStep)
{
    ParamSpinnerLabel level(*fx.proxy, Path("/Fx"), i.level); // 0.5, immediate writes
    EXPECT_TRUE(level.keyPressed(up));
    EXPECT_FLOAT_EQ(probe()->getFloatParameter(i.level), 0.51f);
    EXPECT_FLOAT_EQ(static_cast<ProbeState&>(*probe()->getPrototypeState()).floats[1].load(), 0.51f);
    EXPECT_TRUE(level.keyPressed(down));
    // 0.51 goes down past the starting value: 0.50, then 0.49, in steps of 0.01.
    EXPECT_TRUE(level.keyPressed(down));
    EXPECT_FLOAT_EQ(probe()->getFloatParameter(i.level), 0.49f);
}

TEST_F(ParamSpinnerLabelTest, OnlyTheTextTakesClicks)
{
    ParamSpinnerLabel spinner(*fx.proxy, Path("/Fx"), i.mode);
    spinner.setBounds(0, 0, 200, 20);
    const juce::Label& label = *spinner.getValueLabel();
    // Measured in the label's own font, so the expected edge holds whatever font is installed.
    const float textWidth = label.getFont().getStringWidthFloat(label.getText());
    // Centred: the text ends half its width right of the middle.
    const float textEnd = 100.0f + textWidth * 0.5f;
    // The margin is 10 pixels. The cast drops a fraction below 1, so +9 stays inside the margin
    // and +11 stays outside it for any text width.
    EXPECT_TRUE(spinner.hitTest(static_cast<int>(textEnd) + 9, 10));
    EXPECT_FALSE(spinner.hitTest(static_cast<int>(textEnd) + 11, 10));
    EXPECT_TRUE(spinner.hitTest(100, 10));
    spinner.setTextHitAreaOnly(false);
    EXPECT_TRUE(spinner.hitTest(195, 10));
}

TEST_F(ParamSpinnerLabelTest, FallbackTextWhileUnbound)
{
    ParamSpinnerLabel spinner(*fx.proxy, Path("/Later"), i.mode);
    auto text = std::make_shared<const String>("n/a");
    spinner.setFallbackText(text);
    EXPECT_EQ(spinner.getValueLabel()->getText(), "n/a");
    fx.addProbe("Later");
    EXPECT_EQ(spinner.getValueLabel()->getText(), "3");
    fx.removeProbe("Later");
    EXPECT_EQ(spinner.getValueLabel()->getText(), "n/a");
}

TEST_F(ParamSpinnerLabelTest, DraggingTheNumber)
{
    ParamSpinnerLabel spinner(*fx.proxy, Path("/Fx"), i.mode);
    spinner.setBounds(10, 10, 60, 20);
    window.addAndMakeVisible(spinner);
    Log log(*fx.proxy, probe());
    spinner.mouseDown(mouseAt(spinner, {30.0f, 10.0f}, leftButton()));
    EXPECT_TRUE(spinner.getWantsKeyboardFocus());
    // The pointer moves from y 10 to y -90, 100 pixels up: 100 / 250 of the span 10 is 4, and 3 +
    // 4 = 7.
    spinner.mouseDrag(mouseAt(spinner, {30.0f, -90.0f}, leftButton(), 1, true));
    spinner.mouseUp(mouseAt(spinner, {30.0f, -90.0f}, leftButton(), 1, true));
    EXPECT_EQ(probe()->getIntParameter(i.mode), 7); // 100 of 250 pixels over 0..10 from 3
    EXPECT_EQ(log.count("begin", i.mode), 1);
    EXPECT_EQ(log.count("end", i.mode), 1);
}
