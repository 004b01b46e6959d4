// The Yelmor editor window on a plug-in object: sizes and backgrounds, the children at their
// places with their pictures and tooltips, label colours, greying, the host's parameter lookup
// and the right-click routes.

#include "YelmorEditorRig.h"

#include "products/Yelmor/editor/VoicesDisplay.h"
#include "products/Yelmor/editor/YelmorEditor.h"
#include "products/Yelmor/editor/YelmorLookAndFeel.h"
#include "products/tapeeditor/ParameterLocks.h"
#include "products/tapeeditor/ParameterMenu.h"
#include "products/tapeeditor/TapeResponseDisplay.h"
#include "products/tapeeditor/TapeSections.h"
#include "ui/displays/AudioMeter.h"
#include "ui/displays/Footer.h"
#include "ui/displays/ImageDisplay.h"
#include "ui/displays/ScrollCurve.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/EditionPanel.h"
#include "ui/widgets/ParamButton.h"
#include "ui/widgets/ParamComboBox.h"
#include "ui/widgets/ParamLabel.h"
#include "ui/widgets/ParamSlider.h"
#include "ui/widgets/Slider.h"

#include "support/MenuProbe.h"

using namespace zeq;
using P = zeq::YelmorParam;
using yelmortest::descendantsOf;
using yelmortest::withTooltip;
using zeqtest::pumpUntil;

