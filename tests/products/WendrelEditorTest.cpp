// The Wendrel editor window on a plug-in object: sizes and backgrounds, the children at their
// places with their pictures and tooltips, the panels of the flange modes, greying, the host's
// parameter lookup, the modulation trace and the reels.

#include "WendrelEditorRig.h"

#include "products/Wendrel/editor/FlangeDisplay.h"
#include "products/Wendrel/editor/FlangeModePanels.h"
#include "products/Wendrel/editor/LFOWaveformDisplay.h"
#include "products/Wendrel/editor/WendrelEditor.h"
#include "products/Wendrel/editor/WendrelLookAndFeel.h"
#include "products/tapeeditor/ABToolBar.h"
#include "products/tapeeditor/ModulePresetDisplay.h"
#include "products/tapeeditor/ParameterLocks.h"
#include "products/tapeeditor/ParameterMenu.h"
#include "products/tapeeditor/TapeResponseDisplay.h"
#include "products/tapeeditor/TapeSections.h"
#include "ui/displays/AudioMeter.h"
#include "ui/displays/Footer.h"
#include "ui/displays/ImageDisplay.h"
#include "ui/displays/ScrollCurve.h"
#include "ui/widgets/EditionPanel.h"
#include "ui/widgets/ParamButton.h"
#include "ui/widgets/ParamComboBox.h"
#include "ui/widgets/ParamLabel.h"
#include "ui/widgets/ParamSlider.h"
#include "ui/widgets/SliderRange.h"

#include "support/MenuProbe.h"

#include <cmath>

using namespace zeq;
using P = zeq::WendrelParam;
using zeqtest::descendantsOf;
using zeqtest::pumpUntil;
using zeqtest::withTooltip;

