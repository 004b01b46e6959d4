// The Omblix editor window on a plug-in object: sizes and backgrounds, the controls at their
// places, what shows and greys with the sync, ping-pong and section switches, the host's
// parameter lookup, the monitoring curve and the reels, and pictures of the window in each mode
// and size written as PNGs into the build tree (snapshots/).

#include "OmblixEditorRig.h"
#include "TapeEditorSuite.h"

#include "engine/processing/ProcessingElement.h"
#include "products/Omblix/editor/OmblixEditor.h"
#include "products/Omblix/editor/OmblixLookAndFeel.h"
#include "products/Omblix/editor/ParamRadioButton.h"
#include "products/Omblix/editor/SnapMenu.h"
#include "products/tapeeditor/ABToolBar.h"
#include "products/tapeeditor/ModulePresetDisplay.h"
#include "products/tapeeditor/TapeResponseDisplay.h"
#include "products/tapeeditor/TapeSections.h"
#include "ui/displays/AudioMeter.h"
#include "ui/displays/ImageDisplay.h"
#include "ui/displays/ScrollCurve.h"
#include "ui/widgets/ParamButton.h"
#include "ui/widgets/ParamLabel.h"
#include "ui/widgets/ParamSlider.h"
#include "utils/monitoring/SignalMonitoringFIFO.h"

#include "support/ImageSnapshots.h"
#include "support/MenuProbe.h"
#include "ui/widgets/EditionPanel.h"

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using namespace zeq;
using P = zeq::OmblixParam;
using zeqtest::pumpUntil;