namespace
{

using YelmorEditorWindow = yelmortest::YelmorEditorTest;

// Several tests find the low latency button by this text, so it must match the widget's tooltip
// character for character.
constexpr const char* lowLatencyTooltip =
    "Reduce latency to 10 ms instead of 60 ms (maximal wow depth is also reduced as a consequence) - right "
    "click to lock";

// Each row starts with the tooltip that finds the control, so even the double spaces belong to the
// key. The rectangle is x, y, width and height: the chorus knobs stand 63 apart, at 393, 456, 519
// and so on to 708.
const zeqtest::Placed panelControls[] = {
    {"Input gain - not compensated on output -  right click to lock", {76, 128, 44, 44}, 129},
    {"Amount of tape drive - compensated on output  - right click to lock", {76, 273, 44, 44}, 129},
    {"Output gain - right click to lock", {1010, 128, 44, 44}, 129},
    {"Dry/wet mix  - right click to lock", {1010, 273, 44, 44}, 129},
    {lowLatencyTooltip, {899, 422, 24, 24}, 0},
    // The chorus controls.
    {"Number of voices", {393, 287, 28, 28}, 129},
    {"Chorus Rate", {456, 287, 28, 28}, 129},
    {"Chorus Depth", {519, 287, 28, 28}, 129},
    {"Stereo spread", {582, 287, 28, 28}, 129},
    {"Delay before feedback", {645, 287, 28, 28}, 129},
    {"Amount of feedback", {708, 287, 28, 28}, 129},
    {"Compensate playback filter gain in feedback loop to avoid instability", {742, 262, 24, 24}, 0},
};

TEST_F(YelmorEditorWindow, EveryControlAtItsPlaceWithItsPictureAndTooltip)
{
    YelmorPluginUI& window = open();
    click(*window.getExpandButton());
    expectPlaced(panelControls);

    // The wow knobs of the tape transport are the chorus rate and depth of the main panel.
    const auto transportKnobs = descendantsOf<ParamSlider>(*window.getKnobPanel()->getLowerStrip().transport);
    EXPECT_EQ(transportKnobs.size(), 4u);
    // The panel says chorus where the parameters say wow: "Chorus Depth" must drive WowMod and
    // "Chorus Rate" WowRate, which hosts list as "Wow Depth" and "Wow Rate".
    auto* depth = dynamic_cast<ParamSlider*>(withTooltip(window, "Chorus Depth").at(0));
    auto* rate = dynamic_cast<ParamSlider*>(withTooltip(window, "Chorus Rate").at(0));
    EXPECT_EQ(depth->getParameterId(), id(P::WowMod));
    EXPECT_EQ(rate->getParameterId(), id(P::WowRate));

    // Only the makeup gain shows a value bubble.
    for (ParamSlider* knob : descendantsOf<ParamSlider>(*window.getKnobPanel()))
        if (knob->getParentComponent() == window.getKnobPanel())
            EXPECT_EQ(knob->isPopupEnabled(), knob->getParameterId() == id(P::OutputPad))
                << knob->getTooltip();

    // The voices picture and the trace's range (the strip's places are the shared suite's).
    YelmorEditor& panel = *window.getKnobPanel();
    // The place is in window coordinates: the knob panel begins 45 down and the picture lies 76
    // down inside it, hence 121. The test in the host's window reads its pixels from this same
    // rectangle, so a move has to be made in both.
    EXPECT_EQ(inWindow(*panel.getVoicesDisplay()), juce::Rectangle<int>(415, 121, 300, 102));
    const auto& trace = panel.getModulationTrace()->getCurve(0);
    EXPECT_FLOAT_EQ(trace.rangeBottom, -0.4f);
    EXPECT_FLOAT_EQ(trace.rangeTop, 0.4f);
    // The voices display follows the processor's voice count.
    EXPECT_EQ(panel.getVoicesDisplay()->getVoices(), 8);
    // The lambda is the condition to reach. Since the display has just shown 8, it can only report
    // 3 by having followed the parameter.
    ASSERT_TRUE(setInt(P::Voices, 3, [&] { return panel.getVoicesDisplay()->getVoices() == 3; }));
}

TEST_F(YelmorEditorWindow, LabelsAndMenusInTheirColours)
{
    YelmorPluginUI& window = open();
    const auto labels = descendantsOf<ParamLabel>(*window.getKnobPanel());
    // This stops the test on a wrong count, because labels[6] is read further down.
    ASSERT_EQ(labels.size(), 10u);
    std::vector<unsigned> shown;
    for (ParamLabel* label : labels)
    {
        // The ids are gathered in the order the search meets the labels, so the comparison below
        // checks their order as well as their presence.
        shown.push_back(label->getParameterId());
        EXPECT_EQ(label->findColour(juce::Label::textColourId), juce::Colour(0xffb86546));
        // The editing colour equals the resting one, so the text keeps its colour while a value is
        // being typed.
        EXPECT_EQ(label->findColour(juce::Label::textWhenEditingColourId), juce::Colour(0xffb86546));
        EXPECT_EQ(label->getJustificationType(), juce::Justification(juce::Justification::centred));
        EXPECT_TRUE(label->isEditableOnDoubleClick());
        EXPECT_FALSE(label->isEditableOnSingleClick());
        EXPECT_FLOAT_EQ(label->getFont().getHeight(), 15.0f);
        EXPECT_EQ(label->getFont().getTypefaceName(),
                  getYelmorLookAndFeel().getProductFont().getTypefaceName());
    }
    const std::vector<unsigned> expected = {
        id(P::InputGain), id(P::Drive),  id(P::OutputGain), id(P::Mix),   id(P::Voices),
        id(P::WowRate),   id(P::WowMod), id(P::Spread),     id(P::Delay), id(P::Feedback)};
    EXPECT_EQ(shown, expected);
    // The depth label is wider, for its cents.
    EXPECT_EQ(inWindow(*labels[6]), juce::Rectangle<int>(490, 341, 86, 18));

    for (ParamComboBox* menu : descendantsOf<ParamComboBox>(window))
    {
        EXPECT_EQ(menu->findColour(juce::ComboBox::textColourId), juce::Colour(0xff424242));
        // The alpha byte is zero, so the menu box paints no background of its own and what lies
        // behind it shows through.
        EXPECT_EQ(menu->findColour(juce::ComboBox::backgroundColourId), juce::Colour(0x00ffffff));
    }
    // Popup menus highlight in the chorus accent.
    EXPECT_EQ(getYelmorLookAndFeel().findColour(juce::PopupMenu::highlightedBackgroundColourId),
              juce::Colour(0xffb86546));
    EXPECT_EQ(getYelmorLookAndFeel().findColour(juce::PopupMenu::headerTextColourId),
              juce::Colour(0xffb86546));
}

// The table is checked entry by entry against values written out here, then through a
// look-and-feel built from scratch. No editor window is needed, so this is a plain TEST without
// the fixture.
TEST(YelmorLookAndFeelTable, TheChorusAccentInTheProductTable)
{
    // JUCE has to be running before fonts and look-and-feel objects are made. Declared first, this
    // is destroyed last, after lnf.
    juce::ScopedJuceInitialiser_GUI gui;
    const auto& table = YelmorLookAndFeel::colourTable();
    const std::pair<std::uint32_t, std::uint32_t> expected[] = {
        {0x1000af0, 0xff3c3c3c}, {0x1000af1, 0x80000000}, {0x1001b00, 0xff3c3c3c}, {0x1001c00, 0xffc8c8c8},
        {0x1000900, 0xffb86546}, {0x1000800, 0xffffffff}, {0x1000700, 0xffe6e6e6}, {0x1000600, 0xff424242},
        {0x1000601, 0xffb86546}, {0x1000100, 0xff555555}, {0x1000101, 0xff4169e1}, {0x1000103, 0xffffffff},
        {0x1000102, 0xffffffff}, {0x1000b00, 0xff212121}, {0x1000c00, 0x80000000}, {0x1000a00, 0xff6a6a6a},
        {0x1000e00, 0xff555555},
    };
    // The loop below indexes both lists with one counter, so unequal sizes must end the test here.
    ASSERT_EQ(table.size(), std::size(expected));
    for (std::size_t i = 0; i < table.size(); ++i)
    {
        // Entries are compared by position, so a reordered table fails even when its colours are
        // unchanged.
        EXPECT_EQ(table[i].id, expected[i].first) << i;
        EXPECT_EQ(table[i].argb, expected[i].second) << i;
    }
    YelmorLookAndFeel lnf;
    // Finding each colour through the object shows that construction really registered the table,
    // which the comparison of the raw entries cannot tell.
    for (const auto& [colourId, argb] : expected)
        EXPECT_EQ(lnf.findColour(static_cast<int>(colourId)).getARGB(), argb) << std::hex << colourId;
    EXPECT_FLOAT_EQ(lnf.getProductFont().getHeight(), 15.0f);
    EXPECT_FLOAT_EQ(lnf.getPopupMenuFont().getHeight(), 19.0f);
}

TEST_F(YelmorEditorWindow, TheHostFindsTheParameterOfEachControl)
{
    YelmorPluginUI& window = open();
    click(*window.getExpandButton());
    // The sum is 25 knobs, counted after the expand button has been clicked.
    EXPECT_EQ(expectShownKnobsAnswerTheHost(), 4 + 6 + 1 + 5 + 5 + 4);

    // The host order: some controls by their index.
    const std::pair<const char*, int> byIndex[] = {
        {"Number of voices", 29},
        {"Amount of feedback", 30},
        {"Compensate playback filter gain in feedback loop to avoid instability", 31},
        {"Delay before feedback", 32},
        {"Stereo spread", 33},
        {"Chorus Depth", 15},
        {"Chorus Rate", 16},
        {lowLatencyTooltip, 14},
        {"Tape settings makeup gain", 35},
        {"Enable tape filtering and distortion", 0},
        {"Input gain - not compensated on output -  right click to lock", 23},
    };
    // The expected numbers are positions in the host's parameter order, the one listed in
    // YelmorExportedNames.h: "Number of voices" gives 29, where "Voices" stands. Inserting a
    // parameter before it would shift the number and fail here.
    for (const auto& [tooltip, index] : byIndex)
        EXPECT_EQ(window.getControlParameterIndex(*withTooltip(window, tooltip).at(0)), index) << tooltip;

    // A label's editor answers for the label; the pictures, the panel and the window answer -1.
    auto* inputLabel = descendantsOf<ParamLabel>(*window.getKnobPanel()).at(0);
    // A JUCE label owns a text editor only while it is being edited, so it has to be opened before
    // the lookup can be asked about it. The first label belongs to InputGain, hence index 23.
    inputLabel->showEditor();
    ASSERT_NE(inputLabel->getCurrentTextEditor(), nullptr);
    EXPECT_EQ(window.getControlParameterIndex(*inputLabel->getCurrentTextEditor()), 23);
    // Passing true discards the typed contents, so closing the editor leaves the parameter's value
    // alone.
    inputLabel->hideEditor(true);
    YelmorEditor& panel = *window.getKnobPanel();
    // The answer for no parameter has to be -1, since 0 is a real index: the tape simulation
    // switch.
    EXPECT_EQ(window.getControlParameterIndex(*panel.getVoicesDisplay()), -1);
    EXPECT_EQ(window.getControlParameterIndex(*panel.getLeftReel()), -1);
    EXPECT_EQ(window.getControlParameterIndex(*window.getBackground()), -1);
    EXPECT_EQ(window.getControlParameterIndex(*window.getExpandButton()), -1);
    EXPECT_EQ(window.getControlParameterIndex(window), -1);
}

// Panel requests made by right clicks, answered with no panel.
using zeqtest::PanelRequests;

// Only builds the event. The tests pass it to the mouse handlers themselves, so no real pointer or
// window focus is involved.
juce::MouseEvent rightClickOn(juce::Component& c)
{
    return yelmortest::pressOn(c, juce::ModifierKeys::rightButtonModifier);
}

TEST_F(YelmorEditorWindow, MainControlsOpenTheParameterMenuAndOthersTheirPanel)
{
    YelmorPluginUI& window = open();
    zeqtest::MenuProbe menus;
    PanelRequests panels;
    YelmorEditor& panel = *window.getKnobPanel();
    for (const char* tooltip :
         {"Input gain - not compensated on output -  right click to lock",
          "Amount of tape drive - compensated on output  - right click to lock",
          "Output gain - right click to lock", "Dry/wet mix  - right click to lock", lowLatencyTooltip})
    {
        SCOPED_TRACE(tooltip);
        juce::Component* widget = withTooltip(panel, tooltip).at(0);
        // The count is taken before the press so that exactly one new menu can be demanded,
        // although both the widget and the panel receive the event.
        const std::size_t before = menus.shown.size();
        // The panel hears the press through its listener, as the widget does.
        widget->mouseDown(rightClickOn(*widget));
        panel.mouseDown(rightClickOn(*widget));
        ASSERT_EQ(menus.shown.size(), before + 1);
        EXPECT_FALSE(zeqtest::MenuProbe::rows(menus.last().menu).empty());
        // In JUCE a menu result of 0 means nothing was chosen, so the menu is dismissed without
        // changing the parameter before the next control is tried.
        menus.answer(0);
    }
    EXPECT_TRUE(panels.requests.empty());

    // Locking from the menu marks the parameter's lock on the processor.
    juce::Component* mix = withTooltip(panel, "Dry/wet mix  - right click to lock").at(0);
    // Here only the panel gets the press, which shows that its listener alone is enough to open
    // the menu.
    panel.mouseDown(rightClickOn(*mix));
    menus.answer(ParameterMenu::LockedItem);
    EXPECT_TRUE(isParameterLocked(*processor, id(P::Mix)));

    // The chorus knobs and the tape widgets open their control panel, never the parameter menu.
    for (const char* tooltip : {"Number of voices", "Amount of feedback",
                                "Compensate playback filter gain in feedback loop to avoid instability",
                                "Tape thickness", "Tape settings makeup gain"})
    {
        SCOPED_TRACE(tooltip);
        const std::size_t before = menus.shown.size();
        // Requests are cleared for each widget, so the single entry expected below, and
        // requests[0], belong to the widget just clicked.
        panels.requests.clear();
        juce::Component* widget = withTooltip(panel, tooltip).at(0);
        widget->mouseDown(rightClickOn(*widget));
        // Press and release are both delivered, as in a full click, and together they must produce
        // one request and no parameter menu.
        widget->mouseUp(rightClickOn(*widget));
        EXPECT_EQ(menus.shown.size(), before);
        ASSERT_EQ(panels.requests.size(), 1u);
        EXPECT_EQ(panels.requests[0].mode, EditionPanelMode::midiControl);
        EXPECT_FALSE(panels.requests[0].showsHostAutomation);
        EXPECT_EQ(panels.requests[0].path, Path("/Yelmor"));
    }
}

TEST_F(YelmorEditorWindow, AnAudioUnitOpensNoControlPanel)
{
    // JUCE hands this type to the plug-in constructed next, so it must be set before make_unique.
    // It is put back straight afterwards, or plug-ins made later on this thread would also take
    // themselves for Audio Units.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_AudioUnit);
    plugin = std::make_unique<YelmorPlugin>();
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    // Assigning the new plug-in destroyed the one before it, so the processor pointer has to be
    // fetched again before the window opens.
    processor = plugin->findProcessor();
    YelmorPluginUI& window = open();
    PanelRequests panels;
    for (const char* tooltip : {"Number of voices", "Tape thickness", "Enable noise gate", "Chorus Depth"})
    {
        juce::Component* widget = withTooltip(window, tooltip).at(0);
        widget->mouseDown(rightClickOn(*widget));
        widget->mouseUp(rightClickOn(*widget));
    }
    // Two of these widgets, the voice count and the tape thickness, do ask for a panel in the test
    // above, so the silence here comes from the wrapper type.
    EXPECT_TRUE(panels.requests.empty());
}

} // namespace
