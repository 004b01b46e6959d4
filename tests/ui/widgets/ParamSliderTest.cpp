/*
 * Exercises ParamSlider with simulated mouse, wheel and text input, and compares what the slider
 * shows with what the probe element receives. A float parameter is mapped to a normalised slider
 * range, shifted by half when the displayed range spans zero, so a gain of -24 to 24 dB runs from
 * -0.5 to 0.5. Int parameters keep their own whole numbers, and synced times use note indices.
 * Gestures are checked through a log of begin, change and end events. Writes are either queued for
 * the render thread or applied at once, depending on the parameter or an override.
 */
#include "WidgetTestSupport.h"

#include "engine/parameters/TempoSync.h"
#include "ui/widgets/ParamSlider.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zeq;
using namespace zeq::widgettest;

namespace
{

// Adds a ready-made knob and a mouse drag to the shared fixture. Each knob sits at the same place
// in the window, so tests with several knobs address them directly instead of by position.
class ParamSliderTest : public WidgetTest
{
protected:
    // A knob on the window, without the value bubble (a desktop window of its own).
    std::unique_ptr<ParamSlider> knob(unsigned id, const char* path = "/Fx",
                                      juce::Slider::SliderStyle style = juce::Slider::RotaryVerticalDrag)
    {
        auto s = std::make_unique<ParamSlider>(*fx.proxy, Path(path), id, style);
        s->setPopupEnabled(false);
        // The size puts the centre at (22, 22), where drag() starts.
        s->setBounds(10, 10, 44, 44);
        window.addAndMakeVisible(*s);
        return s;
    }

    // Performs a complete press, two moves and a release, ending pixelsUp above the start; y grows
    // downwards, hence the minus signs. With 0 pixels it amounts to a click. At the usual 250
    // pixels for the full range, 25 pixels move the knob by a tenth.
    static void drag(ParamSlider& s, float pixelsUp)
    {
        const juce::Point<float> start(22.0f, 22.0f);
        s.mouseDown(mouseAt(s, start, leftButton()));
        s.mouseDrag(mouseAt(s, start.translated(0.0f, -pixelsUp * 0.5f), leftButton(), 1, true));
        s.mouseDrag(mouseAt(s, start.translated(0.0f, -pixelsUp), leftButton(), 1, true));
        s.mouseUp(mouseAt(s, start.translated(0.0f, -pixelsUp), leftButton(), 1, true));
    }
};

} // namespace

TEST_F(ParamSliderTest, BipolarDecibelsRunAroundZero)
{
    auto s = knob(i.gain);
    EXPECT_TRUE(s->isEnabled());
    EXPECT_EQ(s->getName(), "ParamSlider");
    // The slider value is the gain divided by 48, the width of the range: -24 / 48 = -0.5 and 24 /
    // 48 = 0.5.
    EXPECT_DOUBLE_EQ(s->getMinimum(), -0.5);
    EXPECT_DOUBLE_EQ(s->getMaximum(), 0.5);
    EXPECT_TRUE(s->getSliderRange().offsetOn);
    EXPECT_DOUBLE_EQ(s->getValue(), 0.0); // 0 dB
    EXPECT_EQ(s->getTextFromValue(0.0),
              ParameterRegistry::instance().findFloat(i.gain).valueToText(probe(), 0.0f).toJuce());

    probe()->setFloatParameter(i.gain, 12.0f);
    ASSERT_TRUE(settle());
    // 12 / 48 = 0.25.
    EXPECT_NEAR(s->getValue(), 0.25, 1e-6);
    EXPECT_FLOAT_EQ(s->getLastRealValue(), 12.0f);
}