namespace
{

using zeqtest::descendantsOf;
using zeqtest::shownIn;
using zeqtest::tooltipOf;
using zeqtest::withTooltip;

// Adds to the rig the step that the switch tests share: write a bool parameter, then run the
// message loop until the editor shows it.
class OmblixEditorWindow : public zeqtest::OmblixEditorTest
{
protected:
    // Returns what pumpUntil says of done, so callers wrap it in ASSERT_TRUE. They wait on one
    // visible effect and read the other widgets straight after it, so a widget that followed in a
    // later message could still be stale.
    bool setBool(unsigned parameter, bool v, const std::function<bool()>& done)
    {
        processor->setBoolParameter(parameter, v);
        return pumpUntil(done);
    }
};

// Each row holds a tooltip, the bounds in the window as x, y, width and height, and a last number
// that is 129 for the knobs and 0 for the buttons. The right-click test finds widgets by some of
// the same tooltips, double spaces included, so a changed text has to change in both places. The
// four head buttons form a grid of 13-pixel cells, x 679 and 692 by y 265 and 278, and the
// last-head button below them is 26 wide, the width of both columns.
const zeqtest::Placed panelControls[] = {
    {"Input gain - not compensated on output -  right click to lock", {76, 128, 44, 44}, 129},
    {"Amount of tape drive - compensated on output  - right click to lock", {76, 273, 44, 44}, 129},
    {"Output gain - right click to lock", {1010, 128, 44, 44}, 129},
    {"Dry/wet mix  - right click to lock", {1010, 273, 44, 44}, 129},
    {"Amount of feedback", {678, 321, 28, 28}, 129},
    {"Compensate playback filter resulting gain in feedback loop to avoid instability",
     {710, 322, 14, 14},
     0},
    {"Head 1 sends feedback", {679, 265, 13, 13}, 0},
    {"Head 2 sends feedback", {692, 265, 13, 13}, 0},
    {"Head 3 sends feedback", {679, 278, 13, 13}, 0},
    {"Head 4 sends feedback", {692, 278, 13, 13}, 0},
    {"Last head with non-zero level sends feedback", {679, 292, 26, 11}, 0},
    {"Level 1", {465, 267, 28, 28}, 129},
    {"Level 2", {515, 267, 28, 28}, 129},
    {"Level 3", {565, 267, 28, 28}, 129},
    {"Level 4", {615, 267, 28, 28}, 129},
    {"Pan 2", {515, 322, 28, 28}, 129},
    {"Pan 4", {615, 322, 28, 28}, 129},
    {"Enable ping-pong mode", {435, 216, 24, 24}, 0},
    {"Global stereo spread", {465, 322, 28, 28}, 129},
    {"Sync to host", {914, 16, 27, 26}, 0},
};

// The table covers single controls; the code after it adds those that come in a free and a synced
// form sharing one place.
TEST_F(OmblixEditorWindow, EveryControlAtItsPlaceWithItsPictureAndTooltip)
{
    OmblixPluginUI& window = open();
    click(*window.getExpandButton());
    expectPlaced(panelControls);

    OmblixEditor& panel = *window.getKnobPanel();
    for (int head = 0; head < 4; ++head)
    {
        SCOPED_TRACE(head);
        // The heads' rows start at y 104, 129, 154 and 179. A label is 18 high and a slider 14, so
        // the 2 added to the slider's y centres it on its label.
        const int y = 45 + 59 + 25 * head;
        for (ParamSlider* slider : {panel.getFreeDelaySliders()[head], panel.getSyncDelaySliders()[head]})
        {
            EXPECT_EQ(inWindow(*slider), juce::Rectangle<int>(440, y + 2, 229, 14));
            EXPECT_EQ(slider->getSliderStyle(), juce::Slider::LinearHorizontal);
            // The strip has as many frames as the slider is wide, one for each of the 229 pixels.
            EXPECT_EQ(slider->getFrameCount(), 229);
            EXPECT_TRUE(slider->getStripImage().isValid());
            EXPECT_EQ(slider->getTooltip(), "Delay " + juce::String(head + 1));
        }
        // In OmblixParam the same setting of two neighbouring heads lies 4 apart, so the delay of
        // head 3 is Delay1 + 8. A value inserted between Delay1 and Delay2 would break this sum.
        EXPECT_EQ(panel.getFreeDelaySliders()[head]->getParameterId(),
                  id(static_cast<P>(int(P::Delay1) + 4 * head)));
        EXPECT_EQ(panel.getSyncDelaySliders()[head]->getParameterId(),
                  id(static_cast<P>(int(P::DelaySync1) + 4 * head)));
        EXPECT_EQ(inWindow(*panel.getFreeDelayLabels()[head]), juce::Rectangle<int>(677, y, 45, 18));
        EXPECT_EQ(inWindow(*panel.getSyncDelayLabels()[head]), juce::Rectangle<int>(677, y, 45, 18));
        EXPECT_EQ(panel.getPanKnobs()[head]->getParameterId(), id(static_cast<P>(int(P::Pan1) + 4 * head)));
    }
    // The two knobs can have the same bounds because the sync switch leaves just one of them
    // visible.
    for (ParamSlider* m : {panel.getFreeMultiplierKnob(), panel.getSyncMultiplierKnob()})
        EXPECT_EQ(inWindow(*m), juce::Rectangle<int>(566, 214, 28, 28));
    // The width is that of three grid buttons of 21 pixels each.
    EXPECT_EQ(inWindow(*panel.getSnapMenu()), juce::Rectangle<int>(523, 70, 63, 26));

    // The trace's range (the strip's places are the shared suite's).
    const auto& curve = panel.getModulationTrace()->getCurve(0);
    EXPECT_FLOAT_EQ(curve.rangeBottom, -0.2f);
    EXPECT_FLOAT_EQ(curve.rangeTop, 0.2f);

    // The value labels: the four large knobs' and one per head time.
    const auto labels = descendantsOf<ParamLabel>(panel);
    // Four labels for the large knobs, four for the free times and four for the synced ones.
    // Hidden labels count too, since the free and the synced ones are not visible together.
    ASSERT_EQ(labels.size(), 12u);
    for (ParamLabel* label : labels)
    {
        EXPECT_EQ(label->findColour(juce::Label::textColourId), juce::Colour(0xff5560a6));
        EXPECT_TRUE(label->isEditableOnDoubleClick());
        EXPECT_FALSE(label->isEditableOnSingleClick());
        EXPECT_FLOAT_EQ(label->getFont().getHeight(), 15.0f);
    }
}

TEST_F(OmblixEditorWindow, SyncToHostSwapsTheHeadTimesWithoutResizing)
{
    OmblixPluginUI& window = open();
    OmblixEditor& panel = *window.getKnobPanel();
    // The sync switch is a parameter of ProcessingElement and not a value of OmblixParam, so its
    // id does not go through id().
    const unsigned sync = ProcessingElement::syncToHostId();
    // The second false checks the way back, which catches a widget that turns on but not off
    // again.
    for (bool synced : {false, true, false})
    {
        SCOPED_TRACE(synced);
        // The snap menu's visibility is the sign that the panel has taken the switch; the checks
        // below read the other widgets without waiting again.
        ASSERT_TRUE(setBool(sync, synced, [&] { return panel.getSnapMenu()->isVisible() == synced; }));
        for (int head = 0; head < 4; ++head)
        {
            EXPECT_EQ(panel.getSyncDelaySliders()[head]->isVisible(), synced);
            EXPECT_EQ(panel.getSyncDelayLabels()[head]->isVisible(), synced);
            EXPECT_EQ(panel.getFreeDelaySliders()[head]->isVisible(), !synced);
            EXPECT_EQ(panel.getFreeDelayLabels()[head]->isVisible(), !synced);
        }
        EXPECT_EQ(panel.getSyncMultiplierKnob()->isVisible(), synced);
        EXPECT_EQ(panel.getFreeMultiplierKnob()->isVisible(), !synced);
        EXPECT_EQ(window.getSyncButton()->getToggleState(), synced);
        EXPECT_EQ(window.getHeight(), 435);
    }
}

TEST_F(OmblixEditorWindow, PingPongDimsThePansAndShowsTheSpread)
{
    OmblixPluginUI& window = open();
    OmblixEditor& panel = *window.getKnobPanel();
    // Ping-pong is off by default, so the first pass of the loop, with on, is a real change.
    EXPECT_FALSE(panel.getSpreadKnob()->isVisible());
    for (bool on : {true, false, true})
    {
        SCOPED_TRACE(on);
        ASSERT_TRUE(
            setBool(id(P::PingPongMode), on, [&] { return panel.getSpreadKnob()->isVisible() == on; }));
        for (ParamSlider* pan : panel.getPanKnobs())
        {
            EXPECT_EQ(pan->isEnabled(), !on);
            // juce::Component keeps its alpha in eight bits, so 0.5 does not come back exactly and
            // the comparison needs a tolerance.
            EXPECT_NEAR(pan->getAlpha(), on ? 0.5f : 1.0f, 0.01f);
        }
        // The spread sits on head 1's pan.
        EXPECT_EQ(panel.getSpreadKnob()->getBounds(), panel.getPanKnobs()[0]->getBounds());
    }
}

TEST_F(OmblixEditorWindow, TheHostFindsTheParameterOfEachControl)
{
    OmblixPluginUI& window = open();
    click(*window.getExpandButton());
    int answered = 0;
    // The helper goes through the shown knobs, and the free and synced head times are not shown
    // together, so it takes both passes to reach them all.
    for (bool synced : {false, true})
    {
        ASSERT_TRUE(setBool(ProcessingElement::syncToHostId(), synced,
                            [&] { return window.getKnobPanel()->getSnapMenu()->isVisible() == synced; }));
        answered += expectShownKnobsAnswerTheHost();
    }
    // This is a floor for both passes together; without it the test would pass even if the helper
    // found no knobs.
    EXPECT_GE(answered, 50);
    EXPECT_EQ(window.getControlParameterIndex(*window.getSyncButton()), 0);
    // The feedback-head buttons are all bound to FeedbackHead, so whichever is taken gives the
    // same index. at() throws if there are fewer than three.
    auto* radio = descendantsOf<ParamRadioButton>(window).at(2);
    EXPECT_EQ(window.getControlParameterIndex(*radio),
              *plugin->findExportedParameterIndex(zeq::String("/Omblix"), id(P::FeedbackHead)));
    // A component that stands for no parameter answers -1.
    EXPECT_EQ(window.getControlParameterIndex(*window.getBackground()), -1);
    EXPECT_EQ(window.getControlParameterIndex(*window.getKnobPanel()), -1);
}

TEST_F(OmblixEditorWindow, ARestoredStateRebindsThePanel)
{
    processor->setBoolParameter(id(P::PingPongMode), true);
    juce::MemoryBlock saved;
    plugin->getStateInformation(saved);
    // Ping-pong goes off again after the save, so the spread knob can become visible below only
    // through the restored state.
    processor->setBoolParameter(id(P::PingPongMode), false);

    OmblixPluginUI& window = open();
    OmblixEditor& panel = *window.getKnobPanel();
    ASSERT_EQ(panel.getProcessor(), processor);
    plugin->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    // Restoring the state gives the plug-in a new processor object. The fixture's pointer still
    // holds the old address and is only compared here, not followed. The null test keeps the wait
    // going while the panel is bound to nothing.
    ASSERT_TRUE(
        pumpUntil([&] { return panel.getProcessor() != nullptr && panel.getProcessor() != processor; }));
    EXPECT_EQ(panel.getProcessor(), plugin->findProcessor());
    ASSERT_TRUE(pumpUntil([&] { return panel.getSpreadKnob()->isVisible(); }));
    EXPECT_NE(panel.getFifo(), nullptr);
}

// Pictures of the window, with a little audio through it so that the meters and the curve move.
TEST_F(OmblixEditorWindow, SnapshotsOfEachModeAndSize)
{
    struct Shot
    {
        bool synced;
        bool pingPong;
        bool expanded;
        const char* file;
    };
    for (const Shot& s : {Shot{false, false, false, "omblix_editor_free_min.png"},
                          Shot{false, false, true, "omblix_editor_free_max.png"},
                          Shot{true, false, false, "omblix_editor_synced_min.png"},
                          Shot{true, true, true, "omblix_editor_synced-pingpong_max.png"}})
    {
        SCOPED_TRACE(s.file);
        // The size comes from the preference here and not from a click on the expand button, so it
        // is written before the window opens.
        zeq::Preferences::instance()->setBool(zeq::String("ui.expanded"), s.expanded);
        processor->setBoolParameter(ProcessingElement::syncToHostId(), s.synced);
        processor->setBoolParameter(id(P::PingPongMode), s.pingPong);
        processor->setFloatParameter(id(P::Level2), 0.6f);
        processor->setFloatParameter(id(P::WowMod), 0.5f);
        OmblixPluginUI& window = open();
        // Without this wait the picture could be taken before the panel has switched between free
        // and synced head times.
        ASSERT_TRUE(pumpUntil([&] { return window.getKnobPanel()->getSnapMenu()->isVisible() == s.synced; }));
        expectSnapshot(juce::File(ZEQ_SNAPSHOT_DIR), s.file, s.expanded);
    }
}

} // namespace