namespace
{

using WendrelEditorWindow = zeqtest::WendrelEditorTest;

// Wendrel's look-and-feel is the product one in the flanger accent, its table made once.
TEST(WendrelLookAndFeelTable, TheFlangerAccentInTheProductTable)
{
    EXPECT_EQ(WendrelLookAndFeel::accent, 0xff785991u);
    const auto& table = WendrelLookAndFeel::colourTable();
    const auto expected = ProductLookAndFeel::productColourTable(juce::Colour(0xff785991));
    // Checked first because the loop indexes both tables with the same i.
    ASSERT_EQ(table.size(), expected.size());
    for (std::size_t i = 0; i < table.size(); ++i)
    {
        EXPECT_EQ(table[i].id, expected[i].id) << i;
        EXPECT_EQ(table[i].argb, expected[i].argb) << i;
    }
    // Comparing addresses proves that a second call returns the same table and not an equal copy.
    EXPECT_EQ(&WendrelLookAndFeel::colourTable(), &table);
}

// Walks one open window through six states without reopening it, so leftovers of the previous
// state would show. The background name depends on mode, settings switch and size together; in
// manual mode the settings switch has no influence on it, as the third case shows.
TEST_F(WendrelEditorWindow, PanelsAndBackgroundFollowModeSwitchAndSize)
{
    WendrelPluginUI& window = open();
    Button& lfoSettings = *window.getLfoSettingsButton();
    struct Case
    {
        int mode;
        bool lfoSettingsOn;
        bool expanded;
        const char* picture;
    };
    for (const Case& c :
         {Case{1, false, false, "_bkg_lfo_min.png"}, Case{1, true, false, "_bkg_lfo-edit_min.png"},
          Case{0, true, false, "_bkg_manual_min.png"}, Case{1, true, true, "_bkg_lfo-edit_max.png"},
          Case{1, false, true, "_bkg_lfo_max.png"}, Case{0, false, true, "_bkg_manual_max.png"}})
    {
        SCOPED_TRACE(c.picture);
        // A click toggles, so it is sent only when the present state differs from the wanted one.
        if (window.getExpandButton()->getToggleState() != c.expanded)
            click(*window.getExpandButton());
        // The host switches the mode; the editor follows on its own.
        ASSERT_TRUE(setInt(P::FlangeMode, c.mode, [&] { return window.getFlangeMode() == c.mode; }));
        if (lfoSettings.getToggleState() != c.lfoSettingsOn)
        {
            // Only reachable in LFO mode: the switch hides with the LFO panel.
            if (c.mode == 1)
                click(lfoSettings);
            else
                lfoSettings.setToggleState(c.lfoSettingsOn, juce::dontSendNotification);
        }
        EXPECT_EQ(window.getBackgroundName(), c.picture);
        EXPECT_EQ(window.getHeight(), c.expanded ? 656 : 435);
        EXPECT_EQ(window.getLfoModeUI()->isVisible(), c.mode == 1);
        EXPECT_EQ(lfoSettings.isVisible(), c.mode == 1);
        EXPECT_EQ(window.getLfoWaveformDisplay()->isVisible(), c.mode == 1);
        EXPECT_EQ(window.getManualModeUI()->isVisible(), c.mode == 0);
        // Menu ids start at 1, since JUCE uses 0 for no selection, while modes start at 0. Manual
        // mode is therefore id 1 and LFO mode id 2.
        EXPECT_EQ(window.getModeComboBox()->getSelectedId() - 1, c.mode);
        // Which of the two LFO menus is shown matters only while their panel is visible, so manual
        // mode leaves this unchecked.
        if (c.mode == 1)
        {
            EXPECT_EQ(window.getLfoModeUI()->getEditMenu()->isVisible(), c.lfoSettingsOn);
            EXPECT_EQ(window.getLfoModeUI()->getMainMenu()->isVisible(), !c.lfoSettingsOn);
        }
    }
}

// Switching to manual hides the settings switch but must not reset it. Coming back has to restore
// the switch, the edit menu and the matching background together.
TEST_F(WendrelEditorWindow, LfoSettingsSurviveAModeRoundTrip)
{
    WendrelPluginUI& window = open();
    // The test relies on a new window opening in LFO mode; the settings switch is hidden
    // otherwise.
    ASSERT_EQ(window.getFlangeMode(), 1);
    click(*window.getLfoSettingsButton());
    ASSERT_TRUE(window.getLfoModeUI()->getEditMenu()->isVisible());
    ASSERT_TRUE(setInt(P::FlangeMode, 0, [&] { return window.getFlangeMode() == 0; }));
    ASSERT_TRUE(setInt(P::FlangeMode, 1, [&] { return window.getFlangeMode() == 1; }));
    EXPECT_TRUE(window.getLfoSettingsButton()->getToggleState());
    EXPECT_TRUE(window.getLfoModeUI()->getEditMenu()->isVisible());
    EXPECT_FALSE(window.getLfoModeUI()->getMainMenu()->isVisible());
    EXPECT_EQ(window.getBackgroundName(), "_bkg_lfo-edit_min.png");
}

// Controls are found by their tooltip, so the text must match to the letter, double blanks
// included. Rectangles are in window coordinates: the LFO rate knob at (439, 287) lies at (23, 25)
// inside its panel at (416, 262). Rate and shape share a rectangle because they belong to the main
// and the edit menu, which replace each other.
const zeqtest::Placed panelControls[] = {
    {"Input gain - not compensated on output -  right click to lock", {76, 128, 44, 44}, 129},
    {"Amount of tape drive - compensated on output  - right click to lock", {76, 273, 44, 44}, 129},
    {"Output gain - right click to lock", {1010, 128, 44, 44}, 129},
    {"Dry/wet mix  - right click to lock", {1010, 273, 44, 44}, 129},
    {"Reduce latency to 10 ms instead of 60 ms (maximal wow depth and flange depth are reduced as a "
     "consequence) - "
     "right click to lock",
     {899, 422, 24, 24},
     0},
    {"Invert phase of second deck", {556, 242, 18, 18}, 0},
    // The window's own.
    {"Sync to host", {914, 16, 27, 26}, 0},
    {"Show LFO Settings", {590, 234, 101, 30}, 0},
    {"Select mode (LFO/Manual)", {448, 248, 74, 18}, 0},
    // The LFO panels (at 416, 262) and the manual panel (at 403, 262).
    {"LFO rate", {439, 287, 28, 28}, 129},
    {"LFO shape", {439, 287, 28, 28}, 129},
    {"LFO symmetry", {514, 287, 28, 28}, 129},
    {"LFO phase", {588, 287, 28, 28}, 129},
    {"LFO swing", {663, 287, 28, 28}, 129},
    {"Instant relative delay between decks", {421, 287, 28, 28}, 129},
    {"Fade duration at flange beginning and ending", {551, 287, 28, 28}, 129},
};

TEST_F(WendrelEditorWindow, EveryControlAtItsPlaceWithItsPictureAndTooltip)
{
    WendrelPluginUI& window = open();
    // The window has to be expanded first: the latency switch starts at y = 422 and is 24 high, so
    // it reaches below the small window's height of 435.
    click(*window.getExpandButton());
    expectPlaced(panelControls);

    // Shown twice: in the manual panel and in the LFO main menu.
    struct Twice
    {
        const char* tooltip;
        juce::Rectangle<int> manual;
        juce::Rectangle<int> lfo;
    };
    // These tooltips occur in both panels, so a search through the whole window would be
    // ambiguous. Each lookup is limited to one panel, and the positions differ: the depth knob is
    // at x = 486 in the manual panel and at 514 in the LFO menu.
    for (const Twice& t :
         {Twice{"Maximal relative delay between decks", {486, 287, 28, 28}, {514, 287, 28, 28}},
          Twice{"Delay before feedback", {616, 287, 28, 28}, {588, 287, 28, 28}},
          Twice{"Amount of feedback", {681, 287, 28, 28}, {663, 287, 28, 28}},
          Twice{"Compensate playback filter gain in feedback loop to avoid instability",
                {708, 262, 24, 24},
                {692, 262, 24, 24}}})
    {
        SCOPED_TRACE(t.tooltip);
        // Exactly one match is required before the first element is taken below.
        ASSERT_EQ(withTooltip(*window.getManualModeUI(), t.tooltip).size(), 1u);
        ASSERT_EQ(withTooltip(*window.getLfoModeUI()->getMainMenu(), t.tooltip).size(), 1u);
        EXPECT_EQ(inWindow(*withTooltip(*window.getManualModeUI(), t.tooltip)[0]), t.manual);
        EXPECT_EQ(inWindow(*withTooltip(*window.getLfoModeUI()->getMainMenu(), t.tooltip)[0]), t.lfo);
    }

    // The product's own displays and the trace's range (the strip's places are the shared suite's).
    WendrelEditor& panel = *window.getKnobPanel();
    EXPECT_EQ(inWindow(*panel.getFlangeDisplay()), juce::Rectangle<int>(430, 104, 271, 94));
    EXPECT_EQ(inWindow(*window.getLfoWaveformDisplay()), juce::Rectangle<int>(603, 240, 64, 18));
    const auto& trace = panel.getModulationTrace()->getCurve(0);
    // The trace is symmetrical about zero, so an unmodulated signal lies in the middle.
    EXPECT_FLOAT_EQ(trace.rangeBottom, -0.4f);
    EXPECT_FLOAT_EQ(trace.rangeTop, 0.4f);
}

TEST_F(WendrelEditorWindow, LabelsAndMenusInTheirColours)
{
    WendrelPluginUI& window = open();
    const auto panelLabels = descendantsOf<ParamLabel>(*window.getKnobPanel());
    // Only the labels of the knob panel itself are meant here. The flange panels have their own
    // labels in a darker colour, which are counted separately below.
    ASSERT_EQ(panelLabels.size(), 4u);
    for (ParamLabel* label : panelLabels)
    {
        EXPECT_EQ(label->findColour(juce::Label::textColourId), juce::Colour(0xff906aae));
        EXPECT_EQ(label->getJustificationType(), juce::Justification(juce::Justification::centred));
        EXPECT_TRUE(label->isEditableOnDoubleClick());
        EXPECT_FALSE(label->isEditableOnSingleClick());
        EXPECT_FLOAT_EQ(label->getFont().getHeight(), 15.0f);
        EXPECT_EQ(label->getFont().getTypefaceName(), getWendrelLnF().getProductFont().getTypefaceName());
    }
    std::size_t modeLabels = 0;
    for (juce::Component* panel : {static_cast<juce::Component*>(window.getManualModeUI()),
                                   static_cast<juce::Component*>(window.getLfoModeUI())})
        for (ParamLabel* label : descendantsOf<ParamLabel>(*panel))
        {
            ++modeLabels;
            EXPECT_EQ(label->findColour(juce::Label::textColourId), juce::Colour(0xff785991));
        }
    // Agrees with the knobs of the three menus: five in the manual panel, four in the LFO main
    // menu and four in the edit menu. Hidden panels count too, since the search goes by parentage
    // and not by visibility.
    EXPECT_EQ(modeLabels, 13u);
    for (ParamComboBox* menu : descendantsOf<ParamComboBox>(window))
    {
        EXPECT_EQ(menu->findColour(juce::ComboBox::textColourId), juce::Colour(0xff424242));
        EXPECT_EQ(menu->findColour(juce::ComboBox::backgroundColourId), juce::Colour(0x00ffffff));
        EXPECT_EQ(menu->getMenuItemHeight(), 22);
    }
}

TEST_F(WendrelEditorWindow, LinkedNoiseReductionHidesTheDecoder)
{
    // Linked before the window exists, so the first checks cover the state taken over at opening;
    // the two changes after them cover updates while the window is open.
    processor->setBoolParameter(id(P::NRLink), true);
    WendrelPluginUI& window = open();
    CompanderSection& compander = *window.getKnobPanel()->getLowerStrip().compander;
    EXPECT_FALSE(compander.getDecoderMenu()->isVisible());
    EXPECT_TRUE(compander.getEncoderMenu()->isVisible());
    ASSERT_TRUE(setBool(P::NRLink, false, [&] { return compander.getDecoderMenu()->isVisible(); }));
    ASSERT_TRUE(setBool(P::NRLink, true, [&] { return !compander.getDecoderMenu()->isVisible(); }));
    EXPECT_TRUE(compander.getEncoderMenu()->isVisible());
}

// Visits the combinations of mode and settings menu, because only the controls currently shown are
// asked for. The sum of answers guards against a loop that finds no knobs and so passes without
// checking anything.
TEST_F(WendrelEditorWindow, TheHostFindsTheParameterOfEachControl)
{
    WendrelPluginUI& window = open();
    click(*window.getExpandButton());
    int answered = 0;
    for (int mode : {0, 1})
    {
        ASSERT_TRUE(setInt(P::FlangeMode, mode, [&] { return window.getFlangeMode() == mode; }));
        for (int editMenu : {0, 1})
        {
            // The settings switch can be clicked in LFO mode only. Manual mode still goes through
            // both rounds with the same panel, so its knobs are counted twice in the total.
            if (window.getLfoSettingsButton()->getToggleState() != (editMenu == 1) && mode == 1)
                click(*window.getLfoSettingsButton());
            answered += expectShownKnobsAnswerTheHost();
        }
    }
    EXPECT_GE(answered, 30);

    // The sync switch stands for host parameter 0.
    EXPECT_EQ(window.getControlParameterIndex(*window.getSyncButton()), 0);
    // A knob's child answers for the knob; the background and the panel answer -1.
    auto* inputLabel = descendantsOf<ParamLabel>(*window.getKnobPanel()).at(0);
    // Opening the editor creates a text field as a child of the label. The host may ask about that
    // innermost component, so the lookup has to climb to the control which owns the parameter.
    inputLabel->showEditor();
    ASSERT_NE(inputLabel->getCurrentTextEditor(), nullptr);
    EXPECT_EQ(window.getControlParameterIndex(*inputLabel->getCurrentTextEditor()), 27);
    // Passing true discards the text, so the open editor does not write a value back.
    inputLabel->hideEditor(true);
    // The point (400, 200) is in the background area, where no control lies. The answer -1 stands
    // for no parameter, while 0 is a real one, the sync switch.
    EXPECT_EQ(window.getControlParameterIndex(*window.getComponentAt(juce::Point<int>(400, 200))), -1);
    EXPECT_EQ(window.getControlParameterIndex(*window.getBackground()), -1);
    EXPECT_EQ(window.getControlParameterIndex(window), -1);
}

// The real values at the ends of a float knob's range.
float realAt(const ParamSlider& k, double sliderValue)
{
    return realValueOfSlider(k.floatDescription(), k.getElement(), sliderValue, k.getSliderRange());
}

// Low latency lowers the upper end of the depth range from 0.015 to 0.009 and leaves the lower end
// at 0.001. The sequence on, off, on shows that the range also widens again and can be narrowed a
// second time.
TEST_F(WendrelEditorWindow, LowLatencyNarrowsBothDepthKnobs)
{
    // Chosen between the two upper limits, so the stored depth is inside the normal range and
    // outside the narrowed one. No window is open yet, so there is nothing to wait for and the
    // condition is simply true.
    ASSERT_TRUE(setFloat(P::MaxRelativeDelay, 0.012f, [] { return true; }));
    WendrelPluginUI& window = open();
    ParamSlider* knobs[] = {window.getManualModeUI()->getDepthKnob(),
                            window.getLfoModeUI()->getMainMenu()->getDepthKnob()};
    for (ParamSlider* k : knobs)
        ASSERT_NE(k, nullptr);
    for (bool lowLatency : {true, false, true})
    {
        ASSERT_TRUE(setBool(P::ApplyLowLatency, lowLatency,
                            [&] {
                                // Waits for the LFO panel's knob only; the loop afterwards demands
                                // the same of the manual panel's knob, although that panel is
                                // hidden in LFO mode.
                                return std::abs(realAt(*knobs[1], knobs[1]->getMaximum()) -
                                                (lowLatency ? 0.009f : 0.015f)) < 1e-6f;
                            }));
        for (ParamSlider* k : knobs)
        {
            // Compares real values and not slider positions, since the slider's own scale may
            // differ from the parameter's unit.
            EXPECT_NEAR(realAt(*k, k->getMaximum()), lowLatency ? 0.009f : 0.015f, 1e-6f);
            EXPECT_NEAR(realAt(*k, k->getMinimum()), 0.001f, 1e-6f);
        }
    }
}

TEST_F(WendrelEditorWindow, FooterShowsTheTooltipUnderTheMouse)
{
    WendrelPluginUI& window = open();
    click(*window.getExpandButton());
    // Stands in for the pointer. The footer's source reads this variable by reference, so
    // assigning it is enough to move the mouse, and no real pointer takes part.
    juce::Component* under = nullptr;
    window.getFooter()->setComponentUnderMouseSource([&] { return under; });
    // Away from where the host tests open their window and use the pointer.
    window.setTopLeftPosition(1200, 700);
    window.addToDesktop(0);
    window.setVisible(true);
    for (const char* tooltip : {"Output gain - right click to lock", "Tape thickness",
                                "Noise reduction encoder", "Amount of random modulation", "LFO rate"})
    {
        under = withTooltip(window, tooltip).at(0);
        // Asks for the refresh directly instead of waiting for the footer to notice the change by
        // itself.
        window.getFooter()->update();
        EXPECT_EQ(window.getFooter()->getText(), tooltip);
    }
    window.removeFromDesktop();
}

} // namespace