TEST_F(ParamSliderTest, BindsBeforeAndAfterTheElementExists)
{
    auto s = knob(i.gain, "/Later");
    EXPECT_FALSE(s->isEnabled());
    EXPECT_EQ(s->getElement(), nullptr);
    // An unbound slider has no element to format for and gives an empty text.
    EXPECT_TRUE(s->getTextFromValue(0.3).isEmpty());

    // The slider binds within this call; only later value changes need settle().
    ProbeElement* later = fx.addProbe("Later");
    EXPECT_TRUE(s->isEnabled());
    EXPECT_DOUBLE_EQ(s->getValue(), 0.0);
    later->setFloatParameter(i.gain, -12.0f);
    ASSERT_TRUE(settle());
    EXPECT_EQ(s->getElement(), later);
    EXPECT_NEAR(s->getValue(), -0.25, 1e-6);

    fx.removeProbe("Later");
    EXPECT_FALSE(s->isEnabled());
    EXPECT_EQ(s->getElement(), nullptr);
    EXPECT_DOUBLE_EQ(s->getValue(), 0.0); // the range holds 0

    // Binding must work a second time, to a new element at the same path.
    ProbeElement* again = fx.addProbe("Later");
    EXPECT_EQ(s->getElement(), again);
    EXPECT_TRUE(s->isEnabled());
}

TEST_F(ParamSliderTest, UnboundSlidersWriteNothing)
{
    auto s = knob(i.gain);
    s->clearParameter();
    EXPECT_FALSE(s->isEnabled());
    Log log(*fx.proxy, probe());
    // Even a change that notifies synchronously must not reach the element once the parameter is
    // cleared.
    s->setValue(0.4, juce::sendNotificationSync);
    drag(*s, 50.0f);
    EXPECT_TRUE(log.events.empty());
    EXPECT_FLOAT_EQ(probe()->getFloatParameter(i.gain), 0.0f);
}

TEST_F(ParamSliderTest, RebindsAfterTheEngineIsReplaced)
{
    auto s = knob(i.gain);
    ProbeElement* fresh = fx.replaceEngine(-24.0f);
    // The slider looks its element up again by path; keeping the old pointer would leave it
    // pointing into the replaced engine.
    EXPECT_EQ(s->getElement(), fresh);
    EXPECT_TRUE(s->isEnabled());
    EXPECT_NEAR(s->getValue(), -0.5, 1e-6);
    drag(*s, 25.0f); // a tenth of the 250-pixel travel
    // The drag adds 0.1 of the 48 dB range, so -24 becomes -19.2.
    EXPECT_NEAR(fresh->getFloatParameter(i.gain), -24.0f + 0.1f * 48.0f, 1e-3);
}

TEST_F(ParamSliderTest, OneGesturePerInteraction)
{
    // One interaction with the number of begin and end pairs it must produce, and whether it
    // changes the value. The two are separate because a plain click opens a gesture without
    // writing.
    struct Case
    {
        const char* what;
        std::function<void(ParamSlider&)> act;
        int gestures;
        bool writes;
    };
    const Case cases[] = {
        {"drag", [](ParamSlider& s) { drag(s, 40.0f); }, 1, true},
        {"click", [](ParamSlider& s) { drag(s, 0.0f); }, 1, false},
        {"wheel until the pointer leaves",
         [](ParamSlider& s)
         {
             juce::MouseWheelDetails wheel{0.0f, 0.5f, false, false, false};
             for (int k = 0; k < 3; ++k)
             {
                 s.mouseWheelMove(mouseAt(s, {20.0f, 20.0f}, juce::ModifierKeys()), wheel);
                 // JUCE drops a wheel event that has the same millisecond time stamp as the one
                 // before, so the steps need a short gap.
                 juce::Thread::sleep(2);
             }
             // A wheel has no button release, so leaving the knob is what ends its gesture.
             s.mouseExit(mouseAt(s, {60.0f, 20.0f}, juce::ModifierKeys()));
         },
         1, true},
        {"alt-click",
         [](ParamSlider& s)
         {
             s.mouseDown(mouseAt(s, {20.0f, 20.0f}, leftButton(juce::ModifierKeys::altModifier)));
             s.mouseUp(mouseAt(s, {20.0f, 20.0f}, leftButton(juce::ModifierKeys::altModifier)));
         },
         1, true},
        {"right-click",
         [](ParamSlider& s)
         {
             s.mouseDown(mouseAt(s, {20.0f, 20.0f}, rightButton()));
             s.mouseUp(mouseAt(s, {20.0f, 20.0f}, rightButton()));
         },
         0, false},
    };
    for (const auto& c : cases)
    {
        // Each case starts from 6 dB, which differs from the default of 0, so that the alt-click
        // has something to change.
        probe()->setFloatParameter(i.gain, 6.0f);
        auto s = knob(i.gain);
        Log log(*fx.proxy, probe());
        c.act(*s);
        ASSERT_TRUE(settle());
        EXPECT_EQ(log.count("begin", i.gain), c.gestures) << c.what;
        EXPECT_EQ(log.count("end", i.gain), c.gestures) << c.what;
        // A drag or a wheel run may send several changes, so only their presence is checked.
        EXPECT_EQ(log.count("change", i.gain) > 0, c.writes) << c.what;
        // A gesture left open would show here even if the event counts matched.
        EXPECT_FALSE(s->isGestureInProgress()) << c.what;
    }
}