namespace
{

// Records what right clicks ask the edition panel for, and shows none.
using zeqtest::PanelRequests;

TEST_F(OmblixEditorWindow, RightClicksOpenTheMenuThePanelOrNothing)
{
    OmblixPluginUI& window = open();
    OmblixEditor& panel = *window.getKnobPanel();
    zeqtest::MenuProbe menus;
    PanelRequests panels;
    enum Opens
    {
        nothing,
        editionPanel,
        parameterMenu
    };
    struct Case
    {
        const char* tooltip;
        Opens opens;
    };
    for (const Case& c :
         {Case{"Input gain - not compensated on output -  right click to lock", parameterMenu},
          Case{"Dry/wet mix  - right click to lock", parameterMenu}, Case{"Level 3", editionPanel},
          Case{"Amount of feedback", editionPanel}, Case{"Multiply all delay times", editionPanel},
          Case{"Tape settings makeup gain", editionPanel}, Case{"Head 2 sends feedback", editionPanel},
          Case{"Enable ping-pong mode", nothing}, Case{"Enable noise reduction", nothing}})
    {
        SCOPED_TRACE(c.tooltip);
        juce::Component* widget = nullptr;
        // Several widgets can carry one tooltip, as a head's free and synced sliders do, so the
        // visible one is taken. isVisible() is the widget's own flag: a widget inside a hidden
        // parent still counts.
        for (juce::Component* w : withTooltip(panel, c.tooltip))
            if (w->isVisible())
                widget = w;
        ASSERT_NE(widget, nullptr);
        panels.requests.clear();
        // The probe's list grows from case to case, so menus are counted as a difference, while
        // the panel requests are cleared for each case.
        const std::size_t shown = menus.shown.size();
        const auto press = pressOn(*widget, juce::ModifierKeys::rightButtonModifier);
        widget->mouseDown(press);
        // The panel hears the large knobs' presses through its listener.
        if (c.opens == parameterMenu)
            panel.mouseDown(press);
        widget->mouseUp(press);
        EXPECT_EQ(menus.shown.size(), shown + (c.opens == parameterMenu ? 1u : 0u));
        // This has to be an ASSERT, because the first request is read next.
        ASSERT_EQ(panels.requests.size(), c.opens == editionPanel ? 1u : 0u);
        if (c.opens == editionPanel)
            EXPECT_EQ(panels.requests[0].path, Path("/Omblix"));
        // JUCE gives 0 as the result of a menu closed without a choice, so the case ends with
        // nothing changed.
        if (c.opens == parameterMenu)
            menus.answer(0);
    }
}

} // namespace