namespace
{

// Records what right clicks ask the edition panel for, and shows none.
using zeqtest::PanelRequests;

// Builds a press on the given component with the right button held, and with Alt added on request.
// The handlers are called with it directly, so no window system is involved.
juce::MouseEvent rightClickOn(juce::Component& c, bool alt)
{
    return zeqtest::pressOn(c, juce::ModifierKeys::rightButtonModifier |
                                   (alt ? juce::ModifierKeys::altModifier : 0));
}

// A plain right click asks for the MIDI-control panel on ordinary controls. Alt suppresses it, and
// the controls marked as lockable do not ask for it at all, since they have a parameter menu of
// their own.
TEST_F(WendrelEditorWindow, RightClicksOpenTheMidiControlPanelWhereAllowed)
{
    WendrelPluginUI& window = open();
    PanelRequests panels;
    struct Case
    {
        const char* tooltip;
        bool alt;
        bool opens;
    };
    for (const Case& c :
         {Case{"LFO rate", false, true}, Case{"LFO rate", true, false}, Case{"Tape thickness", false, true},
          Case{"Enable noise gate", false, true}, Case{"Tape settings makeup gain", false, true},
          Case{"Invert phase of second deck", false, true},
          Case{"Input gain - not compensated on output -  right click to lock", false, false},
          Case{"Dry/wet mix  - right click to lock", true, false}})
    {
        SCOPED_TRACE(c.tooltip);
        juce::Component* widget = withTooltip(window, c.tooltip).at(0);
        // Emptied for each case, so the count below belongs to this click alone.
        panels.requests.clear();
        // Both halves of the click are delivered. The count of one therefore also proves that
        // press and release do not ask for the panel twice.
        widget->mouseDown(rightClickOn(*widget, c.alt));
        widget->mouseUp(rightClickOn(*widget, c.alt));
        ASSERT_EQ(panels.requests.size(), c.opens ? 1u : 0u);
        if (c.opens)
        {
            EXPECT_EQ(panels.requests[0].mode, EditionPanelMode::midiControl);
            EXPECT_FALSE(panels.requests[0].showsHostAutomation);
            EXPECT_EQ(panels.requests[0].path, Path("/Wendrel"));
        }
    }
}

TEST_F(WendrelEditorWindow, AnAudioUnitOpensNoMidiControlPanel)
{
    // JUCE reads this setting in the AudioProcessor constructor, so it must be set before the
    // plug-in is made. It is put back straight afterwards, or plug-ins made later would also take
    // themselves for Audio Units.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_AudioUnit);
    plugin = std::make_unique<WendrelPlugin>();
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    // The fixture's plug-in was replaced, and its old processor went with it. The pointer must be
    // renewed before the window opens or anything else uses it.
    processor = plugin->findProcessor();
    WendrelPluginUI& window = open();
    PanelRequests panels;
    for (const char* tooltip :
         {"LFO rate", "Tape thickness", "Enable noise gate", "Tape settings makeup gain"})
    {
        juce::Component* widget = withTooltip(window, tooltip).at(0);
        widget->mouseDown(rightClickOn(*widget, false));
        widget->mouseUp(rightClickOn(*widget, false));
    }
    EXPECT_TRUE(panels.requests.empty());
}

} // namespace