TEST_F(ParamSliderTest, AltClickRestoresTheDefaultInsideOneGesture)
{
    // Starts away from the default so that the reset is a real change.
    probe()->setFloatParameter(i.gain, 12.0f);
    auto s = knob(i.gain);
    Log log(*fx.proxy, probe());
    s->mouseDown(mouseAt(*s, {20.0f, 20.0f}, leftButton(juce::ModifierKeys::altModifier)));
    s->mouseUp(mouseAt(*s, {20.0f, 20.0f}, leftButton(juce::ModifierKeys::altModifier)));
    ASSERT_TRUE(settle());
    EXPECT_FLOAT_EQ(probe()->getFloatParameter(i.gain), 0.0f);
    // The order matters as much as the counts: the change has to fall between begin and end.
    const std::vector<std::string> expected = {"begin " + std::to_string(i.gain),
                                               "change " + std::to_string(i.gain),
                                               "end " + std::to_string(i.gain)};
    EXPECT_EQ(log.events, expected);

    // A default of the slider's own wins over the description's.
    s->setDefaultValue(-6.0f);
    s->resetToDefault();
    ASSERT_TRUE(settle());
    EXPECT_FLOAT_EQ(probe()->getFloatParameter(i.gain), -6.0f);
}

TEST_F(ParamSliderTest, DeferredAndImmediateWrites)
{
    // Gain is queued for the render thread; the level asks for immediate writes.
    auto gain = knob(i.gain);
    auto level = knob(i.level);
    EXPECT_TRUE(gain->isDeferredChange());
    EXPECT_FALSE(level->isDeferredChange());
    ProbeElement* p = probe();
    // The prototype state holds the applied values, with gain in floats[0] and level in floats[1].
    // Comparing it with the element's getters tells a queued write from an applied one.
    auto& proto = static_cast<ProbeState&>(*p->getPrototypeState());
    (void)p->takeChangesPending();

    drag(*gain, 25.0f);
    // 25 of 250 pixels over 48 dB give 4.8 dB. The getter returns the queued value before the
    // state has it.
    EXPECT_NEAR(p->getFloatParameter(i.gain), 4.8f, 1e-3); // the pending value
    EXPECT_FLOAT_EQ(proto.floats[0].load(), 0.0f);         // not applied yet
    // Taking the flag also clears it, so the check after the level drag sees only what that drag
    // did.
    EXPECT_TRUE(p->takeChangesPending());

    drag(*level, 25.0f);
    EXPECT_NEAR(proto.floats[1].load(), 0.6f, 1e-5); // written at once
    EXPECT_FALSE(p->takeChangesPending());

    // An override of the write mode wins over the description.
    level->setDeferredChange(true);
    drag(*level, 25.0f);
    EXPECT_TRUE(p->takeChangesPending());
    // The stored value stays at 0.6 from the first drag, because this second one is only queued.
    EXPECT_NEAR(proto.floats[1].load(), 0.6f, 1e-5);
}

