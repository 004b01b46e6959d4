// The Omblix panel's own widgets: the head-time snap menu and its validator, the feedback-head
// radio buttons, and the Omblix look-and-feel's colours.

#include "OmblixEditorRig.h"

#include "engine/processing/ProcessingElement.h"
#include "products/Omblix/editor/OmblixEditor.h"
#include "products/Omblix/editor/OmblixLookAndFeel.h"
#include "products/Omblix/editor/ParamRadioButton.h"
#include "products/Omblix/editor/SnapMenu.h"
#include "ui/widgets/ParamSlider.h"
#include "ui/widgets/SliderRange.h"

#include <vector>

using namespace zeq;
using P = zeq::OmblixParam;
using zeqtest::pumpUntil;

namespace
{

// One call of the validator: the snap mode, the value given and the value expected.
struct SnapCase
{
    int mode;
    float in;
    float out;
};

// Mode 2 rounds to halves and mode 3 to thirds; the other modes tried here, 0, 1 and 4, return the
// value as it came.
TEST(OmblixSnapValidator, SnapsToTheChosenGrid)
{
    // In mode 2, 2.2 is 4.4 halves and goes to 4, which is 2.0, while 2.74 is 5.48 halves and goes
    // to 5, which is 2.5. Ties go up: 2.25 is 4.5 halves and gives 2.5, and in mode 3 1.5 is 4.5
    // thirds and gives 5/3. Rounding ties to even would give 2.0 and 4/3 instead.
    const SnapCase cases[] = {
        {2, 2.2f, 2.0f},  {2, 2.3f, 2.5f},       {2, 2.25f, 2.5f}, {2, 15.9f, 16.0f}, {2, 1.0f, 1.0f},
        {2, 2.74f, 2.5f}, {3, 1.2f, 1.3333334f}, {3, 1.1f, 1.0f},  {3, 16.0f, 16.0f}, {3, 1.5f, 1.6666666f},
        {1, 2.2f, 2.2f},  {1, 7.123f, 7.123f},   {0, 2.3f, 2.3f},  {4, 2.3f, 2.3f},
    };
    for (const SnapCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " value " << c.in);
        // The comparison is exact, so a snapped value has to be the very float in the table and
        // not just a close one.
        EXPECT_EQ(SyncParamValueValidator::snap(c.mode, c.in), c.out);
    }
    // Mode 3 of 4/3 gives the single-precision nearest of the double product.
    EXPECT_EQ(SyncParamValueValidator::snap(3, 4.0f / 3.0f), static_cast<float>(4.0 * 0.3333333333333333));
}

class OmblixEditorWidgets : public zeqtest::OmblixEditorTest
{
};

// A radio button clicked at once, as the UI library's click handling does on a mouse release.
struct ClickableRadio : ParamRadioButton
{
    using ParamRadioButton::ParamRadioButton;
    // internalClickCallback is protected in juce::Button, hence the derived type. triggerClick()
    // would only post a message, and the message loop could then update the button before the
    // click is handled.
    void clickNow() { internalClickCallback(juce::ModifierKeys()); }
};

// The lower bound lies above the upper one, and with such a range a button matches its own radio
// value alone. RadioMatchRanges checks this with the same numbers.
const ParamRadioButton::Range<int> exactMatch{1, 0};

