#include "products/Wendrel/editor/FlangeModePanels.h"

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

constexpr std::uint32_t labelColour = 0xff785991;

struct KnobRow
{
    P parameter;
    int knobX;
    const char* tooltip;
    int labelX;
};

// The panel's knobs with their labels, the compensation switch after the "Delay" label, and the
// depth watcher after the "MaxRelativeDelay" label; returns the depth knob (null when the panel
// has none).
ParamSlider* buildPanel(juce::Component& panel, EngineProxy& proxy, const Path& path,
                        std::initializer_list<KnobRow> rows, int labelWidth, int switchX,
                        std::unique_ptr<ElementParameterValue<bool>>* depthRangeWatcher)
{
    const bool midiControl = midiControlPanelAllowed(proxy);
    const juce::Font font = wendrelLabelFont(panel);
    ParamSlider* depth = nullptr;
    for (const KnobRow& row : rows)
    {
        ParamSlider* knob = makeWendrelKnob(proxy, path, row.parameter, "k_black-small_28x28x129.png", 129,
                                            {row.knobX, 25, 28, 28}, row.tooltip);
        knob->setPopupEnabled(false);
        setTapeEditionOptions(*knob, midiControl);
        panel.addAndMakeVisible(knob);
        panel.addAndMakeVisible(makeWendrelValueLabel(
            proxy, path, row.parameter, {row.labelX, 79, labelWidth, 18}, juce::Colour(labelColour), font));

        if (row.parameter == P::Delay)
        {
            auto* compensation = new ParamButton(proxy, path, wendrelId(P::ApplyFeedbackCompensation));
            setSwitchImages(*compensation, "b_fbcomp");
            compensation->setBounds(switchX, 0, 24, 24);
            compensation->setTooltip("Compensate playback filter gain in feedback loop to avoid instability");
            setTapeEditionOptions(*compensation, midiControl);
            panel.addAndMakeVisible(compensation);
        }
        if (row.parameter == P::MaxRelativeDelay && depthRangeWatcher != nullptr)
        {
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
                           {{P::LFOFreq, 23, "LFO rate", 0},
                            {P::MaxRelativeDelay, 98, "Maximal relative delay between decks", 75},
                            {P::Delay, 172, "Delay before feedback", 149},
                            {P::Feedback, 247, "Amount of feedback", 224}},
                           74, 276, &depthRangeWatcher);
}

LFOMainMenu::~LFOMainMenu()
{
    // The watcher's callback reaches the depth knob: it goes first.
    depthRangeWatcher.reset();
    deleteAllChildren();
}

LFOEditMenu::LFOEditMenu(EngineProxy& proxy, const Path& path)
{
    buildPanel(*this, proxy, path,
               {{P::LFOShape, 23, "LFO shape", 0},
                {P::LFOSymmetry, 98, "LFO symmetry", 75},
                {P::LFOPhase, 172, "LFO phase", 149},
                {P::LFOSwing, 247, "LFO swing", 224}},
               74, 0, nullptr);
}

LFOEditMenu::~LFOEditMenu()
{
    deleteAllChildren();
}

ManualModeUI::ManualModeUI(EngineProxy& proxy, const Path& path)
{
    depthKnob = buildPanel(*this, proxy, path,
                           {{P::RelativeDelay, 18, "Instant relative delay between decks", 0},
                            {P::MaxRelativeDelay, 83, "Maximal relative delay between decks", 65},
                            {P::Fade, 148, "Fade duration at flange beginning and ending", 130},
                            {P::Delay, 213, "Delay before feedback", 195},
                            {P::Feedback, 278, "Amount of feedback", 260}},
                           64, 305, &depthRangeWatcher);
}

ManualModeUI::~ManualModeUI()
{
    depthRangeWatcher.reset();
    deleteAllChildren();
}

LFOModeUI::LFOModeUI() = default;

LFOModeUI::~LFOModeUI()
{
    deleteAllChildren();
}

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

void LFOModeUI::setEditMode(bool on)
{
    editMode = on;
    if (mainMenu != nullptr)
        mainMenu->setVisible(!on);
    if (editMenu != nullptr)
        editMenu->setVisible(on);
}

} // namespace zeq