TEST_F(ParamSliderTest, IntKnobDragDistances)
{
    // Pairs a parameter with the drag distance in pixels that its knob must use for the full
    // range.
    struct Case
    {
        unsigned id;
        int pixels;
    };
    const Case cases[] = {{i.steps2, 100}, {i.steps5, 200}, {i.mode, 250}};
    for (const auto& c : cases)
    {
        auto s = knob(c.id);
        EXPECT_EQ(s->getMouseDragSensitivity(), c.pixels)
            << ParameterRegistry::instance().getName(c.id).c_str();
        // Whole steps keep the knob from resting between two int values.
        EXPECT_DOUBLE_EQ(s->getInterval(), 1.0);
        // Kept when the knob gets a film strip.
        s->setKnobStrip(juce::Image(juce::Image::ARGB, 20, 80, true), 4);
        EXPECT_EQ(s->getMouseDragSensitivity(), c.pixels);
    }
    // Linear sliders keep the usual drag distance.
    auto linear = knob(i.steps2, "/Fx", juce::Slider::LinearHorizontal);
    EXPECT_EQ(linear->getMouseDragSensitivity(), 250);

    // Int and bool values reach the engine as such.
    auto mode = knob(i.mode);
    // One step takes 250 / 10 = 25 pixels, so 100 pixels move the value from 3 to 7.
    drag(*mode, 100.0f); // 4 steps of the 250-pixel travel over 10
    EXPECT_EQ(probe()->getIntParameter(i.mode), 7);
    auto on = knob(i.on);
    drag(*on, 200.0f);
    EXPECT_TRUE(probe()->getBoolParameter(i.on));
}

TEST_F(ParamSliderTest, TypedTextIsReadOrRejected)
{
    auto gain = knob(i.gain);
    auto mode = knob(i.mode);
    // The value 4 is what rejected texts must return, which makes it easy to tell from a parsed
    // number.
    probe()->setIntParameter(i.mode, 4);
    ASSERT_TRUE(settle());
    struct Case
    {
        ParamSlider* slider;
        const char* text;
        double expected;
    };
    // Expected results are slider values: "12" gives 12 / 48 = 0.25 for gain, while the int knob
    // returns the number itself. A rejected text gives back the current value.
    const Case cases[] = {
        {gain.get(), "12", 0.25}, {gain.get(), "-24", -0.5}, {gain.get(), "letters", 0.0},
        {gain.get(), "30", 0.0}, // beyond the range of a range-checked parameter
        {mode.get(), "7", 7.0},   {mode.get(), "11", 4.0},   {mode.get(), "x", 4.0},
    };
    // Reading a text must not write it. Gain still yields 0.0 for "letters" after "12" and "-24"
    // have been parsed.
    for (const auto& c : cases)
        EXPECT_NEAR(c.slider->getValueFromText(c.text), c.expected, 1e-6) << c.text;

    // Through the edit box: letters keep the value, a number is written.
    gain->mouseDoubleClick(mouseAt(*gain, {20.0f, 20.0f}, leftButton(), 2));
    juce::TextEditor* box = gain->getEditBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getName(), "EditTextBox");
    // The box belongs to the window, not the knob, since its 80 pixels are wider than the 44-pixel
    // knob. The centres can be compared directly because both have the same parent.
    EXPECT_EQ(box->getParentComponent(), &window);
    EXPECT_EQ(box->getWidth(), 80);
    EXPECT_EQ(box->getBounds().getCentre(), gain->getBounds().getCentre());
    // The text is set without a notification, and the return key is passed on by calling its
    // handler.
    box->setText("bogus", false);
    gain->textEditorReturnKeyPressed(*box);
    EXPECT_EQ(gain->getEditBox(), nullptr);
    ASSERT_TRUE(settle());
    EXPECT_FLOAT_EQ(probe()->getFloatParameter(i.gain), 0.0f);

    gain->mouseDoubleClick(mouseAt(*gain, {20.0f, 20.0f}, leftButton(), 2));
    // The log starts after the double click, so it counts only what the typed value causes.
    Log log(*fx.proxy, probe());
    gain->getEditBox()->setText("-12", false);
    gain->textEditorReturnKeyPressed(*gain->getEditBox());
    ASSERT_TRUE(settle());
    EXPECT_FLOAT_EQ(probe()->getFloatParameter(i.gain), -12.0f);
    EXPECT_EQ(log.count("begin", i.gain), 0); // typed values open no gesture

    // A click elsewhere while the box is open closes it without a change.
    gain->mouseDoubleClick(mouseAt(*gain, {20.0f, 20.0f}, leftButton(), 2));
    gain->getEditBox()->setText("9", false);
    // JUCE makes this call on a modal component when input lands outside it; here the test makes
    // it directly.
    gain->inputAttemptWhenModal();
    EXPECT_EQ(gain->getEditBox(), nullptr);

    // Escape leaves the value alone.
    gain->mouseDoubleClick(mouseAt(*gain, {20.0f, 20.0f}, leftButton(), 2));
    gain->getEditBox()->setText("6", false);
    gain->textEditorEscapeKeyPressed(*gain->getEditBox());
    ASSERT_TRUE(settle());
    // The value is still the -12 typed earlier, so neither the 9 nor the 6 was written.
    EXPECT_FLOAT_EQ(probe()->getFloatParameter(i.gain), -12.0f);
}