TEST_F(OmblixEditorWidgets, TheSnapMenuIsAPreferenceAndOnlyLaterDragsSnap)
{
    // The snap menu is visible only while sync is on.
    processor->setBoolParameter(ProcessingElement::syncToHostId(), true);
    OmblixPluginUI& window = open();
    OmblixEditor& panel = *window.getKnobPanel();
    SnapMenu& menu = *panel.getSnapMenu();
    ASSERT_TRUE(pumpUntil([&] { return menu.isVisible(); }));
    ASSERT_EQ(menu.getMode(), 1);
    // A click on a grid button, then the message loop until the menu has taken it.
    auto choose = [](SnapMenu& m, int index)
    {
        // The click is posted as a message, so the mode changes only once the loop runs. Button
        // index 0, 1 or 2 stands for mode 1, 2 or 3.
        m.getButton(index)->triggerClick();
        ASSERT_TRUE(pumpUntil([&] { return m.getMode() == index + 1; }));
        zeqtest::pumpFor(20);
    };
    struct Button3
    {
        int index;
        const char* tooltip;
    };
    for (const Button3& b : {Button3{0, "Free grid"}, Button3{1, "Snap 1/2"}, Button3{2, "Snap 1/3"}})
    {
        EXPECT_EQ(menu.getButton(b.index)->getTooltip(), b.tooltip);
        EXPECT_EQ(menu.getButton(b.index)->getBounds(), juce::Rectangle<int>(21 * b.index, 0, 21, 26));
        // The rig stores mode 1 before each test, so the first button is the one that starts on.
        EXPECT_EQ(menu.getButton(b.index)->getToggleState(), b.index == 0);
    }

    processor->setFloatParameter(id(P::DelaySync2), 2.3f);
    choose(menu, 1);
    EXPECT_EQ(menu.getMode(), 2);
    EXPECT_FALSE(menu.getButton(0)->getToggleState());
    EXPECT_TRUE(menu.getButton(1)->getToggleState());
    // Choosing the grid leaves the current times.
    EXPECT_FLOAT_EQ(processor->getFloatParameter(id(P::DelaySync2)), 2.3f);

    // A drag of a synced head slider snaps; a free one's does not.
    auto dragTo = [](ParamSlider& slider, float real)
    {
        // This does what a mouse drag does to a value, without a mouse: the real value becomes a
        // slider position, snapValue moves it, and the result is turned back into a real value.
        // The two conversions are why the results are compared with a tolerance.
        const auto& d = slider.floatDescription();
        // snapValue is virtual and public in juce::Slider, so the call through the base still
        // reaches the slider's own version.
        juce::Slider& base = slider;
        const double snapped =
            base.snapValue(sliderValueOfReal(d, slider.getElement(), real, slider.getSliderRange()),
                           juce::Slider::absoluteDrag);
        return realValueOfSlider(d, slider.getElement(), snapped, slider.getSliderRange());
    };
    // Under the half grid 2.3 is 4.6 halves and goes to 5, which is 2.5; 2.2 is 4.4 halves and
    // goes to 4, which is 2.0. The free slider keeps its 2.3 in the same mode.
    EXPECT_NEAR(dragTo(*panel.getSyncDelaySliders()[1], 2.3f), 2.5f, 1e-4f);
    EXPECT_NEAR(dragTo(*panel.getSyncDelaySliders()[3], 2.2f), 2.0f, 1e-4f);
    EXPECT_NEAR(dragTo(*panel.getFreeDelaySliders()[1], 2.3f), 2.3f, 1e-4f);
    choose(menu, 2);
    // 1.2 is 3.6 thirds, which goes to 4 thirds.
    EXPECT_NEAR(dragTo(*panel.getSyncDelaySliders()[0], 1.2f), 4.0f / 3.0f, 1e-4f);
    choose(menu, 0);
    EXPECT_NEAR(dragTo(*panel.getSyncDelaySliders()[0], 1.2f), 1.2f, 1e-4f);

    // Host automation is never snapped.
    processor->setFloatParameter(id(P::DelaySync2), 2.2f);
    EXPECT_FLOAT_EQ(processor->getFloatParameter(id(P::DelaySync2)), 2.2f);

    // The last window's choice is the next window's.
    choose(menu, 2);
    EXPECT_EQ(menu.getMode(), 3);
    // This destroys the window, so window, panel and menu must not be used from here on; the code
    // below takes new references from the next open().
    ui.reset();
    // The fallback is 0, so a preference that was not stored cannot pass for the 3.
    EXPECT_EQ(zeq::Preferences::instance()->getInt(zeq::String("snapMode"), 0), 3);
    OmblixPluginUI& again = open();
    EXPECT_EQ(again.getKnobPanel()->getSnapMenu()->getMode(), 3);
    EXPECT_TRUE(again.getKnobPanel()->getSnapMenu()->getButton(2)->getToggleState());

    // A stored mode no button stands for snaps nothing and shows no button on.
    ui.reset();
    // The mode is written while no window is open, and the next window reads it as it opens.
    zeq::Preferences::instance()->setInt(zeq::String("snapMode"), 7);
    SnapMenu& odd = *open().getKnobPanel()->getSnapMenu();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(odd.getButton(i)->getToggleState());
    EXPECT_EQ(SyncParamValueValidator::snap(odd.getMode(), 2.3f), 2.3f);
}

