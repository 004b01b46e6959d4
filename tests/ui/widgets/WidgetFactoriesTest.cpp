/*
 * Asks a look-and-feel for a slider, a button, a combo box and a spinner label bound to parameters
 * of the element at "/Fx", and checks what each one took over from its parameter. A second round
 * binds to a path without an element and expects the widgets to become usable once a probe appears
 * there.
 */
#include "WidgetTestSupport.h"

#include "ui/lookandfeel/ZeqLookAndFeel.h"
#include "ui/widgets/ParamButton.h"
#include "ui/widgets/ParamComboBox.h"
#include "ui/widgets/ParamSlider.h"
#include "ui/widgets/ParamSpinnerLabel.h"

#include <gtest/gtest.h>

using namespace zeq;
using namespace zeq::widgettest;

TEST(WidgetFactories, TheLookAndFeelHandsOutBoundWidgets)
{
    Gui gui;
    Fixture fx;
    const Ids& i = ids();
    ZeqLookAndFeel lnf;
    const String path("/Fx");

    std::unique_ptr<ParamSlider> slider(
        lnf.createParamSlider(*fx.proxy, path, i.gain, juce::Slider::LinearVertical));
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->getSliderStyle(), juce::Slider::LinearVertical);
    EXPECT_EQ(slider->getParameterId(), i.gain);
    EXPECT_TRUE(slider->isEnabled());

    std::unique_ptr<ParamButton> button(lnf.createParamButton(*fx.proxy, path, i.on));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->getOffValue().b);
    EXPECT_TRUE(button->getOnValue().b);
    EXPECT_TRUE(button->isEnabled());

    std::unique_ptr<ParamComboBox> box(lnf.createParamComboBox(*fx.proxy, path, i.choice));
    ASSERT_NE(box, nullptr);
    // One item for each integer of the parameter's range: -2 to 2 gives 5.
    EXPECT_EQ(box->getNumItems(), 5);

    std::unique_ptr<ParamSpinnerLabel> spinner(lnf.createParamSpinnerLabel(*fx.proxy, path, i.mode));
    ASSERT_NE(spinner, nullptr);
    // 3 is the registered default of this parameter, which the probe copies into its state when it
    // is constructed.
    EXPECT_EQ(spinner->getValueLabel()->getText(), "3");

    EXPECT_EQ(lnf.createParamExtraWidget(), nullptr);

    // Unbound and disabled until the element at the path exists.
    std::unique_ptr<ParamSlider> later(
        lnf.createParamSlider(*fx.proxy, String("/Later"), i.gain, juce::Slider::RotaryVerticalDrag));
    std::unique_ptr<ParamButton> laterButton(lnf.createParamButton(*fx.proxy, String("/Later"), i.on));
    EXPECT_FALSE(later->isEnabled());
    EXPECT_FALSE(laterButton->isEnabled());
    // No settle() stands between this call and the checks, so the widgets must be bound by the
    // time addProbe() returns.
    fx.addProbe("Later");
    EXPECT_TRUE(later->isEnabled());
    EXPECT_TRUE(laterButton->isEnabled());
}