TEST_F(ParamSliderTest, TempoSyncShowsNoteValuesAndBack)
{
    auto rate = knob(i.rate);
    const auto& d = ParameterRegistry::instance().findFloat(i.rate);
    EXPECT_EQ(rate->getTextFromValue(rate->getValue()), d.valueToText(probe(), 2.0f).toJuce());
    EXPECT_FALSE(rate->isSynced());

    probe()->setBoolParameter(i.sync, true);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(rate->isSynced());
    // While synced the slider runs over whole note indices from 0 to 29 instead of the normalised
    // range.
    EXPECT_DOUBLE_EQ(rate->getMaximum(), 29.0);
    EXPECT_DOUBLE_EQ(rate->getInterval(), 1.0);
    // The rate of 2.0 converts to one beat, which is a quarter note at index 16.
    EXPECT_DOUBLE_EQ(rate->getValue(), 16.0); // one beat
    EXPECT_EQ(rate->getTextFromValue(rate->getValue()), "1/4");
    // The conversion is shown, not written.
    EXPECT_FLOAT_EQ(probe()->getFloatParameter(i.rate), 2.0f);

    probe()->setBoolParameter(i.sync, false);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(rate->isSynced());
    EXPECT_DOUBLE_EQ(rate->getMaximum(), 1.0);
    // The original rate must come back exactly, so the conversion to a note may not replace it.
    EXPECT_FLOAT_EQ(rate->getLastRealValue(), 2.0f);
    EXPECT_EQ(rate->getTextFromValue(rate->getValue()), d.valueToText(probe(), 2.0f).toJuce());

    // A synced knob writes note values in beats and reads note names.
    probe()->setBoolParameter(i.sync, true);
    ASSERT_TRUE(settle());
    // A quarter note is one beat, so "1/8" is half a beat, and the result is its index.
    EXPECT_DOUBLE_EQ(rate->getValueFromText("1/8"), beatsToSyncIndex(0.5f));
    // An unknown note name gives back the current value, like any other rejected text.
    EXPECT_DOUBLE_EQ(rate->getValueFromText("3 bars"), rate->getValue());
    rate->setValue(19.0, juce::sendNotificationSync);
    // The element receives the length in beats that index 19 stands for, not the index.
    EXPECT_FLOAT_EQ(probe()->getFloatParameter(i.rate), syncNoteMultiplier(19));
}

