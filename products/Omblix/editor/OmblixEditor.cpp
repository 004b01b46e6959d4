/*
 * Builds the Omblix knob panel: the constructor makes the controls, ties them to their parameters
 * by path and id and places them by the boxes of OmblixLayout.h. Controls that take turns, such as
 * the free and synced head times, are made together on shared boxes, and showSynced and
 * showPingPong only change what is visible or enabled. Watchers on the host-sync and ping-pong
 * parameters call these two methods, so the view follows the parameters and not the clicks.
 */
#include "products/Omblix/editor/OmblixEditor.h"

#include "engine/omblix/OmblixProcessor.h"
#include "engine/processing/ProcessingElement.h"
#include "engine/proxy/ElementProxy.h"
#include "products/Omblix/editor/OmblixLayout.h"
#include "products/Omblix/editor/OmblixLookAndFeel.h"
#include "products/Omblix/editor/ParamRadioButton.h"
#include "products/Omblix/editor/SnapMenu.h"
#include "products/tapeeditor/ModulePresetDisplay.h"
#include "products/tapeeditor/ParameterMenu.h"
#include "products/tapeeditor/TapeKnobPanel.h"
#include "products/tapeeditor/TapeLayout.h"
#include "products/tapeeditor/TapeLowerStrip.h"
#include "products/tapeeditor/TapeParameterIds.h"
#include "products/tapeeditor/TapeResponseDisplay.h"
#include "products/tapeeditor/TapeSections.h"
#include "products/tapeeditor/TapeWidgetSetup.h"
#include "ui/displays/ScrollCurve.h"
#include "ui/resources/ResourceLoading.h"
#include "ui/widgets/ParamButton.h"
#include "ui/widgets/ParamLabel.h"
#include "ui/widgets/ParamSlider.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

using P = OmblixParam;
namespace layout = omblixlayout;

// The 129 that addSmallKnob hands to makeTapeKnob belongs to this picture, so the two change
// together.
constexpr const char* smallStrip = "k_black-small_28x28x129.png";

unsigned idOf(P p)
{
    return omblixParameterId(p);
}

// Head is zero-based and the step of 4 rests on the enum's order, which keeps a head's rows
// together, unlike the host order, which groups them by kind. For example, headParameter(P::Pan1,
// 2) is 8 past Pan1 and gives the third head's pan.
P headParameter(P first, int head)
{
    // A head's four rows follow one another, head 1 first.
    return static_cast<P>(static_cast<int>(first) + 4 * head);
}

// This only dims the component; one that must also stop reacting needs setEnabled as well, as in
// showPingPong.
void setAlphaFor(juce::Component* c, bool on)
{
    c->setAlpha(on ? 1.0f : 0.5f);
}

} // namespace

