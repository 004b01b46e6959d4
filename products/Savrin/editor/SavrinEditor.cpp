/*
 * Builds the Savrin panel in a single constructor and leaves its running behaviour to the base
 * class and to callbacks. Knobs and switches are made from the same proxy and path plus a
 * parameter id, so each is tied to the engine by its id. Controls come first, then setPath, and
 * last the watchers that follow the section and stage switches, because their callbacks reach
 * widgets that must already exist. The state added to the base is three raw pointers: the amount
 * knob and the two stage panels.
 */
#include "products/Savrin/editor/SavrinEditor.h"

#include "engine/proxy/ElementProxy.h"
#include "engine/savrin/SavrinProcessor.h"
#include "products/Savrin/editor/SampleStagePanels.h"
#include "products/Savrin/editor/SavrinLayout.h"
#include "products/Savrin/editor/SavrinLookAndFeel.h"
#include "products/Savrin/editor/SavrinTapeParameterIds.h"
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

using P = SavrinParam;

constexpr std::uint32_t labelColour = SavrinLookAndFeel::accent;

unsigned idOf(P p)
{
    return SavrinProcessor::parameterId(p);
}

} // namespace

SavrinEditor::SavrinEditor(EngineProxy& proxy, const Path& path)
    : TapeEditorPanel(proxy, path, finderFor<SavrinProcessor>, idOf(P::Speed), false)
{
    const juce::Font labelFont = tapeLabelFont(*this);
    const juce::Colour valueColour(labelColour);
    const bool midiControl = midiControlPanelAllowed(proxy);
    const TapeParameterIds ids = savrinTapeParameterIds();
    // Captures by reference, so this helper, like addSwitch and watch below, is valid only while
    // the constructor runs. Callbacks that live longer must capture this instead.
    auto makeKnob = [&](P parameter, const char* strip, juce::Rectangle<int> bounds, const char* tooltip)
    {
        return makeTapeKnob(proxy, path, idOf(parameter), strip, 129, bounds, tooltip);
    };
    using tapelayout::largeKnobs;
    addLargeKnob(proxy, path, idOf(P::InputGain), tapelayout::inputKnob, largeKnobs[tapelayout::inputKnob].tooltip,
                 false, valueColour, labelFont);
    addLargeKnob(proxy, path, idOf(P::Drive), tapelayout::driveKnob, largeKnobs[tapelayout::driveKnob].tooltip,
                 false, valueColour, labelFont);
    addLargeKnob(proxy, path, idOf(P::OutputGain), tapelayout::outputKnob,
                 largeKnobs[tapelayout::outputKnob].tooltip, false, valueColour, labelFont);
    // The returned knob is kept for the extra setting below and for getAmountKnob; the three calls
    // above ignore their result.
    amountKnob = addLargeKnob(proxy, path, idOf(P::Amount), tapelayout::fourthKnob,
                              "Amount of overall effect (no phasing with the dry signal when modulations are on if "
                              "Mix is at 100 %)",
                              false, valueColour, labelFont);
    // The amount keeps the MIDI-modulation panel (Alt and right click).
    amountKnob->setMidiModulationPanelEnabled(true);
    // makeKnob only creates the knob, so its popup, edit options, MIDI panel, bounds on the panel
    // and mouse listening each depend on a call here.
    ParamSlider* mix = makeKnob(P::Mix, "_color/k_black-small_24x24x129.png", boundsOf(savrinlayout::mixKnob),
                                "Dry/wet mix  - right click to lock");
    mix->setPopupEnabled(true);
    setTapeEditionOptions(*mix, false);
    mix->setMidiModulationPanelEnabled(true);
    addAndMakeVisible(mix);
    // The true extends the listening to the knob's nested children, so mouse events on any part of
    // it also reach this panel's handlers.
    mix->addMouseListener(this, true);

    auto addSwitch = [&](P parameter, juce::Rectangle<int> bounds, const char* prefix, const char* tooltip)
    { return addTapeSwitch(*this, proxy, path, idOf(parameter), bounds, prefix, tooltip, false); };

    TapeLowerStripOptions options;
    options.applyCompander = idOf(P::ApplyCompander);
    options.applyTransport = idOf(P::ApplyTransport);
    options.lowLatency = idOf(P::ApplyLowLatency);
    options.lowLatencyTooltip = "Reduce latency to 10 ms instead of 60 ms (maximal wow depth is reduced as a "
                                "consequence) - right click to lock";
    options.opaqueDisplays = true;
    // Runs after the constructor has returned, so it captures this and none of the locals.
    options.onViewChange = [this]
    {
        updateResponseDisplays();
    };
    // The result is kept because its switches and views are read again for the section watchers
    // below; it has to be filled before that call.
    lowerStrip = addTapeLowerStrip(*this, proxy, path, ids, options);

    // Set before watchTapeSections, which is handed this pointer through lowerStrip.views.
    modulationTrace = addTapeModulationTrace(*this, 0.4f);

    addTapeLevelMeters(*this, proxy, path);

    leftReel = addTapeReel(*this, "_color/k_reel-color-L_166x255x180.png", false, reelPosition, *this);
    rightReel = addTapeReel(*this, "_color/k_reel-color-R_166x255x180.png", true, reelPosition, *this);

    texturePanel = new TextureUI(proxy, path);
    texturePanel->setBounds(boundsOf(savrinlayout::texture.panel));
    addAndMakeVisible(texturePanel);
    // The switch overlaps its panel: it covers x 527 to 548 from y 70, while the panel ends at x
    // 543 and starts at y 73. It is added after the panel so that it lies in front there. The
    // speaker stage follows the same order.
    addSwitch(P::ApplyTexture, boundsOf(savrinlayout::texture.toggle), "_color/b_toggle",
              "Enable texture loading");
    speakerPanel = new SpeakerUI(proxy, path);
    speakerPanel->setBounds(boundsOf(savrinlayout::speaker.panel));
    addAndMakeVisible(speakerPanel);
    addSwitch(P::ApplySpeaker, boundsOf(savrinlayout::speaker.toggle), "_color/b_toggle",
              "Enable speaker processing");

    addTapePresetBar(proxy, path, "Savrin", idOf(P::OutputPad), midiControl);

    setPath(path);

    // Each watcher is owned by sectionWatchers and outlives this constructor, so a callback may
    // use only what lives as long as the panel.
    auto watch = [&](P parameter, std::function<void(bool)> callback)
    {
        sectionWatchers.push_back(
            std::make_unique<ElementParameterValue<bool>>(proxy, path, idOf(parameter), std::move(callback)));
    };
    watchTapeSections(sectionWatchers, proxy, path, lowerStrip.switches, lowerStrip.views(modulationTrace));
    watch(P::ApplyTexture, [this](bool on) { setTapeSectionState(texturePanel, on); });
    watch(P::ApplySpeaker, [this](bool on) { setTapeSectionState(speakerPanel, on); });
}

// The cast is unchecked: it relies on the constructor having given the base the finder for
// SavrinProcessor. A null processor stays null.
SavrinProcessor* SavrinEditor::getProcessor() const noexcept
{
    return static_cast<SavrinProcessor*>(getTapeProcessor());
}

} // namespace zeq