TEST_F(ParamSliderTest, SyncedTimesStartFromTheElementsSwitch)
{
    // Bound while the switch is on already: the value is shown as the element holds it (beats).
    probe()->setBoolParameter(i.sync, true);
    probe()->setFloatParameter(i.time, 0.5f);
    // The knob is created after both writes so that it meets a switch that is already on.
    // Converting 0.5 again, as happens when the switch turns on later, would show the wrong note.
    auto time = knob(i.time);
    EXPECT_TRUE(time->isSynced());
    EXPECT_DOUBLE_EQ(time->getValue(), beatsToSyncIndex(0.5f));
    // Alt-click while synced picks 1/1.
    time->resetToDefault();
    ASSERT_TRUE(settle());
    EXPECT_FLOAT_EQ(probe()->getFloatParameter(i.time), syncNoteMultiplier(10));
}

TEST_F(ParamSliderTest, EngineValuesWaitWhileTheKnobIsHeld)
{
    auto s = knob(i.gain);
    // The button stays down across the next engine change, which keeps the knob in the user's
    // hand.
    s->mouseDown(mouseAt(*s, {22.0f, 22.0f}, leftButton()));
    probe()->setFloatParameter(i.gain, 24.0f);
    ASSERT_TRUE(settle());
    // The 24 dB reached the element, but moving the knob now would pull it away from the pointer.
    EXPECT_DOUBLE_EQ(s->getValue(), 0.0);
    s->mouseUp(mouseAt(*s, {22.0f, 22.0f}, leftButton()));
    // A change made after the release is followed again: 12 / 48 = 0.25.
    probe()->setFloatParameter(i.gain, 12.0f);
    ASSERT_TRUE(settle());
    EXPECT_NEAR(s->getValue(), 0.25, 1e-6);
}

TEST_F(ParamSliderTest, RightClickOpensTheEditionPanelOfModulatableParameters)
{
    PanelProbe panels;
    // The level does not offer modulation, so a right click neither asks for a panel nor leaves
    // one behind.
    auto level = knob(i.level);
    level->mouseDown(mouseAt(*level, {20.0f, 20.0f}, rightButton()));
    level->mouseUp(mouseAt(*level, {20.0f, 20.0f}, rightButton()));
    EXPECT_TRUE(panels.requests.empty());
    EXPECT_EQ(level->getEditionPanel(), nullptr);

    auto gain = knob(i.gain);
    // Alt selects the modulation form. The request has to carry the path and parameter id, because
    // the panel is built from it and not from the slider.
    gain->mouseDown(mouseAt(*gain, {20.0f, 20.0f}, rightButton(juce::ModifierKeys::altModifier)));
    gain->mouseUp(mouseAt(*gain, {20.0f, 20.0f}, rightButton(juce::ModifierKeys::altModifier)));
    ASSERT_EQ(panels.requests.size(), 1u);
    EXPECT_EQ(panels.requests[0].mode, EditionPanelMode::midiModulation);
    EXPECT_EQ(panels.requests[0].parameterId, i.gain);
    EXPECT_TRUE(panels.requests[0].path == Path("/Fx"));
    juce::Component* panel = gain->getEditionPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getParentComponent(), &window);
    EXPECT_EQ(panel->getBounds(), juce::Rectangle<int>(50, 40, 200, 120));
    // The panel is modal, and the end of that modal state is what closes it below.
    EXPECT_TRUE(panel->isCurrentlyModal());

    // No second panel while one is open.
    gain->mouseDown(mouseAt(*gain, {20.0f, 20.0f}, rightButton()));
    gain->mouseUp(mouseAt(*gain, {20.0f, 20.0f}, rightButton()));
    EXPECT_EQ(panels.requests.size(), 1u);

    // Closed when its modal state ends.
    panel->exitModalState(0);
    // The panel is removed some time after exitModalState(), so the test pumps messages until the
    // slider has let go of it.
    ASSERT_TRUE(pumpUntil([&] { return gain->getEditionPanel() == nullptr; }));
    // The two children left are the level and gain knobs; a leaked panel would make three.
    EXPECT_EQ(window.getNumChildComponents(), 2);

    // A plain right click asks for the controller form, which is switched off here.
    gain->setMidiControlPanelEnabled(false);
    gain->mouseDown(mouseAt(*gain, {20.0f, 20.0f}, rightButton()));
    gain->mouseUp(mouseAt(*gain, {20.0f, 20.0f}, rightButton()));
    EXPECT_EQ(panels.requests.size(), 1u);
    // Both forms must be off before the right button counts as a normal press. With only the
    // controller form off, the click above still asked for nothing.
    gain->setMidiModulationPanelEnabled(false);
    // With both options off a right press is an ordinary press.
    Log log(*fx.proxy, probe());
    gain->mouseDown(mouseAt(*gain, {20.0f, 20.0f}, rightButton()));
    gain->mouseUp(mouseAt(*gain, {20.0f, 20.0f}, rightButton()));
    // An ordinary press opens a gesture, which a right click did not do in
    // OneGesturePerInteraction.
    EXPECT_EQ(log.count("begin", i.gain), 1);
    EXPECT_EQ(panels.requests.size(), 1u);
}