namespace
{

// The A/B button swaps the settings with the memory; the head slider follows.
TEST_F(OmblixEditorWindow, TheABButtonSwapsTheHeadTimes)
{
    OmblixPluginUI& window = open();
    ABToolBar& toolBar = *window.getToolBar();
    ParamSlider& delay = *window.getKnobPanel()->getFreeDelaySliders()[0];
    processor->setFloatParameter(id(P::Delay1), 0.5f);
    ASSERT_TRUE(pumpUntil([&] { return std::abs(delay.getLastRealValue() - 0.5f) < 1e-6f; }));
    // The first step puts the 0.5 aside, the 1.5 is then written to the other side, and the second
    // step brings the 0.5 back. Each wait lets the slider catch up before the next step, so the
    // last one cannot be met by an old 0.5.
    toolBar.abStep();
    processor->setFloatParameter(id(P::Delay1), 1.5f);
    ASSERT_TRUE(pumpUntil([&] { return std::abs(delay.getLastRealValue() - 1.5f) < 1e-6f; }));
    toolBar.abStep();
    ASSERT_TRUE(pumpUntil([&] { return std::abs(delay.getLastRealValue() - 0.5f) < 1e-6f; }));
    EXPECT_NEAR(processor->getFloatParameter(id(P::Delay1)), 0.5f, 1e-6f);
}

} // namespace

namespace
{

// The array is a template argument of OmblixParts, so it needs a name and static storage; a string
// literal cannot be passed there directly.
constexpr const char* omblixBackgrounds[] = {"_bkg_min.png", "_bkg_max.png"};

using OmblixParts = TapeEditorPartsOf<zeqtest::OmblixEditorTest, OmblixPlugin, OmblixPluginUI,
                                      OmblixProcessor, OmblixParam, true, &getOmblixLnF, omblixBackgrounds>;

} // namespace

// The prefix goes into the test names and keeps this product's instances apart from those of other
// products that use the same suites.
INSTANTIATE_TYPED_TEST_SUITE_P(Omblix, TapeEditorParts, OmblixParts);
INSTANTIATE_TYPED_TEST_SUITE_P(Omblix, TapeEditorBars, OmblixParts);
