/*
 * Builds the main panel: the constructor creates the controls, places them by the layout tables
 * and connects them to the processor's parameters at one element path. Two local helpers turn a
 * YelmorParam into the parameter id the shared tape widgets take, and two lambdas in the
 * constructor repeat the steps for a switch and for a chorus knob. The order matters near the end:
 * the section watchers take the switches and views of the lower strip together with the modulation
 * trace, so those are made first.
 */
#include "products/Yelmor/editor/YelmorEditor.h"

#include "engine/proxy/ElementProxy.h"
#include "engine/yelmor/YelmorProcessor.h"
#include "products/Yelmor/editor/VoicesDisplay.h"
#include "products/Yelmor/editor/YelmorLayout.h"
#include "products/Yelmor/editor/YelmorTapeParameterIds.h"
#include "products/tapeeditor/ModulePresetDisplay.h"
#include "products/tapeeditor/ParameterMenu.h"
#include "products/tapeeditor/TapeKnobPanel.h"
#include "products/tapeeditor/TapeLayout.h"
#include "products/tapeeditor/TapeLowerStrip.h"
#include "products/tapeeditor/TapeResponseDisplay.h"
#include "products/tapeeditor/TapeSections.h"
#include "products/tapeeditor/TapeWidgetSetup.h"
#include "ui/displays/ScrollCurve.h"
#include "ui/widgets/ParamButton.h"
#include "ui/widgets/ParamLabel.h"
#include "ui/widgets/ParamSlider.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

using P = YelmorParam;
namespace layout = yelmorlayout;

// A vertical-drag knob drawn from a strip under the assets folder, without the value bubble.
ParamSlider* makeKnob(EngineProxy& proxy, const Path& path, P p, const char* strip,
                      juce::Rectangle<int> bounds, const char* tooltip)
{
    ParamSlider* knob = makeTapeKnob(proxy, path, yelmorParameterId(p), strip, 129, bounds, tooltip);
    knob->setPopupEnabled(false);
    return knob;
}

ParamLabel* makeValueLabel(EngineProxy& proxy, const Path& path, P p, juce::Rectangle<int> bounds,
                           const juce::Font& font)
{
    return makeTapeValueLabel(proxy, path, yelmorParameterId(p), bounds,
                              juce::Colour(YelmorEditor::labelColour), font);
}

} // namespace

YelmorEditor::YelmorEditor(EngineProxy& proxy, const Path& path)
    // The reels turn even before the processor is prepared.
    : TapeEditorPanel(proxy, path, finderFor<YelmorProcessor>, yelmorParameterId(P::Speed), true)
{
    const juce::Font font = tapeLabelFont(*this);
    // Asked once and handed to the switches, the chorus knobs, the lower strip and the preset bar,
    // so that they agree on whether MIDI control is offered.
    const bool midiControl = midiControlPanelAllowed(proxy);
    const TapeParameterIds ids = yelmorTapeParameterIds();
    addGainKnobs(proxy, path,
                 {yelmorParameterId(P::InputGain), yelmorParameterId(P::Drive), yelmorParameterId(P::OutputGain),
                  yelmorParameterId(P::Mix)},
                 false, juce::Colour(labelColour), font);

    auto addSwitch = [&](P parameter, juce::Rectangle<int> bounds, const char* prefix, const char* tooltip)
    {
        return addTapeSwitch(*this, proxy, path, yelmorParameterId(parameter), bounds, prefix, tooltip, midiControl,
                             true);
    };

    TapeLowerStripOptions options;
    options.applyCompander = yelmorParameterId(P::ApplyCompander);
    options.applyTransport = yelmorParameterId(P::ApplyTransport);
    options.lowLatency = yelmorParameterId(P::LowLatencyMode);
    options.lowLatencyTooltip =
        "Reduce latency to 10 ms instead of 60 ms (maximal wow depth is also reduced as a consequence) "
        "- right click to lock";
    options.switchPanels = midiControl;
    // The wow knobs are the chorus depth and rate, on the main panel.
    options.transportWow = false;
    // Captures only this, since a view change can come after the constructor's locals are gone;
    // the lambdas that capture by reference are called only inside the constructor.
    options.onViewChange = [this]
    {
        updateResponseDisplays();
    };
    lowerStrip = addTapeLowerStrip(*this, proxy, path, ids, options);

    modulationTrace = addTapeModulationTrace(*this, 0.4f);

    addTapeLevelMeters(*this, proxy, path);

    leftReel = addTapeReel(*this, "_chorus/k_reel-chorus-L_166x255x180.png", false, reelPosition, *this);
    rightReel = addTapeReel(*this, "_chorus/k_reel-chorus-R_166x255x180.png", true, reelPosition, *this);

    voicesDisplay = new VoicesDisplay(proxy, path);
    voicesDisplay->setBounds(boundsOf(layout::voicesScreen));
    addAndMakeVisible(voicesDisplay);

    // Adds one chorus knob and its value field, both placed from the same row of chorusKnobs. The
    // index must name the row of that control: depthKnob is 2, which puts the knob at x 519 and
    // its 86 wide field at x 490.
    auto addSmall = [&](P parameter, layout::ChorusKnobIndex index, const char* tooltip)
    {
        const layout::ChorusKnob& k = layout::chorusKnobs[index];
        ParamSlider* knob =
            makeKnob(proxy, path, parameter, "k_black-small_28x28x129.png", boundsOf(k.knob), tooltip);
        setTapeEditionOptions(*knob, midiControl);
        addAndMakeVisible(knob);
        addAndMakeVisible(makeValueLabel(proxy, path, parameter, boundsOf(k.value), font));
    };
    addSmall(P::Voices, layout::voicesKnob, "Number of voices");
    addSmall(P::WowRate, layout::rateKnob, "Chorus Rate");
    addSmall(P::WowMod, layout::depthKnob, "Chorus Depth");
    addSmall(P::Spread, layout::spreadKnob, "Stereo spread");
    addSmall(P::Delay, layout::delayKnob, "Delay before feedback");
    addSwitch(P::ApplyFeedbackCompensation, boundsOf(layout::feedbackCompensation), "b_fbcomp",
              "Compensate playback filter gain in feedback loop to avoid instability");
    addSmall(P::Feedback, layout::feedbackKnob, "Amount of feedback");

    addTapePresetBar(proxy, path, "Yelmor", yelmorParameterId(P::OutputPad), midiControl);
    // Comes after the preset bar is added, as it works on that bar's display. The names limit a
    // tape preset to the tape settings, so loading one leaves the chorus depth and rate as they
    // are.
    tapePresetDisplay->setTapeParameterNames(yelmorTapePresetParameterNames());

    setPath(path);

    watchTapeSections(sectionWatchers, proxy, path, lowerStrip.switches, lowerStrip.views(modulationTrace));
}

YelmorProcessor* YelmorEditor::getProcessor() const noexcept
{
    // The cast holds because the base was given finderFor<YelmorProcessor>; the two types have to
    // change together. A null processor stays null.
    return static_cast<YelmorProcessor*>(getTapeProcessor());
}

} // namespace zeq
