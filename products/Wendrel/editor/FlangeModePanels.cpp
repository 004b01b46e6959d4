/*
 * Builds the knob panels of the LFO and manual modes from short parameter lists and the layout's
 * rows. One builder makes the knobs and value labels, adds the compensation switch where a list
 * has the feedback delay, and ties the depth knob's range to the low-latency switch. The panels
 * own their widgets as child components and delete them in their destructors, so a watcher that
 * reaches a knob has to go before the children do. LFOModeUI stacks two such panels and shows one
 * at a time.
 */
#include "products/Wendrel/editor/FlangeModePanels.h"

#include "products/Wendrel/editor/WendrelLayout.h"
#include "products/Wendrel/editor/WendrelWidgetSetup.h"
#include "products/tapeeditor/TapeWidgetSetup.h"
#include "ui/widgets/ParamButton.h"
#include "ui/widgets/ParamLabel.h"
#include "ui/widgets/ParamSlider.h"

namespace zeq
{

namespace
{

using P = WendrelParam;

// Equal to the accent in wendrelRecord but written out separately, so a change of accent has to be
// made in both places.
constexpr std::uint32_t labelColour = 0xff785991;

// Says what a knob controls; where it sits comes from the layout's entry of the same name at the
// same position in the row.
struct RowKnob
{
    P parameter;
    const char* tooltip;
};

// The panel's knobs, placed by the layout's row, with their labels, the compensation switch after
// the "Delay" label, and the depth watcher after the "MaxRelativeDelay" label; returns the depth
// knob (null when the panel has none).
ParamSlider* buildPanel(juce::Component& panel, EngineProxy& proxy, const Path& path,
                        std::initializer_list<RowKnob> knobs, const wendrellayout::KnobRow& row,
                        std::unique_ptr<ElementParameterValue<bool>>* depthRangeWatcher)
{
    namespace layout = wendrellayout;
    // Checked in debug builds only. The loop below indexes the row by the list's position, so list
    // and row must be kept equal in length and order.
    jassert(int(knobs.size()) == row.count);
    const bool midiControl = midiControlPanelAllowed(proxy);
    const juce::Font font = wendrelLabelFont(panel);
    ParamSlider* depth = nullptr;
    int index = 0;
    for (const RowKnob& k : knobs)
    {
        const layout::RowKnob& place = row.knobs[index++];
        ParamSlider* knob = makeWendrelKnob(
            proxy, path, k.parameter, "k_black-small_28x28x129.png", 129,
            {place.knobX, layout::rowKnobY, layout::rowKnobSize, layout::rowKnobSize}, k.tooltip);
        knob->setPopupEnabled(false);
        setTapeEditionOptions(*knob, midiControl);
        panel.addAndMakeVisible(knob);
        panel.addAndMakeVisible(makeWendrelValueLabel(proxy, path, k.parameter,
                                                      {place.labelX, layout::rowLabelY, row.labelWidth, 18},
                                                      juce::Colour(labelColour), font));

        // Depends on the list, not the panel: the main LFO and manual lists contain Delay and get
        // the switch, the LFO shape list does not. row.switchX is read only here.
        if (k.parameter == P::Delay)
        {
            auto* compensation = new ParamButton(proxy, path, wendrelId(P::ApplyFeedbackCompensation));
            setSwitchImages(*compensation, "b_fbcomp");
            compensation->setBounds(row.switchX, 0, 24, 24);
            compensation->setTooltip("Compensate playback filter gain in feedback loop to avoid instability");
            setTapeEditionOptions(*compensation, midiControl);
            panel.addAndMakeVisible(compensation);
        }
        if (k.parameter == P::MaxRelativeDelay && depthRangeWatcher != nullptr)
        {
            // The callback holds the raw knob pointer, so the owner of the watcher must reset it
            // before deleting the knob. With low latency on, the range is 0.001 to 0.009; with it
            // off, the upper end is 0.015.
            depth = knob;
            // The low-latency mode shortens the delay line, and with it the deepest flange.
            *depthRangeWatcher = std::make_unique<ElementParameterValue<bool>>(
                proxy, path, wendrelId(P::ApplyLowLatency),
                [knob](bool lowLatency) { knob->setDisplayRange(0.001f, lowLatency ? 0.009f : 0.015f); });
        }
    }
    return depth;
}

} // namespace

LFOMainMenu::LFOMainMenu(EngineProxy& proxy, const Path& path)
{
    depthKnob = buildPanel(*this, proxy, path,
                           {{P::LFOFreq, "LFO rate"},
                            {P::MaxRelativeDelay, "Maximal relative delay between decks"},
                            {P::Delay, "Delay before feedback"},
                            {P::Feedback, "Amount of feedback"}},
                           wendrellayout::lfoMainRow, &depthRangeWatcher);
}

LFOMainMenu::~LFOMainMenu()
{
    // The watcher's callback reaches the depth knob: it goes first.
    depthRangeWatcher.reset();
    deleteAllChildren();
}

LFOEditMenu::LFOEditMenu(EngineProxy& proxy, const Path& path)
{
    // The null watcher argument and the missing depth parameter mean there is no depth knob to
    // return, so the result is ignored.
    buildPanel(*this, proxy, path,
               {{P::LFOShape, "LFO shape"},
                {P::LFOSymmetry, "LFO symmetry"},
                {P::LFOPhase, "LFO phase"},
                {P::LFOSwing, "LFO swing"}},
               wendrellayout::lfoEditRow, nullptr);
}

LFOEditMenu::~LFOEditMenu()
{
    deleteAllChildren();
}

ManualModeUI::ManualModeUI(EngineProxy& proxy, const Path& path)
{
    depthKnob = buildPanel(*this, proxy, path,
                           {{P::RelativeDelay, "Instant relative delay between decks"},
                            {P::MaxRelativeDelay, "Maximal relative delay between decks"},
                            {P::Fade, "Fade duration at flange beginning and ending"},
                            {P::Delay, "Delay before feedback"},
                            {P::Feedback, "Amount of feedback"}},
                           wendrellayout::manualRow, &depthRangeWatcher);
}

ManualModeUI::~ManualModeUI()
{
    // Members are destroyed only after this body, so without the reset the watcher would still
    // hold the knob that the next line deletes.
    depthRangeWatcher.reset();
    deleteAllChildren();
}

LFOModeUI::LFOModeUI() = default;

LFOModeUI::~LFOModeUI()
{
    // Deletes both menus once setMenus has made them children; pointers obtained from the getters
    // end here.
    deleteAllChildren();
}

// Both menus must be non-null, since they are used without a check. They share the same bounds and
// are added hidden; the closing setEditMode call then shows the one that fits the stored mode.
void LFOModeUI::setMenus(LFOEditMenu* edit, LFOMainMenu* main)
{
    editMenu = edit;
    mainMenu = main;
    editMenu->setBounds(0, 0, 350, 97);
    mainMenu->setBounds(0, 0, 350, 97);
    addChildComponent(editMenu);
    addChildComponent(mainMenu);
    setEditMode(editMode);
}

// May be called before setMenus: the mode is stored and the null menus are skipped. After
// setEditMode(true), for example, a later setMenus shows the edit menu straight away.
void LFOModeUI::setEditMode(bool on)
{
    editMode = on;
    if (mainMenu != nullptr)
        mainMenu->setVisible(!on);
    if (editMenu != nullptr)
        editMenu->setVisible(on);
}

} // namespace zeq
