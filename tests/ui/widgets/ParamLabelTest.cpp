/*
 * Checks that a ParamLabel shows float, int, bool and string parameters as text and turns typed
 * text back into parameter writes. Expected texts mostly come from the parameter registry, so the
 * tests follow its formatting instead of repeating it. Engine changes are read back after
 * settle(), while typed edits are checked right after the call. Rejected input must leave both the
 * parameter and the shown text as they were.
 */
#include "WidgetTestSupport.h"

#include "ui/widgets/ParamLabel.h"

#include <gtest/gtest.h>

using namespace zeq;
using namespace zeq::widgettest;

namespace
{

class ParamLabelTest : public WidgetTest
{
protected:
    // Builds the expected text with the registry's own description of the float parameter. The
    // element may be null, as in the "/Later" case.
    static juce::String textOf(unsigned id, float v, const Element* e)
    {
        return ParameterRegistry::instance().findFloat(id).valueToText(e, v).toJuce();
    }

    // Types text into the label as a user would (the label's editor, then return).
    static void type(ParamLabel& label, const char* text)
    {
        // Setting the text silently keeps this step from counting as an edit; textWasEdited() is
        // the JUCE hook that then hands the text to the label.
        label.setText(text, juce::dontSendNotification);
        label.textWasEdited();
    }
};

} // namespace

TEST_F(ParamLabelTest, ShowsEveryKindAndThePlaceholder)
{
    ParamLabel gain(*fx.proxy, Path("/Fx"), i.gain);
    ParamLabel mode(*fx.proxy, Path("/Fx"), i.mode);
    ParamLabel on(*fx.proxy, Path("/Fx"), i.on);
    ParamLabel text(*fx.proxy, Path("/Fx"), i.label);
    EXPECT_EQ(gain.getName(), "ParamLabel");
    EXPECT_EQ(gain.getText(), textOf(i.gain, 0.0f, probe()));
    EXPECT_EQ(mode.getText(), "3");
    EXPECT_EQ(text.getText(), "none");

    probe()->setFloatParameter(i.gain, -6.0f);
    probe()->setBoolParameter(i.on, true);
    probe()->setStringParameter(i.label, String("tape"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(gain.getText(), textOf(i.gain, -6.0f, probe()));
    EXPECT_EQ(on.getText(), ParameterRegistry::instance().findBool(i.on).valueToText(probe(), true).toJuce());
    EXPECT_EQ(text.getText(), "tape");

    // Overrides the string form only, which is enough because the label it goes to shows a string
    // parameter.
    struct Upper : ParamValueFormatter
    {
        String formatString(const Element*, const String& v) override { return v.toUpperCase(); }
    };
    text.setFormatter(std::make_unique<Upper>());
    // A new formatter takes effect at once, without an engine change or settle().
    EXPECT_EQ(text.getText(), "TAPE");

    // Nothing exists at this path yet, so the label starts with its placeholder and has to return
    // to it once the element is removed.
    ParamLabel later(*fx.proxy, Path("/Later"), i.gain);
    later.setPlaceholderText(String("--"));
    later.setDisabledWhenUnbound(true);
    EXPECT_EQ(later.getText(), "--");
    EXPECT_FALSE(later.isEnabled());
    fx.addProbe("Later");
    EXPECT_TRUE(later.isEnabled());
    EXPECT_EQ(later.getText(), textOf(i.gain, 0.0f, nullptr));
    fx.removeProbe("Later");
    EXPECT_EQ(later.getText(), "--");
    EXPECT_FALSE(later.isEnabled());
}

TEST_F(ParamLabelTest, TypedTextIsWrittenOrPutBack)
{
    ParamLabel gain(*fx.proxy, Path("/Fx"), i.gain);
    ParamLabel mode(*fx.proxy, Path("/Fx"), i.mode);
    ParamLabel text(*fx.proxy, Path("/Fx"), i.label);
    ParamLabel level(*fx.proxy, Path("/Fx"), i.level);
    probe()->setFloatParameter(i.gain, 3.0f);
    ASSERT_TRUE(settle());
    const juce::String shown = gain.getText();

    struct Case
    {
        ParamLabel* label;
        const char* typed;
        bool written;
    };
    // The cases run in order on shared labels. Gain stays at 3 dB through the three rejected
    // texts, then "-12" is written. "-30" lies below the minimum of -24.
    const Case cases[] = {
        {&gain, "letters", false}, {&gain, "30", false}, // above the maximum of a range-checked parameter
        {&gain, "-30", false},     {&gain, "-12", true},     {&mode, "11", false},
        {&mode, "7", true},        {&text, "written", true},
    };
    for (const auto& c : cases)
    {
        // A fresh log for each case keeps the counts at 0 or 1.
        Log log(*fx.proxy, probe());
        const juce::String before = c.label->getText();
        type(*c.label, c.typed);
        EXPECT_EQ(log.count("change", c.label->getParameterId()), c.written ? 1 : 0) << c.typed;
        if (!c.written)
        {
            EXPECT_EQ(c.label->getText(), before) << c.typed;
        }
        // A typed value is a single change without a surrounding gesture.
        EXPECT_TRUE(log.count("begin", c.label->getParameterId()) == 0) << c.typed;
    }
    EXPECT_NE(shown, gain.getText());
    EXPECT_FLOAT_EQ(probe()->getFloatParameter(i.gain), -12.0f);
    EXPECT_EQ(probe()->getIntParameter(i.mode), 7);
    EXPECT_EQ(probe()->getStringParameter(i.label), String("written"));

    // Always queued for the render thread, even where the description asks for immediate writes.
    (void)probe()->takeChangesPending();
    // The pending flag was taken just before, and taking it clears it, so a set flag after this
    // edit can only come from the edit.
    type(level, "0.25");
    EXPECT_TRUE(probe()->takeChangesPending());
    EXPECT_FLOAT_EQ(probe()->getFloatParameter(i.level), 0.25f);
}

TEST_F(ParamLabelTest, RateSwitchesToANoteValueWithTheHostTempo)
{
    ParamLabel rate(*fx.proxy, Path("/Fx"), i.rate);
    // The rate starts at 2.0 and is shown as a plain value while the switch is off.
    EXPECT_EQ(rate.getText(), textOf(i.rate, 2.0f, probe()));
    probe()->setBoolParameter(i.sync, true);
    ASSERT_TRUE(settle());
    EXPECT_EQ(rate.getText(), "1/4");
    probe()->setBoolParameter(i.sync, false);
    ASSERT_TRUE(settle());
    EXPECT_EQ(rate.getText(), textOf(i.rate, 2.0f, probe()));
    // Switching back has to restore the exact 2.0, not a value rounded to the nearest note.
    EXPECT_FLOAT_EQ(rate.getLastFloatValue(), 2.0f);

    // A label of the switch itself shows it.
    ParamLabel sync(*fx.proxy, Path("/Fx"), i.sync);
    // The switch changes how the rate is shown, but a label bound to the switch must still show
    // its own bool text.
    probe()->setBoolParameter(i.sync, true);
    ASSERT_TRUE(settle());
    EXPECT_EQ(sync.getText(),
              ParameterRegistry::instance().findBool(i.sync).valueToText(probe(), true).toJuce());
}