namespace
{

// Covers the five lockable main controls. A right press on them brings up the parameter menu
// through the panel's listener, and the edition panel stays closed throughout.
TEST_F(WendrelEditorWindow, MainControlsOpenTheParameterMenu)
{
    WendrelPluginUI& window = open();
    zeqtest::MenuProbe menus;
    PanelRequests panels;
    WendrelEditor& panel = *window.getKnobPanel();
    for (const char* tooltip :
         {"Input gain - not compensated on output -  right click to lock",
          "Amount of tape drive - compensated on output  - right click to lock",
          "Output gain - right click to lock", "Dry/wet mix  - right click to lock",
          "Reduce latency to 10 ms instead of 60 ms (maximal wow depth and flange depth are "
          "reduced as a consequence) - right click to lock"})
    {
        SCOPED_TRACE(tooltip);
        juce::Component* widget = withTooltip(panel, tooltip).at(0);
        // The probe keeps the menus of earlier rounds, so the check compares with the count before
        // the press and expects exactly one more.
        const std::size_t before = menus.shown.size();
        // The panel hears the press through its listener, as the knob does.
        widget->mouseDown(rightClickOn(*widget, false));
        panel.mouseDown(rightClickOn(*widget, false));
        ASSERT_EQ(menus.shown.size(), before + 1);
        const auto rows = zeqtest::MenuProbe::rows(menus.last().menu);
        ASSERT_FALSE(rows.empty());
        // Zero dismisses the menu, so the round ends without a choice and the next control starts
        // with no open question.
        menus.answer(0);
    }
    EXPECT_TRUE(panels.requests.empty());

    // Locking from the menu marks the parameter's lock property on the processor.
    juce::Component* mix = withTooltip(panel, "Dry/wet mix  - right click to lock").at(0);
    // Only the panel gets the press this time, which is enough to open the menu.
    panel.mouseDown(rightClickOn(*mix, false));
    menus.answer(ParameterMenu::LockedItem);
    EXPECT_TRUE(isParameterLocked(*processor, id(P::Mix)));

    // A right click on a tape switch opens its MIDI-control panel, not the parameter menu.
    const std::size_t before = menus.shown.size();
    // A contrast to the main controls: the menu count must stay as it was, while the edition panel
    // gets its first request of this test, hence the total of 1.
    juce::Component* tapeSwitch = withTooltip(panel, "Enable tape filtering and distortion").at(0);
    tapeSwitch->mouseDown(rightClickOn(*tapeSwitch, false));
    EXPECT_EQ(menus.shown.size(), before);
    EXPECT_EQ(panels.requests.size(), 1u);
}

} // namespace