TEST_F(OmblixEditorWidgets, TheFeedbackHeadButtonsAreARadioGroup)
{
    OmblixPluginUI& window = open();
    // Takes the buttons in the panel's child order. The rest of the test relies on that order
    // being the order of their values, so index 4 is the last-head button.
    const auto buttons = [&]
    {
        std::vector<ParamRadioButton*> found;
        for (juce::Component* c : window.getKnobPanel()->getChildren())
            if (auto* b = dynamic_cast<ParamRadioButton*>(c))
                found.push_back(b);
        return found;
    }();
    ASSERT_EQ(buttons.size(), 5u);
    const unsigned head = id(P::FeedbackHead);
    for (ParamRadioButton* b : buttons)
    {
        EXPECT_EQ(b->getName(), "ParamRadioButton");
        EXPECT_EQ(b->getRadioGroupId(), 2);
        EXPECT_EQ(b->getParameterId(), head);
    }
    // Gives the index of the button that is on, or -2 when none or several are on. As -2 is no
    // button's index, a broken group fails each comparison below.
    auto shown = [&]
    {
        int on = -1;
        int count = 0;
        for (int i = 0; i < 5; ++i)
            if (buttons[static_cast<std::size_t>(i)]->getToggleState())
            {
                on = i;
                ++count;
            }
        return count == 1 ? on : -2;
    };
    // The default is the last head.
    ASSERT_TRUE(pumpUntil([&] { return shown() == 4; }));

    // Automation turns the matching button on and the others off.
    for (int value : {2, 0, 3, 1, 4})
    {
        SCOPED_TRACE(value);
        processor->setIntParameter(head, value);
        ASSERT_TRUE(pumpUntil([&] { return shown() == value; }));
    }

    // A click on an off button writes its value (deferred to the next block).
    click(*buttons[1]);
    // The buttons change with the click itself, but the parameter has its new value only after a
    // block has been rendered.
    EXPECT_EQ(shown(), 1);
    renderBlocks(1);
    EXPECT_EQ(processor->getIntParameter(head), 1);

    // A click on the button that is on writes nothing: the host's newer value stays.
    ClickableRadio third(*plugin->engineProxy, Path("/Omblix"), head, 2, &exactMatch);
    processor->setIntParameter(head, 2);
    ASSERT_TRUE(pumpUntil([&] { return third.getToggleState(); }));
    // The message loop must not run between this write and the click: the button has to be still
    // on, for its old value 2, when it is clicked.
    processor->setIntParameter(head, 3);
    third.clickNow();
    renderBlocks(1);
    EXPECT_EQ(processor->getIntParameter(head), 3);
    // From off, it writes its value.
    ASSERT_TRUE(pumpUntil([&] { return shown() == 3; }));
    // The button is put off by hand, without a notification, so the write that follows can come
    // only from the click.
    third.setToggleState(false, juce::dontSendNotification);
    third.clickNow();
    renderBlocks(1);
    EXPECT_EQ(processor->getIntParameter(head), 2);
}

TEST_F(OmblixEditorWidgets, RadioMatchRanges)
{
    OmblixPluginUI& window = open();
    juce::ignoreUnused(window);
    EngineProxy& proxy = *plugin->engineProxy;
    const ParamRadioButton::Range<int> exact{1, 0};
    const ParamRadioButton::Range<int> span{1, 3};
    const ParamRadioButton::Range<float> fexact{1.0f, 0.0f};
    const ParamRadioButton::Range<float> fspan{0.25f, 0.75f};
    ParamRadioButton a(proxy, Path("/Omblix"), id(P::FeedbackHead), 2, &exact);
    // With a proper range the radio value plays no part in matching: this button has value 0 and
    // matches 1 to 3, but not 0.
    ParamRadioButton b(proxy, Path("/Omblix"), id(P::FeedbackHead), 0, &span);
    ParamRadioButton c(proxy, Path("/Omblix"), id(P::Mix), 0.5f, &fexact);
    ParamRadioButton d(proxy, Path("/Omblix"), id(P::Mix), 0.0f, &fspan);
    struct IntCase
    {
        int value;
        bool a;
        bool b;
    };
    // The values 1 and 3 show that both ends of the range belong to it.
    for (const IntCase& k : {IntCase{0, false, false}, IntCase{1, false, true}, IntCase{2, true, true},
                             IntCase{3, false, true}, IntCase{4, false, false}})
    {
        EXPECT_EQ(a.matches(k.value), k.a) << k.value;
        EXPECT_EQ(b.matches(k.value), k.b) << k.value;
    }
    struct FloatCase
    {
        float value;
        bool c;
        bool d;
    };
    for (const FloatCase& k : {FloatCase{0.5f, true, true}, FloatCase{0.25f, false, true},
                               FloatCase{0.76f, false, false}, FloatCase{0.1f, false, false}})
    {
        EXPECT_EQ(c.matches(k.value), k.c) << k.value;
        EXPECT_EQ(d.matches(k.value), k.d) << k.value;
    }

    // applyRadioValue writes by the parameter's kind; an unbound button writes nothing.
    c.applyRadioValue();
    renderBlocks(1);
    EXPECT_FLOAT_EQ(processor->getFloatParameter(id(P::Mix)), 0.5f);
    ParamRadioButton unbound(proxy);
    unbound.setRadioValue(3);
    unbound.applyRadioValue();
    // The click is only posted, so the loop has to run while the button still exists for the click
    // to be handled at all.
    unbound.triggerClick();
    zeqtest::pumpFor(20);
}