TEST_F(ParamSliderTest, FormatterValidatorAndDisplayRange)
{
    // Rounds to the nearest even number of decibels: 5 * 0.5 = 2.5 rounds to 3, and doubled that
    // is 6.
    struct Halves : ParamValueValidator
    {
        void validateFloat(const Element*, float& v) override { v = std::round(v * 0.5f) * 2.0f; }
    };
    // Cuts the value to a whole number, so the text shows which real value the slider passed to
    // the formatter.
    struct Words : ParamValueFormatter
    {
        String formatFloat(const Element*, float v) override
        {
            return String("gain %1").argInt(static_cast<int>(v));
        }
    };
    auto s = knob(i.gain);
    s->setFormatter(std::make_unique<Words>());
    s->setValueValidator(std::make_unique<Halves>());
    EXPECT_EQ(s->getTextFromValue(0.25), "gain 12");
    // 5 dB snaps to 6 dB.
    EXPECT_NEAR(s->snapValue(5.0 / 48.0, juce::Slider::absoluteDrag), 6.0 / 48.0, 1e-6);

    // The display range narrows the ends but keeps the scale of the full 48 dB: -12 / 48 = -0.25
    // and 6 / 48 = 0.125.
    s->setDisplayRange(-12.0f, 6.0f);
    EXPECT_NEAR(s->getMinimum(), -0.25, 1e-6);
    EXPECT_NEAR(s->getMaximum(), 0.125, 1e-6);
    // This range no longer spans zero, so the shift by half is dropped and 0 dB moves to 24 / 48 =
    // 0.5. A slider value of 0.75 is then 0.75 * 48 - 24 = 12 dB.
    s->setDisplayRange(0.0f, 12.0f);
    EXPECT_FALSE(s->getSliderRange().offsetOn);
    EXPECT_NEAR(s->getMinimum(), 0.5, 1e-6);
    EXPECT_NEAR(s->getValue(), 0.5, 1e-6); // 0 dB without the offset
    EXPECT_EQ(s->getTextFromValue(0.75), "gain 12");

    // A description of the slider's own replaces the registry's from the next set-up (the
    // display range 0..12 stays).
    auto own = std::make_unique<ParameterDescription<float>>(String("WtGain"), 50.0f,
                                                             ParameterRange<float>{0.0f, 100.0f}, Percent);
    s->setDescription(std::move(own));
    // Setting the parameter again is what puts the new description to use. Its range is 0 to 100,
    // so the kept display maximum of 12 becomes 12 / 100 = 0.12.
    s->setParameter(Path("/Fx"), i.gain);
    EXPECT_FALSE(s->getSliderRange().offsetOn);
    EXPECT_NEAR(s->getMinimum(), 0.0, 1e-6);
    EXPECT_NEAR(s->getMaximum(), 0.12, 1e-6);
    EXPECT_FLOAT_EQ(s->floatDescription().maximum, 100.0f);

    // The tooltip is the description text when there is one.
    auto level = knob(i.level);
    EXPECT_EQ(level->getTooltip(), "Output level of the probe");
}