// Children are made first and the watchers last, because showSynced and showPingPong use the child
// pointers without a null check. The raw pointers kept in members do not own: the panel deletes
// its children.
OmblixEditor::OmblixEditor(EngineProxy& proxy, const Path& path)
    : TapeEditorPanel(proxy, path, finderFor<OmblixProcessor>, idOf(P::Speed), false)
{
    const juce::Font labelFont = tapeLabelFont(*this);
    const juce::Colour valueColour(OmblixLookAndFeel::accent);
    const bool panelsAllowed = midiControlPanelAllowed(proxy);
    const TapeParameterIds ids = tapeParameterIdsOf<P>(idOf);
    // Returns the knob so that the few that are shown, hidden or disabled later can be kept in a
    // member; the others live on as children only.
    auto addSmallKnob = [&](P parameter, layout::Box box, const juce::String& tooltip)
    {
        ParamSlider* knob =
            makeTapeKnob(proxy, path, idOf(parameter), smallStrip, 129, boundsOf(box), tooltip);
        knob->setPopupEnabled(true);
        setTapeEditionOptions(*knob, panelsAllowed);
        addAndMakeVisible(knob);
        return knob;
    };
    // A switch opens no panel on a right click.
    auto addSwitch = [&](P parameter, juce::Rectangle<int> bounds, const char* stem, const char* tooltip)
    { return addTapeSwitch(*this, proxy, path, idOf(parameter), bounds, stem, tooltip, false); };

    addGainKnobs(proxy, path, {idOf(P::InputGain), idOf(P::Drive), idOf(P::OutputGain), idOf(P::Mix)}, false,
                 valueColour, labelFont);

    TapeLowerStripOptions options;
    options.applyCompander = idOf(P::ApplyCompander);
    options.applyTransport = idOf(P::ApplyTransport);
    options.onViewChange = [this]
    {
        updateResponseDisplays();
    };
    lowerStrip = addTapeLowerStrip(*this, proxy, path, ids, options);

    modulationTrace = addTapeModulationTrace(*this, 0.2f);

    addTapeLevelMeters(*this, proxy, path);

    leftReel = addTapeReel(*this, "_delay/k_reel-delay-L_166x255x180.png", false, reelPosition, *this);
    rightReel = addTapeReel(*this, "_delay/k_reel-delay-R_166x255x180.png", true, reelPosition, *this);

    addSmallKnob(P::Feedback, layout::feedbackKnob, "Amount of feedback");
    addSwitch(P::ApplyFeedbackCompensation, boundsOf(layout::feedbackCompensation), "b_fbcomp",
              "Compensate playback filter resulting gain in feedback loop to avoid instability");

    struct HeadChoice
    {
        const char* off;
        const char* on;
        const char* tooltip;
    };
    // A max below the min makes ParamRadioButton::matches compare with the button's own value, so
    // each choice lights for exactly one head.
    static constexpr ParamRadioButton::Range<int> exactMatch{1, 0};
    const HeadChoice choices[] = {{"_delay/b_head-off.png", "_delay/b_head1-on.png", "Head 1 sends feedback"},
                                  {"_delay/b_head-off.png", "_delay/b_head2-on.png", "Head 2 sends feedback"},
                                  {"_delay/b_head-off.png", "_delay/b_head3-on.png", "Head 3 sends feedback"},
                                  {"_delay/b_head-off.png", "_delay/b_head4-on.png", "Head 4 sends feedback"},
                                  {"_delay/b_head-l-off.png", "_delay/b_head-l-on.png",
                                   "Last head with non-zero level sends feedback"}};
    // The loop index is the value written to FeedbackHead: 0 to 3 stand for heads 1 to 4, and 4
    // for the last head with a non-zero level. The order of choices must therefore stay in step
    // with the parameter and with feedbackHeadChoice.
    for (int value = 0; value < 5; ++value)
    {
        const HeadChoice& c = choices[value];
        auto* button = new ParamRadioButton(proxy, path, idOf(P::FeedbackHead), value, &exactMatch);
        button->setClickingTogglesState(true);
        // A JUCE radio group covers the siblings under one parent, so lighting one of the five
        // turns the others off. Another group of buttons placed directly on this panel needs a
        // number of its own.
        button->setRadioGroupId(2);
        button->setToggleImages(tapeAssetPath(c.off), tapeAssetPath(c.on));
        button->setBounds(boundsOf(layout::feedbackHeadChoice(value)));
        button->setTooltip(c.tooltip);
        addAndMakeVisible(button);
    }

    // Both multipliers lie on the same box but are bound to different parameters; showSynced
    // leaves one of them visible.
    freeMultiplier = addSmallKnob(P::Multiplier, layout::multiplierKnob, "Multiply all delay times");
    syncMultiplier = addSmallKnob(P::MultiplierSync, layout::multiplierKnob, "Multiply all delay times");

    for (int head = 0; head < headCount; ++head)
    {
        // File names and tooltips count heads from 1, while the arrays and layout functions count
        // from 0.
        const juce::String number(head + 1);
        const juce::String strip = "_delay/k_delay" + number + "_229x14x229.png";
        auto addHeadSlider = [&](P parameter)
        {
            auto* slider = new ParamSlider(proxy, path, idOf(parameter), juce::Slider::LinearHorizontal);
            slider->setKnobImage(tapeAssetPath(strip), 229);
            // The strip makes a knob of it; a head time drags sideways.
            slider->setSliderStyle(juce::Slider::LinearHorizontal);
            slider->setBounds(boundsOf(layout::headSlider(head)));
            slider->setTooltip("Delay " + number);
            slider->setPopupEnabled(false);
            setTapeEditionOptions(*slider, panelsAllowed);
            addAndMakeVisible(slider);
            // The label is bound to the slider's own parameter. It is returned with the slider
            // because the two have to be shown and hidden together.
            ParamLabel* label = makeTapeValueLabel(proxy, path, idOf(parameter),
                                                   boundsOf(layout::headValue(head)), valueColour, labelFont);
            addAndMakeVisible(label);
            return std::make_pair(slider, label);
        };
        // Called twice per head, this stacks a free and a synced slider, each with its label, on
        // the same boxes; the visibility set in showSynced decides which pair the user reaches.
        std::tie(freeDelays[head], freeDelayLabels[head]) = addHeadSlider(headParameter(P::Delay1, head));
        std::tie(syncDelays[head], syncDelayLabels[head]) = addHeadSlider(headParameter(P::DelaySync1, head));
        // Level knobs are not kept, since neither the sync nor the ping-pong state changes them.
        addSmallKnob(headParameter(P::Level1, head), layout::levelKnob(head), "Level " + number);
        pans[head] = addSmallKnob(headParameter(P::Pan1, head), layout::panKnob(head), "Pan " + number);
    }

    addSwitch(P::PingPongMode, boundsOf(layout::pingPongSwitch), "_delay/b_pingpong",
              "Enable ping-pong mode");
    // Made after the pans, so it lies in front of head 1's pan, which has the same box and stays
    // visible, though disabled, in ping-pong mode.
    spread = addSmallKnob(P::Spread, layout::panKnob(0), "Global stereo spread");

    snapMenu = new SnapMenu();
    snapMenu->setBounds(boundsOf(layout::snapMenu));
    addAndMakeVisible(snapMenu);
    // Each synced slider owns a validator that keeps a pointer to the menu, so the menu has to
    // exist before this loop and must not be deleted while a slider can still be dragged. The free
    // sliders get none and never snap.
    for (ParamSlider* slider : syncDelays)
        slider->setValueValidator(std::make_unique<SyncParamValueValidator>(*snapMenu));

    addTapePresetBar(proxy, path, "Omblix", idOf(P::OutputPad), panelsAllowed);

    setPath(path);

    auto watch = [&](unsigned id, std::function<void(bool)> reaction)
    {
        return std::make_unique<ElementParameterValue<bool>>(proxy, path, id, std::move(reaction));
    };
    // Host sync is a parameter of the processing element and not a row of OmblixParam, so its id
    // does not come from idOf.
    syncWatcher = watch(ProcessingElement::syncToHostId(), [this](bool on) { showSynced(on); });
    pingPongWatcher = watch(idOf(P::PingPongMode), [this](bool on) { showPingPong(on); });
    watchTapeSections(sectionWatchers, proxy, path, lowerStrip.switches, lowerStrip.views(modulationTrace));
}