TEST_F(OmblixEditorWidgets, TheLookAndFeelColours)
{
    open();
    OmblixLookAndFeel& lnf = getOmblixLnF();
    // This local name hides juce::Colour, which is why the comparison below spells out the
    // namespace.
    struct Colour
    {
        int id;
        std::uint32_t argb;
    };
    for (const Colour& c :
         {Colour{0x1000AF0, 0xff3c3c3c}, Colour{0x1000AF1, 0x80000000}, Colour{0x1001B00, 0xff3c3c3c},
          Colour{0x1001C00, 0xffc8c8c8}, Colour{0x1000900, 0xff5560a6}, Colour{0x1000800, 0xffffffff},
          Colour{0x1000700, 0xffe6e6e6}, Colour{0x1000600, 0xff424242}, Colour{0x1000601, 0xff5560a6},
          Colour{0x1000100, 0xff555555}, Colour{0x1000101, 0xff4169e1}, Colour{0x1000103, 0xffffffff},
          Colour{0x1000102, 0xffffffff}, Colour{0x1000B00, 0xff212121}, Colour{0x1000C00, 0x80000000},
          Colour{0x1000A00, 0xff6a6a6a}, Colour{0x1000E00, 0xff555555}})
    {
        // The id is printed in hex so that a failure can be found in the table.
        SCOPED_TRACE(testing::Message() << std::hex << c.id);
        EXPECT_EQ(lnf.findColour(c.id), juce::Colour(c.argb));
    }
    EXPECT_FLOAT_EQ(lnf.getDefaultFont().getHeight(), 19.0f);
    EXPECT_FLOAT_EQ(lnf.getPopupMenuFont().getHeight(), 19.0f);
    juce::ComboBox box;
    box.setSize(120, 24);
    EXPECT_FLOAT_EQ(lnf.getComboBoxFont(box).getHeight(), 19.0f);
    // The caller owns the label that the look-and-feel creates, so it goes into a unique_ptr.
    std::unique_ptr<juce::Label> text(lnf.createComboBoxTextBox(box));
    lnf.positionComboBoxText(box, *text);
    EXPECT_EQ(text->getBounds(), juce::Rectangle<int>(0, 0, 120, 24));
    EXPECT_EQ(text->getBorderSize(), juce::BorderSize<int>(0));

    // The bubble's arrow: 5 inside the body, else the distance on the tip's side.
    const juce::Rectangle<float> body(100.0f, 100.0f, 60.0f, 20.0f);
    // The point (120, 110) lies inside the body, which spans x 100 to 160 and y 100 to 120, so the
    // 5 applies. The point (90, 40) below is 10 to the left of the body and 60 above it, and the
    // 10 is what counts.
    EXPECT_FLOAT_EQ(ProductLookAndFeel::bubbleShape({120.0f, 110.0f}, body).arrowBaseWidth,
                    5.0f * 0.57735026f);
    EXPECT_FLOAT_EQ(ProductLookAndFeel::bubbleShape({90.0f, 40.0f}, body).arrowBaseWidth,
                    10.0f * 0.57735026f);
}

} // namespace