// Free and synced controls share their boxes, so both halves of a pair must switch here; with only
// one switched, two would overlap or none would show. No parameter is written, so the hidden times
// keep their values.
void OmblixEditor::showSynced(bool synced)
{
    for (int head = 0; head < headCount; ++head)
    {
        syncDelays[head]->setVisible(synced);
        syncDelayLabels[head]->setVisible(synced);
        freeDelays[head]->setVisible(!synced);
        freeDelayLabels[head]->setVisible(!synced);
    }
    freeMultiplier->setVisible(!synced);
    syncMultiplier->setVisible(synced);
    snapMenu->setVisible(synced);
}

// The pans are disabled and dimmed rather than hidden, so their settings stay in view and come
// back into use when ping-pong ends.
void OmblixEditor::showPingPong(bool on)
{
    for (ParamSlider* pan : pans)
    {
        pan->setEnabled(!on);
        setAlphaFor(pan, !on);
    }
    // The spread sits on head 1's pan.
    spread->setVisible(on);
}

// The cast is unchecked and relies on the constructor having given the base class
// finderFor<OmblixProcessor>. A null pointer stays null through it.
OmblixProcessor* OmblixEditor::getProcessor() const noexcept
{
    return static_cast<OmblixProcessor*>(getTapeProcessor());
}

} // namespace zeq
